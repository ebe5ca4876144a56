// The UI event relay: any thread hands an event id and a payload to the hidden window;
// on the UI thread each id becomes the named events of its row, in order, for the
// listeners attached under those names.
#include "app/main_object/MainDll.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/main_object/LoginSession.h"
#include "app/main_object/OvLogin.h"
#include "app/main_object/current_login.h"
#include "app/main_object/ui_event_rows.h"
#include "app/main_object/ui_payload.h"
#include "app/services/UserService.h"
#include "platform/message_window.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "uiengine/lua_runtime.h"

// This blocks until the UI thread has handled the event. It returns without sending anything when
// there is no window; a failed send is only logged.
void MainDll::SendUiMessage(std::uint32_t event_id, const void* data, std::uint32_t length) {
  const platform::WindowId window = GetMainWindow();
  if (window == platform::kNoWindow) {
    LOG(LS_WARNING) << "UI event " << event_id << " before the main window exists: dropped";
    return;
  }
  // The copy is ours until the send returns, and never larger than a listener can read.
  std::vector<std::uint8_t> copy;
  if (data != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    copy.assign(bytes, bytes + std::min<std::size_t>(length, kUiEventPayloadSize));
  }
  // A null data pointer goes out as null with size 0. Otherwise the receiver sees the size of the
  // truncated copy, not the caller's length.
  const auto sent = platform::SendWindowMessage(window, event_id, reinterpret_cast<std::uintptr_t>(data != nullptr ? copy.data() : nullptr),
                                                static_cast<std::intptr_t>(copy.size()));
  if (!sent.ok()) LOG(LS_WARNING) << "UI event " << event_id << " not delivered: " << sent.status().message();
}

// The reap message is checked before relaying so that it never reaches the event rows. While a
// delivery is under way the parked logins stay in parked_.
std::intptr_t MainDll::OnWindowMessage(std::uint32_t id, const void* payload, std::int32_t length) {
  if (id == kReapParkedMessage) {
    if (delivering_ == 0) ReapParked();  // only from the loop, never inside a send
    return 1;
  }
  // While delivering_ is nonzero, DropClientThread and ReapOrPark park a login instead of
  // destroying it, so the sender blocked on this message is not destroyed underneath it.
  ++delivering_;
  RelayEvent(id, payload, std::clamp<std::int32_t>(length, 0, kUiEventPayloadSize));
  --delivering_;
  return 1;
}

void MainDll::FireEvent(std::string_view name, std::string_view sub_name, const void* payload, std::int32_t length) {
  // A negative length is taken as an empty payload.
  const UiEvent event(name, sub_name, payload, static_cast<std::size_t>(std::max(length, 0)));
  NotifyListeners(event);
}

int MainDll::NotifyListeners(const UiEvent& event) { return listeners_.Notify(event); }

int MainDll::AttachListener(void* context, int reference, UiListenerCallback callback, std::string_view name) {
  ++listener_counter_;
  listeners_.Attach({callback, context, reference, std::string(name)}, listener_counter_);
  return listener_counter_;
}

// When a Lua state is given, each removed record's registry reference is released. Without one,
// the reference stays in the registry.
void MainDll::RemoveListener(std::string_view name, int id, void* lua_state) {
  listeners_.Remove(name, id, [lua_state](const ListenerRecord& record) {
    if (lua_state != nullptr) luaL_unref(static_cast<lua_State*>(lua_state), LUA_REGISTRYINDEX, record.reference);
  });
}

void MainDll::RemoveAllListener() { listeners_.RemoveAll(); }

void MainDll::RelayEvent(std::uint32_t id, const void* payload, std::int32_t length) {
  // The login answer only sets up the user's folders and stored login info; it fires no row
  // events.
  if (id == ui_relay::kLoginAnswerArrived) {
    OnLoginAnswerArrived();
    return;
  }
  // Because the drop comes before the state below is taken, the repeated-login row always sees the
  // session as not logged in.
  if (id == ui_relay::kRepeatLogin) DropClientThread();  // the account went elsewhere: our links stop
  // A finished login is rerouted to the enterprise-limited row when the enterprise check fails, so
  // that row's events fire instead. Customer service is started only on the ready path.
  if (id == ui_relay::kLoginDone) {
    if (!IsEnterpriseReady()) {
      id = ui_relay::kEnterpriseLimited;
    } else if (UserService* user = GetUserService()) {
      user->InitCustomerService();
    }
  }
  const ui_relay::Row* row = ui_relay::FindRow(id);
  if (row == nullptr) return;
  const UiEvent whole("", "", payload, static_cast<std::size_t>(length));
  // The state is taken once, so every condition in the row is tested against the same user id and
  // login flag, even if a listener changes them.
  const ui_relay::RelayState state{GetCurrentUserId(), client_ != nullptr && client_->login_succeeded()};
  for (const ui_relay::Fire& fire : row->events) {
    // A null name ends the row's list of events.
    if (fire.name == nullptr) break;
    if (!ui_relay::ConditionHolds(fire.condition, whole, state)) continue;
    const void* data = fire.with_payload ? payload : nullptr;
    const std::int32_t size = fire.with_payload ? length : 0;
    // Events for the login list go to that object's listeners instead of ours.
    if (fire.to == ui_relay::To::LoginList) {
      OvLogin::instance().FireEvent(fire.name, fire.sub_name, data, size);
    } else {
      FireEvent(fire.name, fire.sub_name, data, size);
    }
  }
  // The title is reset only when the state taken before the events showed no logged-in session.
  if (id == ui_relay::kConnectTimeout && !state.session_logged_in) SetWindowTitle(kLoggedOutTitle);
}

void MainDll::PostSessionNotice(std::uint32_t id, std::uint64_t session) {
  const platform::WindowId window = GetMainWindow();
  // A post returns at once and is queued; a failure is only logged.
  if (window == platform::kNoWindow || !platform::PostWindowMessage(window, id, session)) {
    LOG(LS_WARNING) << "login notice " << id << " not delivered: no main window";
  }
}

// This blocks until the UI thread has handled the notice. It returns false when there is no window
// or the send failed.
bool MainDll::SendSessionNotice(std::uint32_t id, std::uint64_t session) {
  const platform::WindowId window = GetMainWindow();
  if (window == platform::kNoWindow) {
    LOG(LS_WARNING) << "login notice " << id << " before the main window exists: dropped";
    return false;
  }
  const auto sent = platform::SendWindowMessage(window, id, session, 0);
  if (!sent.ok()) LOG(LS_WARNING) << "login notice " << id << " not delivered: " << sent.status().message();
  return sent.ok();
}

std::intptr_t MainDll::OnSessionNotice(std::uint32_t id, std::uint64_t session) {
  // Raised by a login that has gone since (a new login, a repeated login elsewhere): it
  // no longer speaks for the client.
  if (client_ == nullptr || client_->serial() != session) return 1;
  // The notice is relayed with no payload and counted as a delivery, like a UI message.
  ++delivering_;
  RelayEvent(id, nullptr, 0);
  --delivering_;
  return 1;
}

// The user's folders are made under the data root: Users/<uid>, Images, ImageCache, RecvFile and
// Avatar.
void MainDll::OnLoginAnswerArrived() {
  namespace fs = std::filesystem;
  const fs::path user = fs::path(talk_base::GetDataRootA()) / "Users" / std::to_string(GetCurrentUserId());
  const fs::path images = user / "Images";
  for (const fs::path& folder : {user, images, images / "ImageCache", user / "RecvFile", user / "Avatar"}) {
    std::error_code error;
    // create_directories makes missing parents and treats existing folders as success. A failure
    // is logged, and the loop and StoreLoginInfo still run.
    fs::create_directories(folder, error);
    if (error) LOG(LS_WARNING) << "cannot create a user folder: " << error.message();
  }
  OvLogin::instance().StoreLoginInfo();
}
