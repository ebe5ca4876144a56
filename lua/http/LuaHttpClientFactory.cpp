/*
 * Holds the one factory that owns every script web client, keyed by pointer together with the Lua
 * state holding its handle. Client signals feed it: a prepared request joins a locked queue, a
 * pump message every pump_period_ms starts queued requests while fewer than kMaxWorking run, and a
 * finished request comes back as kDoneMessage. Finish then raises the result events, drops the
 * listeners and the script handle, and deletes the client. Download paths come from the settings
 * callbacks or the program's defaults.
 */
#include "lua/http/LuaHttpClientFactory.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/main_object/MainDll.h"
#include "app/main_object/current_login.h"
#include "app/notice/int64_text.h"
#include "lua/http/http_events.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/crypto/digests.h"
#include "talk_base/files/Filesystem.h"
#include "talk_base/files/PathName.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/Thread.h"
#include "uiengine/lua_runtime.h"

namespace lua {
namespace {

// A function-local static, so GetInstance and ResetInstance share one slot.
LuaHttpClientFactory*& Instance() {
  static LuaHttpClientFactory* instance = nullptr;  // never destroyed: scripts may hold clients to the end
  return instance;
}

talk_base::Thread* UiThreadFor(const HttpClientSettings& settings) {
  // Precedence: the settings' thread, then the main object's UI thread, then whatever thread
  // builds the factory.
  if (settings.ui_thread != nullptr) return settings.ui_thread;
  if (MainDll* main = MainDll::GetInstance(); main != nullptr && main->GetUiThread() != nullptr) {
    return main->GetUiThread();
  }
  return talk_base::CurrentThread();
}

std::string AsFolder(std::string folder) {
  // Adds a trailing '/': "/data" gives "/data/". An empty folder stays empty, so paths built on it
  // are relative.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

LuaHttpClientFactory* LuaHttpClientFactory::GetInstance() {
  if (Instance() == nullptr) Instance() = new LuaHttpClientFactory(HttpClientSettings{});
  return Instance();
}

void LuaHttpClientFactory::ResetInstance(HttpClientSettings settings) {
  // Deleting the old factory deletes its clients, and script handles to them then fail the Owns
  // check in the bindings.
  delete Instance();
  Instance() = new LuaHttpClientFactory(std::move(settings));
}

LuaHttpClientFactory::LuaHttpClientFactory(HttpClientSettings settings)
    : settings_(std::move(settings)), ui_thread_(UiThreadFor(settings_)) {
  // The pump is armed once here and re-armed by each pump message; with no thread, requests are
  // queued but never started.
  if (ui_thread_ != nullptr) ui_thread_->PostDelayed(settings_.pump_period_ms, this, kPumpMessage);
}

LuaHttpClientFactory::~LuaHttpClientFactory() {
  // Scripts' handles are not touched here: the Lua state may be gone already. Each
  // client abandons its request, which frees itself once its worker ends.
  {
    std::scoped_lock guard(queue_lock_);
    queue_.clear();
  }
  clients_.clear();
}

OrvaneHttpClient* LuaHttpClientFactory::CreateClient(lua_State* L) {
  auto client = std::make_unique<OrvaneHttpClient>(ui_thread_, settings_.request_timeout_ms);
  OrvaneHttpClient* made = client.get();
  // Connected before the client is handed out, so its first prepared request already reaches the
  // queue.
  made->SignalRequestReady.Connect(this, &LuaHttpClientFactory::OnRequestReady);
  made->SignalRequestDone.Connect(this, &LuaHttpClientFactory::OnRequestDone);
  made->SignalProgress.Connect(this, &LuaHttpClientFactory::OnProgress);
  clients_.emplace(made, Entry{std::move(client), L});
  return made;
}

std::string LuaHttpClientFactory::DataRoot() const {
  return AsFolder(settings_.data_root ? settings_.data_root() : talk_base::GetDataRootA());
}

std::string LuaHttpClientFactory::AvatarPath(const std::string& url) const {
  // With data root "/d/" and user 42, the result is "/d/Users/42/Avatar/" followed by the url's
  // MD5 hex and ".jpg".
  const std::uint64_t user = settings_.user_id ? settings_.user_id() : GetCurrentUserId();
  return DataRoot() + "Users/" + Int64ToString(user) + "/Avatar/" + talk_base::Md5Hex(url) + ".jpg";
}

std::string LuaHttpClientFactory::AppIconPath(const std::string& url) const {
  const std::string folder = DataRoot() + "res/app/";
  std::error_code error;
  std::filesystem::create_directories(folder, error);  // a failure shows when the file is put there
  return folder + talk_base::Md5Hex(url) + ".png";
}

std::string LuaHttpClientFactory::TempFolder() const {
  if (settings_.temp_folder) return AsFolder(settings_.temp_folder());
  talk_base::PathName folder;
  if (!talk_base::Filesystem::GetProgramTempFolder(&folder)) return std::string();
  return folder.Folder();
}

std::size_t LuaHttpClientFactory::waiting() const {
  std::scoped_lock guard(queue_lock_);
  return queue_.size();
}

void LuaHttpClientFactory::OnRequestReady(OrvaneHttpClient* client) {
  std::scoped_lock guard(queue_lock_);
  queue_.push_back(client);
}

void LuaHttpClientFactory::OnRequestDone(OrvaneHttpClient* client) {
  // Ready and done are disconnected so this client cannot queue or finish again; progress stays
  // connected.
  client->SignalRequestReady.Disconnect(this);
  client->SignalRequestDone.Disconnect(this);
  // Handled from the queue: we are inside the client's own completion.
  ui_thread_->Post(this, kDoneMessage, new talk_base::TypedMessageData<OrvaneHttpClient*>(client));
}

void LuaHttpClientFactory::OnProgress(OrvaneHttpClient* client, std::size_t count) { RaiseProgress(*client, count); }

void LuaHttpClientFactory::OnMessage(talk_base::Message* msg) {
  // Each pump re-posts itself, so waiting requests are looked at once per period.
  if (msg->id == kPumpMessage) {
    Pump();
    ui_thread_->PostDelayed(settings_.pump_period_ms, this, kPumpMessage);
    return;
  }
  if (msg->id != kDoneMessage) return;
  // The unique_ptr takes ownership of the posted data and deletes it once the client pointer is
  // read.
  std::unique_ptr<talk_base::TypedMessageData<OrvaneHttpClient*>> data(
      static_cast<talk_base::TypedMessageData<OrvaneHttpClient*>*>(msg->data));
  if (data != nullptr) Finish(data->data());
}

void LuaHttpClientFactory::Pump() {
  // Starts queued clients oldest first until kMaxWorking run: with 8 working and 5 waiting, 2
  // start and 3 wait for the next pump.
  while (working_ < kMaxWorking) {
    OrvaneHttpClient* next = nullptr;
    {
      std::scoped_lock guard(queue_lock_);
      if (queue_.empty()) return;
      next = queue_.front();
      queue_.pop_front();
    }
    next->StartRequest();
    ++working_;
    ++started_;
  }
}

void LuaHttpClientFactory::Finish(OrvaneHttpClient* client) {
  auto it = clients_.find(client);
  // A client the map no longer holds is left alone: no events are raised and no counter changes.
  if (it == clients_.end()) return;
  RaiseResultEvents(*client);
  // A listener may have made new clients (the map grows) but cannot delete this one.
  it = clients_.find(client);
  if (it != clients_.end()) {
    lua_State* L = it->second.L;
    // Listener references are released first, then the script's handle is forgotten, then erasing
    // the entry deletes the client.
    client->ReleaseListeners();
    if (L != nullptr) uiengine::ForgetObject(L, client);
    clients_.erase(it);
  }
  // Lowering working_ frees a slot for the next pump; done_ only counts.
  --working_;
  LOG(LS_INFO) << "Current working :" << working_;
  ++done_;
  LOG(LS_INFO) << "Working done :" << done_;
}

}  // namespace lua
