/*
 * Sends and fetches chat pictures named by 36-character guids and reports each fetch to Lua
 * listeners named "OnPictureComplete" followed by the guid. A send looks up the local file,
 * measures it and posts kMsgStartSend, so the FileManager send runs on the UI thread; its
 * completion is routed by kind to a personal, group, enterprise or discussion notice. A receive
 * first records the guid in pending_, then resolves it from a local copy, an immediate download, a
 * lookup signal, or a timed wait that a later picture note or the expiry ends. OnRecvFinished
 * answers only pending guids by posting to the UI thread, where FireResult calls the matching
 * listeners once and frees them. The lists pending_, waiting_, downloading_, given_up_ and
 * listeners_ are guarded by lock_, and the script global reaches the object through the instance
 * set with SetInstance.
 */
#include "file/lua/OrvanePicture.h"

#include <algorithm>
#include <cstdio>

#include "app/main_object/MainDll.h"
#include "app/main_object/current_login.h"
#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "client/OimThread.h"
#include "file/FileManager.h"
#include "file/transfer_records.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/Thread.h"
#include "uiengine/lua_values.h"

namespace lua {

namespace {

// Ids of messages posted to the UI thread. Each message carries its own TypedMessageData, which
// OnMessage deletes.
enum : std::uint32_t {
  kMsgFireResult = 1,
  kMsgStartSend = 2,
  kMsgPersonalDone = 3,
  kMsgWaitExpired = 5,
};

// OnSendFinished routes these kinds to a notice; any other kind gets none.
enum : int { kKindPersonal = 1, kKindGroup = 2, kKindEnterprise = 3, kKindDiscuss = 7 };

// A picture note with this result answers the waiters with no picture and marks the guid given up.
constexpr int kNoteUploadFailed = 5;
constexpr std::size_t kGuidLength = 36;
constexpr const char* kResultEvent = "OnPictureComplete";

// Copied by value into the posted message, so the UI thread never reads the caller's strings.
struct SendPictureMsg {
  int kind = 0;
  std::uint64_t peer = 0;
  std::string guid;
  std::string path;
  std::uint32_t size = 0;
};

struct SendPictureDone {
  std::uint64_t peer = 0;
  std::string guid;
  bool sent = false;
};

// Removes just one match. A guid can be in pending_ several times, once per RecvPicture, and each
// OnRecvFinished removes one entry.
template <class T>
void EraseFirst(std::vector<T>& list, const T& value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it != list.end()) list.erase(it);
}

template <class T>
bool Contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Set by SetInstance; the destructor clears it only while it still points at the object being
// destroyed.
OrvanePicture* g_instance = nullptr;

}  // namespace

// The chat sink's view of the object: only its picture notes matter here.
class OrvanePicture::Sink : public ChatLink {
 public:
  // A weak reference, so the sink does not keep the picture object alive; notes that arrive after
  // it is gone are dropped.
  explicit Sink(std::weak_ptr<OrvanePicture> picture) : picture_(std::move(picture)) {}
  void OnPictureNote(int kind, std::uint64_t sender, const std::string& name, int value) override {
    if (auto picture = picture_.lock()) picture->OnPictureNote(kind, sender, name, value);
  }

 private:
  std::weak_ptr<OrvanePicture> picture_;
};

OrvanePicture::OrvanePicture(FileManager& files, std::shared_ptr<PictureEnvironment> environment)
    : files_(files), environment_(std::move(environment)) {}

OrvanePicture::~OrvanePicture() {
  if (g_instance == this) g_instance = nullptr;
}

OrvanePicture* OrvanePicture::GetInstance() { return g_instance; }
void OrvanePicture::SetInstance(OrvanePicture* picture) { g_instance = picture; }

void OrvanePicture::ConnectLink(OimThread& link) {
  link.SignalPictureDone.Connect(this, &OrvanePicture::OnLinkPictureDone);
}

void OrvanePicture::OnLinkPictureDone(int kind, std::uint64_t sender, std::string guid, int result) {
  OnPictureNote(kind, sender, guid, result);
}

std::shared_ptr<ChatLink> OrvanePicture::SinkListener() {
  // Made once on first use. weak_from_this is empty unless a shared_ptr owns the object, and the
  // sink then drops every note.
  if (sink_ == nullptr) sink_ = std::make_shared<Sink>(weak_from_this());
  return sink_;
}

// Returns 1 when the manager knows a local path for the guid and 0 otherwise, without querying for
// a malformed guid.
int OrvanePicture::LookUp(const std::string& guid, std::string* path) {
  // Only a well-formed guid may name a picture file.
  if (!IsTransferGuid(guid) || guid.size() != kGuidLength) return 0;
  return files_.QueryImagePath(guid, path) != 0 ? 1 : 0;
}

void OrvanePicture::SendPicture(int kind, std::uint64_t peer, const std::string& guid) {
  std::string path;
  const int code = LookUp(guid, &path);
  LOG(LS_INFO) << "userid=" << environment_->CurrentUserId() << " find img on local, result=" << code;
  if (code != 1) return;
  // The file is opened only to measure it: seek to end, read the position, close. A failed ftell
  // of -1 becomes size 0 below.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  talk_base::Thread* ui = environment_->UiThread();
  if (ui == nullptr) return;
  // Ownership of the message data passes to OnMessage, which starts the FileManager send on the UI
  // thread.
  ui->Post(this, kMsgStartSend,
           new talk_base::TypedMessageData<SendPictureMsg>(
               SendPictureMsg{kind, peer, guid, path, static_cast<std::uint32_t>(size < 0 ? 0 : size)}));
}

void OrvanePicture::OnSendFinished(const std::string& guid, int kind, std::uint64_t peer, bool sent) {
  LOG(LS_INFO) << "OnSendPictureComplete " << guid;
  // No notice at all once the engine is not open.
  if (!files_.IsEngineStateOpen()) return;
  switch (kind) {
    // Personal results are posted back to the UI thread; the other kinds are sent directly on the
    // calling thread.
    case kKindPersonal:
      if (talk_base::Thread* ui = environment_->UiThread()) {
        ui->Post(this, kMsgPersonalDone, new talk_base::TypedMessageData<SendPictureDone>(SendPictureDone{peer, guid, sent}));
      }
      break;
    case kKindGroup:
      environment_->SendGroupNotice(peer, guid, sent);
      break;
    case kKindEnterprise:
      environment_->SendEnterpriseNotice(peer, guid, sent);
      break;
    case kKindDiscuss:
      environment_->SendDiscussNotice(peer, guid, sent);
      break;
    default:
      break;
  }
}

void OrvanePicture::FetchNow(const std::string& guid, std::uint64_t sender) {
  std::weak_ptr<OrvanePicture> weak = weak_from_this();
  // The callback holds only a weak reference, so a finish that arrives after destruction is
  // ignored.
  const int started = files_.DownloadPicture(guid, sender, [weak](const std::string& g, const std::string& path) {
    if (auto picture = weak.lock()) picture->OnRecvFinished(g, path);
  });
  if (started == 1) return;
  LOG(LS_WARNING) << "picture request not sent for " << guid;
  // No download will ever answer: whoever waits hears now that there is no picture.
  OnRecvFinished(guid, std::string());
}

void OrvanePicture::RecvPicture(const std::string& guid, int wait_ms, int mode) {
  {
    std::scoped_lock guard(lock_);
    // The guid is made pending before any branch below can finish it, because OnRecvFinished only
    // answers pending guids.
    pending_.push_back(guid);
  }
  LOG(LS_INFO) << "RecvPicture: " << guid;
  std::string path;
  const int code = LookUp(guid, &path);
  LOG(LS_INFO) << "userid=" << environment_->CurrentUserId() << " find img on local, result=" << code;
  // A local copy, or mode 3, answers at once; under mode 3 an absent copy answers with no picture.
  if (code == 1 || mode == 3) {
    OnRecvFinished(guid, code == 1 ? path : std::string());
    return;
  }
  if (wait_ms == 0 || mode == 1) {
    // A script's request carries no sender: the chat record does not give one here.
    FetchNow(guid, 0);
    return;
  }
  if (mode == 2) {
    // Connected once for the object's life, however many mode-2 requests arrive.
    if (!lookup_connected_) {
      lookup_connected_ = true;
      files_.SignalPictureFound.Connect(this, &OrvanePicture::OnRecvFinished);
    }
    files_.PostPictureLookup(guid);
    return;
  }
  std::scoped_lock guard(lock_);
  // A repeat request while the guid is downloading or waiting only adds to pending_; the running
  // work answers it.
  if (Contains(downloading_, guid) || IsWaiting(guid)) return;
  // Asked again after a wait that gave up: this request waits on its own.
  given_up_.erase(std::remove(given_up_.begin(), given_up_.end(), guid), given_up_.end());
  // The serial tells this wait apart from an earlier one for the same guid. If wait 1 was ended by
  // a note and wait 2 started, the expiry message of wait 1 matches nothing.
  const std::uint64_t serial = ++next_serial_;
  waiting_.push_back({guid, serial});
  if (talk_base::Thread* ui = environment_->UiThread()) {
    ui->PostDelayed(wait_ms, this, kMsgWaitExpired,
                    new talk_base::TypedMessageData<WaitExpired>(WaitExpired{guid, serial}));
  }
}

bool OrvanePicture::IsWaiting(const std::string& guid) const {
  return std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.guid == guid; });
}

// Acts only on the exact wait that posted this expiry. Its guid goes to given_up_, so a note
// arriving later does not start a download.
void OrvanePicture::OnWaitExpired(const WaitExpired& expired) {
  std::scoped_lock guard(lock_);
  auto it = std::find_if(waiting_.begin(), waiting_.end(),
                         [&](const Waiting& w) { return w.guid == expired.guid && w.serial == expired.serial; });
  if (it == waiting_.end()) return;
  waiting_.erase(it);
  given_up_.push_back(expired.guid);
  OnRecvFinished(expired.guid, std::string());
}

// The kind is not used. A guid already found locally ends the note at once. Otherwise an upload
// failure answers with no picture, and a guid given up is ignored; any other guid stops waiting
// and is downloaded from the note's sender.
void OrvanePicture::OnPictureNote(int, std::uint64_t sender, const std::string& guid, int result) {
  if (!IsTransferGuid(guid) || guid.size() != kGuidLength) {
    LOG(LS_WARNING) << "picture note with a malformed guid dropped";
    return;
  }
  std::scoped_lock guard(lock_);
  std::string path;
  const int code = LookUp(guid, &path);
  LOG(LS_INFO) << "userid=" << environment_->CurrentUserId() << " find img on local, result=" << code;
  if (code != 0) {
    LOG(LS_ERROR) << "userid=" << environment_->CurrentUserId() << " recv note about pic_send_complete and quit";
    return;
  }
  if (result == kNoteUploadFailed) {
    given_up_.push_back(guid);
    OnRecvFinished(guid, std::string());
    return;
  }
  if (Contains(given_up_, guid)) return;
  waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.guid == guid; }),
                 waiting_.end());
  downloading_.push_back(guid);
  FetchNow(guid, sender);
}

// OnWaitExpired and OnPictureNote call here while holding lock_, so lock_ must allow the same
// thread to take it again. The guid leaves downloading_ even when no one is pending on it. An
// empty path means not found.
void OrvanePicture::OnRecvFinished(const std::string& guid, const std::string& path) {
  std::scoped_lock guard(lock_);
  LOG(LS_INFO) << "OnRecvPictureComplete: " << guid;
  EraseFirst(downloading_, guid);
  if (!Contains(pending_, guid)) return;
  EraseFirst(pending_, guid);
  talk_base::Thread* ui = environment_->UiThread();
  if (ui == nullptr) return;
  ui->Post(this, kMsgFireResult,
           new talk_base::TypedMessageData<PictureResult>(PictureResult{guid, !path.empty(), path}));
}

// The listeners are copied under the lock and called without it, so a listener that adds or
// removes listeners does not change the list being walked.
void OrvanePicture::FireResult(const PictureResult& result) {
  LOG(LS_INFO) << "OnMessage FireResultEvent: " << result.guid;
  const std::string name = kResultEvent + result.guid;
  LOG(LS_INFO) << "FireResultEvent: " << name;
  std::vector<ListenerRecord> listeners;
  {
    std::scoped_lock guard(lock_);
    listeners = listeners_;
  }
  for (const ListenerRecord& listener : listeners) {
    if (listener.name != name) continue;
    // A name shorter than a guid cannot carry one.
    if (listener.name.size() < kGuidLength ||
        listener.name.compare(0, listener.name.size() - kGuidLength, kResultEvent) != 0) {
      continue;
    }
    auto* L = static_cast<lua_State*>(listener.context);
    // Called with the found flag and the path, or nil; the call's return code is not looked at.
    lua_rawgeti(L, LUA_REGISTRYINDEX, listener.reference);
    lua_pushboolean(L, result.found);
    if (result.found) {
      lua_pushlstring(L, result.path.data(), result.path.size());
    } else {
      lua_pushnil(L);
    }
    LRT_LuaCall(L, 2, 0, u"LuaPicture::LuaListener");
  }
  std::scoped_lock guard(lock_);
  LOG(LS_INFO) << "移除监听: " << result.guid;
  // Every listener for the name is removed and its reference freed after the calls, so each fires
  // at most once.
  RemoveListenersOf(name);
}

// The caller must hold lock_.
void OrvanePicture::RemoveListenersOf(const std::string& name) {
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    if (it->name == name) {
      luaL_unref(static_cast<lua_State*>(it->context), LUA_REGISTRYINDEX, it->reference);
      it = listeners_.erase(it);
    } else {
      ++it;
    }
  }
}

void OrvanePicture::AddListener(lua_State* L, int reference, const std::string& name) {
  std::scoped_lock guard(lock_);
  // Any name is stored, but only names of the form "OnPictureComplete" followed by a guid are ever
  // fired.
  listeners_.push_back({nullptr, L, reference, name});
}

void OrvanePicture::RemoveEvent(const std::string& guid) {
  std::scoped_lock guard(lock_);
  // Acts only while the guid is waiting: it marks the guid given up, drops the wait so its expiry
  // matches nothing, and frees the listeners.
  if (!IsWaiting(guid)) return;
  given_up_.push_back(guid);
  waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.guid == guid; }),
                 waiting_.end());
  LOG(LS_INFO) << "移除监听: " << guid;
  RemoveListenersOf(kResultEvent + guid);
}

std::string OrvanePicture::GetBitmapGuid(const std::string& guid) {
  std::string path;
  // A malformed guid skips the query, so the returned path stays empty.
  LookUp(guid, &path);
  LOG(LS_INFO) << "userid=" << environment_->CurrentUserId() << " find img on local, path=" << path;
  return path;
}

void OrvanePicture::OnMessage(talk_base::Message* msg) {
  switch (msg->id) {
    // Each case takes the data into a unique_ptr, which deletes it after handling; an unknown id
    // deletes it directly.
    case kMsgFireResult: {
      std::unique_ptr<talk_base::TypedMessageData<PictureResult>> data(
          static_cast<talk_base::TypedMessageData<PictureResult>*>(msg->data));
      FireResult(data->data());
      break;
    }
    case kMsgStartSend: {
      std::unique_ptr<talk_base::TypedMessageData<SendPictureMsg>> data(
          static_cast<talk_base::TypedMessageData<SendPictureMsg>*>(msg->data));
      const SendPictureMsg& send = data->data();
      std::weak_ptr<OrvanePicture> weak = weak_from_this();
      files_.SendPicture(send.guid, send.path, send.peer, static_cast<std::uint32_t>(send.kind),
                         [weak](const std::string& guid, int kind, std::uint64_t peer, int result) {
                           if (auto picture = weak.lock()) picture->OnSendFinished(guid, kind, peer, result == 1);
                         });
      break;
    }
    case kMsgPersonalDone: {
      std::unique_ptr<talk_base::TypedMessageData<SendPictureDone>> data(
          static_cast<talk_base::TypedMessageData<SendPictureDone>*>(msg->data));
      environment_->SendPersonalResult(data->data().peer, data->data().guid, data->data().sent);
      break;
    }
    case kMsgWaitExpired: {
      std::unique_ptr<talk_base::TypedMessageData<WaitExpired>> data(
          static_cast<talk_base::TypedMessageData<WaitExpired>*>(msg->data));
      OnWaitExpired(data->data());
      break;
    }
    default:
      delete msg->data;
      break;
  }
}

namespace {

// Reaches the program through MainDll. When MainDll or the needed service is missing, each hook
// does nothing, and UiThread returns null.
class ProgramPictureEnvironment : public PictureEnvironment {
 public:
  std::uint64_t CurrentUserId() override { return GetCurrentUserId(); }
  talk_base::Thread* UiThread() override {
    MainDll* main = MainDll::GetInstance();
    return main != nullptr ? main->GetUiThread() : nullptr;
  }
  void SendPersonalResult(std::uint64_t peer, const std::string& guid, bool sent) override {
    if (MainDll* main = MainDll::GetInstance()) {
      main->WithTransferLink([&](OimThread& link) { link.PostPictureResult(peer, guid, sent); });
    }
  }
  void SendGroupNotice(std::uint64_t group, const std::string& guid, bool sent) override {
    MainDll* main = MainDll::GetInstance();
    if (GroupService* groups = main != nullptr ? main->GetGroupService() : nullptr) groups->SendPictureNotice(group, guid, sent);
  }
  void SendEnterpriseNotice(std::uint64_t department, const std::string& guid, bool sent) override {
    MainDll* main = MainDll::GetInstance();
    if (EnterpriseService* enterprise = main != nullptr ? main->GetEnterpriseService() : nullptr) {
      // The enterprise notice also carries the enterprise's own id beside the department.
      enterprise->SendPictureNotice(enterprise->EnterpriseId(), department, guid, sent);
    }
  }
  void SendDiscussNotice(std::uint64_t discussion, const std::string& guid, bool sent) override {
    MainDll* main = MainDll::GetInstance();
    if (DiscussService* discuss = main != nullptr ? main->GetDiscussService() : nullptr) {
      discuss->SendPictureNotice(discussion, guid, sent);
    }
  }
};

}  // namespace

std::shared_ptr<PictureEnvironment> MainDllPictureEnvironment() { return std::make_shared<ProgramPictureEnvironment>(); }

}  // namespace lua

namespace {

using lua::OrvanePicture;

OrvanePicture* PictureAt(lua_State* L) {
  // The block only has to be of the picture class; the work is done by the current global
  // instance.
  if (uiengine::ObjectAt(L, 1, lua::kPictureClassName) == nullptr) return nullptr;
  return OrvanePicture::GetInstance();
}

// picture:SendPicture(kind, peer, guid)
int SendPicture(lua_State* L) {
  OrvanePicture* picture = PictureAt(L);
  if (picture == nullptr) return 0;
  picture->SendPicture(IntFromScript(lua_tonumber(L, 2)), static_cast<std::uint64_t>(IdFromScript(lua_tonumber(L, 3))),
                       TextArg(L, 4));
  return 0;
}

// picture:RecvPicture(guid, wait_ms, mode)
int RecvPicture(lua_State* L) {
  OrvanePicture* picture = PictureAt(L);
  if (picture == nullptr) return 0;
  // lua_tonumber gives 0 for missing arguments, so picture:RecvPicture(guid) has wait_ms 0 and
  // fetches at once.
  picture->RecvPicture(TextArg(L, 2), IntFromScript(lua_tonumber(L, 3)), IntFromScript(lua_tonumber(L, 4)));
  return 0;
}

int GetBitmapGuid(lua_State* L) {
  OrvanePicture* picture = PictureAt(L);
  if (picture == nullptr) {
    // Returns nil when there is no instance, where the other methods return no values.
    lua_pushnil(L);
    return 1;
  }
  const std::string path = picture->GetBitmapGuid(TextArg(L, 2));
  lua_pushlstring(L, path.data(), path.size());
  return 1;
}

int OnEvent(lua_State* L) {
  OrvanePicture* picture = PictureAt(L);
  if (picture == nullptr || lua_type(L, 3) != LUA_TFUNCTION) return 0;
  const std::string name = TextArg(L, 2);
  lua_pushvalue(L, 3);
  // The reference stays with the listener record until FireResult or RemoveEvent frees it.
  picture->AddListener(L, luaL_ref(L, LUA_REGISTRYINDEX), name);
  return 0;
}

int RemoveEvent(lua_State* L) {
  OrvanePicture* picture = PictureAt(L);
  if (picture != nullptr) picture->RemoveEvent(TextArg(L, 2));
  return 0;
}

const LRT_MethodEntry kPictureMethods[] = {
    {"SendPicture", SendPicture, nullptr},
    {"RecvPicture", RecvPicture, nullptr},
    {"GetBitmapGuid", GetBitmapGuid, nullptr},
    {"OnEvent", OnEvent, nullptr},
    {"RemoveEvent", RemoveEvent, nullptr},
    {nullptr, nullptr, nullptr},
};

// Null while no instance is set.
void* GetPicture(void*) { return OrvanePicture::GetInstance(); }

}  // namespace

void RegisterPictureObj(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {GetPicture, nullptr, lua::kPictureObjName, lua::kPictureClassName, kPictureMethods, nullptr});
}
