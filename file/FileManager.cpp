#include "file/FileManager.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>

#include "client/OimLinkRoad.h"
#include "client/OimThread.h"
#include "file/OvServer2.h"
#include "file/PeerRoad.h"
#include "file/PeerSessions.h"
#include "file/file_packet.h"
#include "file/tarnbookDB.h"
#include "file/wire_names.h"
#include "platform/files.h"
#include "platform/message_window.h"
#include "platform/random_bytes.h"
#include "platform/relative_path.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/wire/little_endian.h"

namespace {

enum : std::uint32_t {
  kMsgConnect = 8025,
  kMsgProgress = 8026,
  kMsgComplete = 8027,
  kMsgCheckFiles = 8031,
  kMsgFileCome = 8032,
  kMsgOfflineNote = 8033,
  kMsgOffReady = 8036,
  kMsgOffStop = 8037,
  kMsgOffItem = 8038,
  kMsgOffNospace = 8039,
  kMsgPeerOffline = 8040,
  kMsgPictureLookup = 8634,
  kMsgDump = 8635,
};

constexpr std::uint32_t kLinkOpen = 3;
constexpr std::uint32_t kPeerOfflineResult = 2;
constexpr std::size_t kFileNoticeSize = 20;  // u32 command, u32 result, u64 id, u32 sub-type
constexpr std::uint32_t kOfflineKeepS = 604800;
constexpr std::uint32_t kListedUnseen = 0x100;

const char* EventName(std::uint32_t id) {
  switch (id) {
    case kMsgConnect: return "connect";
    case kMsgProgress: return "progress";
    case kMsgComplete: return "complete";
    case kMsgCheckFiles: return "checkfiles";
    case kMsgFileCome: return "onlineFileCome";
    case kMsgOfflineNote: return "offlineFileNote";
    case kMsgOffReady: return "onlineOffReady";
    case kMsgOffStop: return "onlineOffStop";
    case kMsgOffItem: return "onlineOffItem";
    case kMsgOffNospace: return "onlineOffNospace";
    case kMsgPeerOffline: return "OnTransferPeerOffline";
    default: return nullptr;
  }
}

// A guid of the records' form, made from the kernel's random bytes.
std::string NewGuid() {
  std::array<std::uint8_t, 16> bytes{};
  if (!platform::SystemRandomBytes(bytes.data(), bytes.size())) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(now >> ((i % 8) * 8)) ^ static_cast<std::uint8_t>(i * 37);
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string guid;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) guid += '-';
    guid += kHex[bytes[i] >> 4];
    guid += kHex[bytes[i] & 15];
  }
  return guid;
}

FileManager* g_instance = nullptr;

}  // namespace

// The transfers' reports: posted to the manager's window and release thread while the
// manager lives; dropped after.
class FileManager::Events : public TransferEvents {
 public:
  explicit Events(FileManager* manager) : manager_(manager) {}
  void Detach() {
    std::scoped_lock guard(mutex_);
    manager_ = nullptr;
  }
  void Connect(const std::shared_ptr<TFileMsg>& transfer, std::uint32_t word) override {
    auto e = std::make_unique<FileEvent>();
    e->transfer = transfer;
    e->code = static_cast<int>(word);
    Post(kMsgConnect, std::move(e));
  }
  void Progress(const std::shared_ptr<TFileMsg>& transfer, const TransferProgress& progress) override {
    auto e = std::make_unique<FileEvent>();
    e->transfer = transfer;
    e->progress = progress;
    Post(kMsgProgress, std::move(e));
  }
  void Complete(const std::shared_ptr<TFileMsg>& transfer, int code) override {
    auto e = std::make_unique<FileEvent>();
    e->transfer = transfer;
    e->code = code;
    Post(kMsgComplete, std::move(e));
  }
  void Release(const std::shared_ptr<TFileMsg>& transfer, bool refused) override {
    std::scoped_lock guard(mutex_);
    if (manager_ == nullptr) return;
    {
      std::scoped_lock queue(manager_->release_mutex_);
      manager_->releases_.push_back({transfer, refused});
    }
    manager_->release_changed_.notify_all();
  }

 private:
  void Post(std::uint32_t id, std::unique_ptr<FileEvent> e) {
    std::scoped_lock guard(mutex_);
    if (manager_ != nullptr) manager_->Post(id, std::move(e));
  }
  std::mutex mutex_;
  FileManager* manager_;  // null once the manager is going
};

FileManager* FileManager::Instance() { return g_instance; }
void FileManager::SetInstance(FileManager* manager) { g_instance = manager; }

FileManager::FileManager(FileManagerConfig config) : config_(std::move(config)), clock_(config_.clock) {
  user_id_ = config_.user_id;
  events_ = std::make_shared<Events>(this);
  auto window = platform::CreateMessageWindow(
      {"TFileNoteRecver", std::to_string(user_id_), [this](const platform::WindowMessage& msg) { return WindowProcedure(msg); }, false});
  if (window.ok()) {
    window_ = window.value();
  } else {
    LOG(LS_ERROR) << "file: note window not made";
  }
  release_thread_ = std::thread([this] { ReleaseLoop(); });
  sessions_ = std::make_unique<PeerSessions>(
      config_.rendezvous, config_.local_ipv4, config_.first_local_ipv4,
      [this](const FILE_SEND_FILE_REQ& offer, const talk_base::SocketAddress& from) { OnOfferFromServer(offer, from); },
      [this](const TransferNote& note, const talk_base::SocketAddress& from) { OnTransferNote(note, from); });
}

FileManager::~FileManager() {
  DisconnectAll();  // the links' threads emit to this object: nothing reaches it from here on
  sessions_.reset();  // no offer or note comes any more
  events_->Detach();
  {
    std::scoped_lock guard(pending_mutex_);
    pending_.clear();  // events no one will take hold their transfers
  }
  StopAll(true);
  {
    std::scoped_lock guard(list_mutex_);
    list_connection_.reset();
  }
  {
    std::scoped_lock guard(release_mutex_);
    release_quit_ = true;
  }
  release_changed_.notify_all();
  release_thread_.join();
  for (std::thread& t : cleanup_threads_) t.join();
  {
    std::scoped_lock guard(pending_mutex_);
    if (window_ != platform::kNoWindow) platform::DestroyWindow(window_);
    window_ = platform::kNoWindow;
    pending_.clear();
  }
  if (g_instance == this) g_instance = nullptr;
}

void FileManager::StopAll(bool wait) {
  std::vector<std::shared_ptr<TFileMsg>> all;
  {
    std::scoped_lock guard(send_lock_);
    for (auto& [guid, s] : send_map_) all.push_back(s);
    send_map_.clear();
  }
  {
    std::scoped_lock guard(recv_lock_);
    for (auto& [guid, r] : recv_map_) all.push_back(r);
    recv_map_.clear();
  }
  std::vector<std::weak_ptr<TFileMsg>> watched;
  for (auto& t : all) {
    t->Fail();
    if (auto* s = dynamic_cast<SendFileObj*>(t.get())) s->Shutdown();
    if (auto* r = dynamic_cast<RecvFileObj*>(t.get())) r->Shutdown();
    watched.push_back(t);
  }
  all.clear();
  if (!wait) return;
  // Their threads see the failure and the closed sockets and let go of them.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until &&
         std::any_of(watched.begin(), watched.end(), [](const auto& w) { return !w.expired(); })) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TransferContext FileManager::Context() const {
  TransferContext context;
  context.link = config_.link;
  context.peers = sessions_ != nullptr ? sessions_->road() : nullptr;
  context.events = events_;
  context.clock = clock_;
  return context;
}

void FileManager::CreateSessionManager(std::uint64_t user_id) {
  if (user_id != this->user_id()) {
    // Another user: what the last one was moving stops.
    StopAll(false);
  }
  SetUserId(user_id);
  sessions_->StartFor(user_id);
}

bool FileManager::PeerSessionsReady() const { return sessions_->Registered(); }

void FileManager::EndSessionManager() {
  sessions_->Stop();
  StopAll(false);
}

void FileManager::SetUserId(std::uint64_t user_id) {
  {
    std::scoped_lock guard(user_mutex_);
    user_id_ = user_id;
  }
  if (window_ != platform::kNoWindow) platform::SetWindowTitle(window_, std::to_string(user_id));
}

std::uint64_t FileManager::user_id() const {
  std::scoped_lock guard(user_mutex_);
  return user_id_;
}

bool FileManager::IsEngineStateOpen() const {
  return config_.link != nullptr && config_.link->TransferLinkState() == static_cast<int>(kLinkOpen);
}

bool FileManager::Blacklisted(std::uint64_t id) const { return config_.is_blacklisted && config_.is_blacklisted(id); }

void FileManager::ConnectLink(OimThread& link) {
  link.SignalFileOffer.Connect(this, &FileManager::OnLinkOffer);
  link.SignalFileNotice.Connect(this, &FileManager::OnFileNotice);
  link.SignalPictureNote.Connect(this, &FileManager::OnLinkPictureNote);
}

void FileManager::OnLinkOffer(std::span<const std::uint8_t> record, int) {
  const auto offer = ParseFileOffer(record);
  if (!offer) {
    LOG(LS_WARNING) << "file: offer from the server refused";
    return;
  }
  OnOfferFromServer(*offer, std::nullopt);
}

void FileManager::OnLinkPictureNote(std::uint64_t sender, std::string guid, int type) {
  TransferNote note;
  note.sender_id = sender;
  note.receiver_id = user_id();
  note.guid = std::move(guid);
  note.type = static_cast<std::uint32_t>(type);
  OnTransferNote(note, std::nullopt);
}

void FileManager::OnFileNotice(std::span<const std::uint8_t> notice) {
  if (notice.size() < kFileNoticeSize) return;
  const auto command = static_cast<std::uint32_t>(packet::LoadLittleAt(notice, 0, 4));
  const auto result = static_cast<std::uint32_t>(packet::LoadLittleAt(notice, 4, 4));
  const std::uint64_t id = packet::LoadLittleAt(notice, 8, 8);
  const auto sub_type = static_cast<std::uint32_t>(packet::LoadLittleAt(notice, 16, 4));
  if (command != kFileOfferDatagram || result != kPeerOfflineResult || sub_type > 1) return;
  auto e = std::make_unique<FileEvent>();
  e->command = command;
  e->code = static_cast<int>(result);
  e->notice_id = id;
  Post(kMsgPeerOffline, std::move(e));
}

FileComeRecord FileManager::ComeRecord(const FILE_SEND_FILE_REQ& offer) const {
  FileComeRecord come;
  come.sender_id = offer.sender_id;
  come.guid = offer.guid;
  come.name = talk_base::Utf16ToUtf8(offer.name);
  come.size = offer.size;
  come.time_s = static_cast<std::uint64_t>(std::time(nullptr));
  come.is_folder = offer.kind == kOfferFolder ? 1 : 0;
  come.file_count = offer.file_count;
  return come;
}

void FileManager::RefuseOffer(const FILE_SEND_FILE_REQ& offer, const std::optional<talk_base::SocketAddress>& from) {
  TransferContext context = Context();
  if (!from) context.peers = nullptr;
  auto refusal = std::make_shared<RecvFileObj>(context, config_.servers);
  refusal->SetIdentity(offer.sender_id, user_id(), offer.guid);
  refusal->set_trylan(from.has_value());
  if (from) refusal->SetPeerDatagramAddress(*from);
  refusal->SendNote(user_id(), offer.sender_id, offer.guid, kNoteReceiverRefused);
}

void FileManager::OnOfferFromServer(const FILE_SEND_FILE_REQ& offer, std::optional<talk_base::SocketAddress> from) {
  LOG(LS_INFO) << "file: [" << offer.receiver_id << "<-" << offer.sender_id << "] recv_fileinfo, exID= " << offer.kind
               << "," << offer.guid;
  if (offer.receiver_id != user_id()) {
    LOG(LS_WARNING) << "file: offer for another user dropped, guid " << offer.guid;
    return;
  }
  if (Blacklisted(offer.sender_id)) return;
  const FileComeRecord come = ComeRecord(offer);
  if (offer.kind == kOfferOfflineStopped || offer.kind == kOfferOfflineRefused) {
    auto e = std::make_unique<FileEvent>();
    e->come = come;
    Post(offer.kind == kOfferOfflineStopped ? kMsgOffStop : kMsgOffNospace, std::move(e));
    return;
  }
  // A name that would leave the folder the user picks is refused with the offer, on every
  // road that makes a receive of it; the receive object checks it again as it takes it.
  std::string name;
  std::shared_ptr<RecvFileObj> folder;
  if (offer.kind == kOfferFolderItem) {
    folder = FindRunningRecv(offer.folder_guid);
    auto checked = platform::CheckRelativePath(talk_base::Utf16ToUtf8(offer.name));
    // An item joins only a folder its own sender is sending.
    if (folder == nullptr || folder->sender_id() != offer.sender_id || !folder->is_folder() || !checked.ok()) {
      LOG(LS_WARNING) << "file: folder item refused, guid " << offer.guid;
      RefuseOffer(offer, std::nullopt);
      return;
    }
    name = checked.value();
  } else {
    auto checked = OfferedFileName(std::u16string_view(offer.name));
    if (!checked) {
      LOG(LS_WARNING) << "file: offered name refused, guid " << offer.guid;
      RefuseOffer(offer, from);
      return;
    }
    name = *checked;
  }
  if (offer.kind == kOfferOfflineStored) {
    auto post = [&](std::uint32_t id) {
      auto e = std::make_unique<FileEvent>();
      e->come = come;
      e->come.name = name;
      Post(id, std::move(e));
    };
    post(kMsgOffItem);
    tarnbookDB::SaveFilePathDB(offer.size, name, offer.guid, offer.sender_id, come.time_s, kRecordOfflineStored);
    post(kMsgOffReady);
    if (MakeRecvObj(offer.guid, name, offer.size, offer.sender_id, kModeOffline, false) == nullptr) {
      LOG(LS_ERROR) << "file: add online-off to map faild, guid " << offer.guid;
    }
    return;
  }
  // Everything another thread may read of it is set before it is in the map.
  const std::uint32_t lan_ipv4 = from.has_value() && folder == nullptr ? from->IPv4Number() : 0;
  auto recv = MakeRecvObj(offer.guid, name, offer.size, offer.sender_id, kModeOnline, false, folder,
                          [&](RecvFileObj& r) {
                            r.set_status(kStatusTransferring);
                            r.set_is_folder(offer.kind == kOfferFolder);
                            if (offer.kind == kOfferFolder) {
                              r.set_folder_total_size(offer.size);
                              r.set_file_count(offer.file_count);
                            }
                            r.set_islan(lan_ipv4 != 0);
                            r.set_trylan(lan_ipv4 != 0);
                            if (lan_ipv4 != 0) {
                              r.SetPeerDatagramAddress(*from);
                              r.SetLanPeer(lan_ipv4);
                            }
                          });
  if (recv == nullptr) {
    LOG(LS_ERROR) << "file: create recvobj fail, guid= " << offer.guid;
    return;
  }
  if (folder == nullptr) {
    auto e = std::make_unique<FileEvent>();
    e->come = come;
    e->come.name = name;
    e->transfer = recv;
    Post(kMsgFileCome, std::move(e));
    return;
  }
  LOG(LS_INFO) << "file: start recv autofile, guid=" << offer.guid;
  auto target = FolderItemTarget(folder->folder_root(), name);
  if (!target.ok() || recv->StartRecvFile(target.value(), nullptr) == 0) {
    recv->RefuseRecv(false);
  }
}

void FileManager::OnTransferNote(const TransferNote& note, std::optional<talk_base::SocketAddress> from) {
  if (note.receiver_id != user_id()) return;
  switch (note.type) {
    case kNoteSenderCancelled:
    case kNoteCancelledFromUi: {
      auto recv = FindRecv(note.guid);
      if (recv != nullptr && recv->sender_id() == note.sender_id && recv->NoteSourceAcceptable(from)) {
        recv->OnSenderCancelled(note.type);
      }
      break;
    }
    case kNoteReceiverRefused:
    case kNoteReceiverFailed: {
      auto send = FindRunningSend(note.guid);
      if (send != nullptr && send->receiver_id() == note.sender_id && send->NoteSourceAcceptable(from)) {
        send->OnPeerStopped(note.type);
      }
      break;
    }
    case kNoteAccepted: {
      auto send = FindRunningSend(note.guid);
      if (send == nullptr || send->receiver_id() != note.sender_id || !send->NoteSourceAcceptable(from)) break;
      if (!send->MarkAccepted()) break;
      // Only a note that came peer to peer, from where the offer went, names a listener.
      const bool lan = from.has_value() && !note.listener.IsEmpty();
      if (lan) LOG(LS_INFO) << "server addr :" << note.listener.ToString();
      send->set_lan_address(lan ? note.listener : talk_base::SocketAddress());
      send->set_islan(lan);
      send->StartSend();
      break;
    }
    case kNoteTurnedOffline: {
      auto recv = FindRunningRecv(note.guid);
      if (recv != nullptr && recv->sender_id() == note.sender_id && recv->NoteSourceAcceptable(from)) recv->OnRedirect();
      break;
    }
    default:
      break;
  }
}

std::shared_ptr<RecvFileObj> FileManager::MakeRecvObj(const std::string& guid, const std::string& name,
                                                       std::uint64_t size, std::uint64_t sender_id, int mode,
                                                       bool blacklisted, const std::shared_ptr<RecvFileObj>& folder,
                                                       const std::function<void(RecvFileObj&)>& prepare) {
  if (!IsTransferGuid(guid)) return nullptr;
  const std::shared_ptr<PeerRoad> peers = sessions_ != nullptr ? sessions_->road() : nullptr;
  std::scoped_lock guard(recv_lock_);
  auto it = recv_map_.find(guid);
  if (it == recv_map_.end() || it->second->status() == kStatusFailed) {
    auto recv = std::make_shared<RecvFileObj>(Context(), config_.servers);
    recv->SetIdentity(sender_id, user_id(), guid);
    if (folder != nullptr) {
      // Another thread may clear this folder's items while the map is open to it: the
      // item is its folder's before it is in the map.
      recv->SetParent(folder);
      recv->set_folder_member(true);
    }
    if (!recv->SetOfferedName(name)) {
      LOG(LS_WARNING) << "file: offered name refused, guid " << guid;
      return nullptr;
    }
    recv->set_size(size);
    recv->SetMode(mode);
    recv->SetLanBindAddress(peers != nullptr ? peers->local_ipv4() : 0);
    recv->SetWatchdogMs(config_.watchdog_ms);
    recv->SetFolderCleanup([this](const std::string& folder) { ClearRecvFolder(folder); });
    if (blacklisted) {
      recv->RefuseRecv(false);
      LOG(LS_INFO) << "file:  make new obj stopped for blacklist, guid " << guid;
      return nullptr;
    }
    if (prepare) prepare(*recv);
    recv_map_[guid] = recv;
    LOG(LS_INFO) << "file: obj is made by new, " << guid;
    return recv;
  }
  const std::shared_ptr<RecvFileObj>& old = it->second;
  if (old->status() == kStatusRedirected && !blacklisted && old->sender_id() == sender_id) {
    old->set_status(kStatusNew);
    old->SetMode(mode);
    old->ResetForReuse();
    // Under the lock that the folder clean-up reads parents under.
    if (folder != nullptr) {
      old->SetParent(folder);
      old->set_folder_member(true);
    }
    if (prepare) prepare(*old);
    LOG(LS_INFO) << "file: obj is made by old, status=4 change to 0," << guid;
    return old;
  }
  LOG(LS_WARNING) << "file:  find guid exists with error status, status= " << old->status() << " guid " << guid;
  return nullptr;
}

std::shared_ptr<SendFileObj> FileManager::NewSendObj(std::uint64_t receiver_id, const std::string& guid,
                                                     const std::string& path, std::uint64_t size) {
  auto send = std::make_shared<SendFileObj>(Context(), config_.servers);
  send->SetIdentity(user_id(), receiver_id, guid);
  send->set_path(path);
  send->set_size(size);
  send->SetFolderCleanup([this](const std::string& folder) { ClearSendFolder(folder); });
  std::weak_ptr<SendFileObj> weak = send;
  send->SetChildMaker([this, weak](const std::string& item_path, std::uint64_t item_size) -> std::shared_ptr<SendFileObj> {
    auto parent = weak.lock();
    if (parent == nullptr) return nullptr;
    auto child = NewSendObj(parent->receiver_id(), NewGuid(), item_path, item_size);
    child->SetParent(parent);
    child->set_trylan(false);
    child->set_status(kStatusTransferring);
    child->SetMode(kModeOnline);
    child->set_folder_member(true);
    std::scoped_lock guard(send_lock_);
    send_map_[child->guid()] = child;
    return child;
  });
  return send;
}

std::shared_ptr<SendFileObj> FileManager::MakeSendObj(std::uint64_t receiver_id, const std::string& guid,
                                                      const std::string& path, std::uint64_t size, bool offline) {
  if (!IsTransferGuid(guid)) return nullptr;
  std::scoped_lock guard(send_lock_);
  auto it = send_map_.find(guid);
  if (it != send_map_.end() && offline) {
    it->second->TurnOffline();
    return it->second;
  }
  if (it != send_map_.end()) send_map_.erase(it);
  auto send = NewSendObj(receiver_id, guid, path, size);
  send_map_[guid] = send;
  return send;
}

std::shared_ptr<RecvFileObj> FileManager::FindRunningRecv(const std::string& guid) const {
  std::scoped_lock guard(recv_lock_);
  auto it = recv_map_.find(guid);
  return it != recv_map_.end() && it->second->status() != kStatusFailed ? it->second : nullptr;
}

std::shared_ptr<RecvFileObj> FileManager::FindRecv(const std::string& guid) const {
  std::scoped_lock guard(recv_lock_);
  auto it = recv_map_.find(guid);
  return it != recv_map_.end() ? it->second : nullptr;
}

std::shared_ptr<SendFileObj> FileManager::FindRunningSend(const std::string& guid) const {
  std::scoped_lock guard(send_lock_);
  auto it = send_map_.find(guid);
  return it != send_map_.end() && it->second->status() != kStatusFailed ? it->second : nullptr;
}

int FileManager::IsFileBeingSent(const std::string& path, std::uint64_t receiver_id) const {
  // Paths are compared as they stand: two names that differ in case are two files here.
  const std::string wanted = platform::WithoutTrailingSlash(path);
  std::scoped_lock guard(send_lock_);
  for (const auto& [guid, send] : send_map_) {
    const int s = send->status();
    if (s == kStatusFailed || s == kStatusComplete || send->mode() == kModePicture) continue;
    if (send->receiver_id() == receiver_id && platform::WithoutTrailingSlash(send->path()) == wanted) return 1;
  }
  return 0;
}

int FileManager::IsTransferring() const {
  auto busy = [](const TFileMsg& t) { return t.status() == kStatusTransferring || t.status() == kStatusNew ? 1 : 0; };
  {
    std::scoped_lock guard(send_lock_);
    for (const auto& [guid, send] : send_map_) {
      if (busy(*send) != 0) return 1;
    }
  }
  std::scoped_lock guard(recv_lock_);
  for (const auto& [guid, recv] : recv_map_) {
    if (busy(*recv) != 0) return 1;
  }
  return 0;
}

std::size_t FileManager::TransferCount() const {
  std::size_t n = 0;
  {
    std::scoped_lock guard(send_lock_);
    n += send_map_.size();
  }
  std::scoped_lock guard(recv_lock_);
  return n + recv_map_.size();
}

void FileManager::Post(std::uint32_t id, std::unique_ptr<FileEvent> event) {
  // The events wait here, not in the window's queue, so whatever is left when the
  // manager goes is freed with it.
  std::scoped_lock guard(pending_mutex_);
  if (window_ == platform::kNoWindow) return;
  event->id = id;
  pending_.push_back(std::move(event));
  if (!platform::PostWindowMessage(window_, id)) pending_.pop_back();
}

std::unique_ptr<FileEvent> FileManager::TakePending() {
  std::scoped_lock guard(pending_mutex_);
  if (pending_.empty()) return nullptr;
  std::unique_ptr<FileEvent> event = std::move(pending_.front());
  pending_.pop_front();
  return event;
}

std::intptr_t FileManager::WindowProcedure(const platform::WindowMessage& msg) {
  if (msg.id == kMsgDump) {
    // The dump goes to the log, not to a file at a fixed place.
    std::scoped_lock guard(send_lock_);
    for (const auto& [guid, send] : send_map_) {
      LOG(LS_INFO) << "file: send\t" << guid << "\t" << send->offset() << "\t" << send->size() << "\t" << send->status();
    }
    return 0;
  }
  const char* name = EventName(msg.id);
  if (name == nullptr && msg.id != kMsgPictureLookup) return platform::DefaultWindowProcedure(msg);
  std::unique_ptr<FileEvent> event = TakePending();
  if (event == nullptr) return 0;
  if (event->id == kMsgPictureLookup) {
    std::string path;
    const int found = QueryImagePath(event->guid, &path);
    LOG(LS_INFO) << "file: userid=" << user_id() << " find img on local, result=" << found;
    SignalPictureFound(event->guid, found != 0 ? path : std::string());
    return 0;
  }
  event->name = EventName(event->id);
  Fire(*event);
  return 0;
}

void FileManager::Fire(const FileEvent& event) {
  Listener call;
  {
    std::scoped_lock guard(listeners_mutex_);
    const bool transfer_event = event.name == "connect" || event.name == "progress" || event.name == "complete" ||
                                event.name == "checkfiles";
    if (transfer_event) {
      call = transfer_sink_;
    } else {
      auto it = listeners_.find(event.name);
      if (it != listeners_.end()) {
        call = it->second;
        if (event.name == "offlineFileNote") listeners_.erase(it);  // heard once
      }
    }
  }
  if (event.transfer != nullptr) event.transfer->FireEvent(event.name);
  if (call) call(event);
}

void FileManager::AttachListener(const std::string& event, Listener listener) {
  std::scoped_lock guard(listeners_mutex_);
  if (event == "offlineFileNote") {
    listeners_[event] = std::move(listener);
  } else {
    listeners_.emplace(event, std::move(listener));
  }
}

void FileManager::ClearListeners() {
  std::scoped_lock guard(listeners_mutex_);
  listeners_.erase("offlineFileNote");
  listeners_.erase("onlineOffItem");
}

void FileManager::SetTransferEventSink(Listener sink) {
  std::scoped_lock guard(listeners_mutex_);
  transfer_sink_ = std::move(sink);
}

void FileManager::ReleaseLoop() {
  for (;;) {
    Release next;
    {
      std::unique_lock lock(release_mutex_);
      release_changed_.wait(lock, [this] { return release_quit_ || !releases_.empty(); });
      if (releases_.empty()) return;
      next = std::move(releases_.front());
      releases_.pop_front();
    }
    Released(next.transfer);
  }
}

void FileManager::Released(const std::shared_ptr<TFileMsg>& transfer) {
  if (auto send = std::dynamic_pointer_cast<SendFileObj>(transfer)) {
    if (send->parent() != nullptr) send->parent()->AddFileDone();
    send->Shutdown();
    std::scoped_lock guard(send_lock_);
    auto it = send_map_.find(send->guid());
    if (it != send_map_.end() && it->second == send) send_map_.erase(it);
    LOG(LS_INFO) << "file: clrsend pSend " << send->guid();
    return;
  }
  if (auto recv = std::dynamic_pointer_cast<RecvFileObj>(transfer)) {
    LOG(LS_INFO) << "file: clrrecv guid is " << recv->guid() << " status:" << recv->status();
    recv->Shutdown();
    std::scoped_lock guard(recv_lock_);
    auto it = recv_map_.find(recv->guid());
    if (it != recv_map_.end() && it->second == recv) recv_map_.erase(it);
  }
}

void FileManager::ClearSendFolder(const std::string& folder_guid) {
  std::scoped_lock guard(release_mutex_);
  cleanup_threads_.emplace_back([this, folder_guid] {
    clock_ != nullptr ? clock_->SleepMs(config_.folder_clear_delay_ms)
                      : std::this_thread::sleep_for(std::chrono::milliseconds(config_.folder_clear_delay_ms));
    LOG(LS_INFO) << "file: [s," << user_id() << "]clr folder and files, folderguid " << folder_guid;
    std::scoped_lock lock(send_lock_);
    for (auto it = send_map_.begin(); it != send_map_.end();) {
      const auto& parent = it->second->parent();
      if ((parent != nullptr && parent->guid() == folder_guid) || it->first == folder_guid) {
        it->second->Fail();
        it->second->Shutdown();
        it = send_map_.erase(it);
      } else {
        ++it;
      }
    }
  });
}

void FileManager::ClearRecvFolder(const std::string& folder_guid) {
  LOG(LS_INFO) << "file: [r," << user_id() << "]clr folder and files, folderguid " << folder_guid;
  std::vector<std::shared_ptr<RecvFileObj>> children;
  {
    std::scoped_lock guard(recv_lock_);
    for (const auto& [guid, recv] : recv_map_) {
      if (recv->parent() != nullptr && recv->parent()->guid() == folder_guid) children.push_back(recv);
    }
  }
  for (auto& child : children) child->StopRecv();
}

int FileManager::QueryImagePath(const std::string& guid, std::string* path) {
  return tarnbookDB::QueryImagePath(guid, path, user_id());
}

bool FileManager::PostPictureLookup(const std::string& guid) {
  auto event = std::make_unique<FileEvent>();
  event->guid = guid;
  Post(kMsgPictureLookup, std::move(event));
  return window_ != platform::kNoWindow;
}

int FileManager::SendPicture(const std::string& guid, const std::string& path, std::uint64_t receiver_id,
                             std::uint32_t kind, SendFileObj::PictureSent done) {
  auto info = platform::PathInfo(path);
  if (!info.ok()) return 0;
  auto send = MakeSendObj(receiver_id, guid, path, info->size, false);
  if (send == nullptr) return 0;
  send->SetPictureSent(std::move(done));
  return send->SendPicture(kind, receiver_id);
}

int FileManager::DownloadPicture(const std::string& guid, std::uint64_t picture_sender, RecvFileObj::PictureResult done) {
  auto recv = MakeRecvObj(guid, guid, ~0ull, picture_sender, kModePicture, false);
  if (recv == nullptr) return 0;
  recv->SetPictureHooks(std::move(done), [](const std::string& g, const std::string& p) { return tarnbookDB::SavePicPathDB(g, p); });
  if (recv->DownloadPicture(picture_sender) == 1) return 1;
  recv->Fail();
  recv->PostRelease(false);
  return 0;
}

std::uint64_t FileManager::last_offline_list_time() const {
  std::scoped_lock guard(user_mutex_);
  return last_list_time_s_;
}

int FileManager::RequestOfflineList(std::uint32_t start_index) {
  std::scoped_lock guard(list_mutex_);
  if (list_connection_ == nullptr || !list_connection_->IsConnected()) {
    list_connection_ = std::make_unique<OvServer2>(config_.servers.offline.host, config_.servers.offline.port);
    list_connection_->SetCallbacks(
        [this](OvServer2& connection, std::uint32_t id, std::uint32_t, std::span<const std::uint8_t> message) {
          if (id != file_packet::kOfflineList) return;
          connection.Close();
          LOG(LS_VERBOSE) << "close offline file list socket ";
          OnOfflineList(message);
        },
        [](int) {});
    if (list_connection_->Open(false) != 1) {
      LOG(LS_ERROR) << "file: req offline filelist failed, cannot connect server";
      return 0;
    }
  }
  file_packet::OfflineListRequest request;
  request.user_id = user_id();
  request.start_index = start_index;
  std::array<std::uint8_t, file_packet::kBufferSize> out{};
  std::size_t length = 0;
  if (const int rc = file_packet::WriteOfflineListRequest(request, out, &length); rc != 0) {
    LOG(LS_ERROR) << "file: package offline file list fail, ret = " << rc;
    return 0;
  }
  if (list_connection_->SendAll(std::span(out.data(), length)) != 1) {
    LOG(LS_ERROR) << "file: req offline filelist failed, send req fail";
    return 0;
  }
  return 1;
}

void FileManager::OnOfflineList(std::span<const std::uint8_t> message) {
  file_packet::OfflineList list;
  if (const int rc = file_packet::ReadOfflineList(message, &list); rc != 0) {
    LOG(LS_ERROR) << "file: decode offline list ack fail, ret = " << rc;
    return;
  }
  const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));
  const std::uint64_t reference = list.head_u64 != 0 ? list.head_u64 : now;
  std::map<std::string, std::uint32_t> stored;
  tarnbookDB::GetFileListFromDB(&stored);
  bool any_new = false;
  for (const file_packet::OfflineEntry& entry : list.entries) {
    if (entry.receiver_id != user_id()) continue;
    const bool blacklisted = Blacklisted(entry.sender_id);
    auto name = OfferedFileName(std::string_view(entry.name));
    if (!name) continue;  // a name that could not be saved under anyway
    MakeRecvObj(entry.guid, *name, entry.size, entry.sender_id, kModeOffline, blacklisted);
    const bool fresh = entry.send_time_s + kOfflineKeepS >= reference;
    auto it = stored.find(entry.guid);
    if (it == stored.end()) {
      if (tarnbookDB::SaveFilePathDB(entry.size, *name, entry.guid, entry.sender_id, entry.send_time_s,
                                     kRecordOfflineListed) != 0 && fresh) {
        any_new = true;
      }
    } else {
      if (blacklisted || !fresh) {
        tarnbookDB::DeleteFileFromDB(entry.guid);
      } else {
        if ((it->second & kListedUnseen) != 0) {
          tarnbookDB::UpdateFileTimeFlagDB(entry.guid, entry.send_time_s, it->second & ~kListedUnseen);
        }
        if ((it->second & 0xFF) == kRecordOfflineListed) any_new = true;
      }
      stored.erase(it);
    }
    LOG(LS_VERBOSE) << "file: come filename:" << *name << " guid:" << entry.guid << " filesize:" << entry.size;
  }
  for (const auto& [guid, flag] : stored) {
    if ((flag & 0xFF) == kRecordOfflineListed || (flag & 0xFF) == 5) tarnbookDB::DeleteFileFromDB(guid);
  }
  {
    std::scoped_lock guard(user_mutex_);
    last_list_time_s_ = reference;
  }
  if (any_new) {
    LOG(LS_INFO) << "Get offlineFile count from remote";
    auto e = std::make_unique<FileEvent>();
    e->code = 1;
    Post(kMsgOfflineNote, std::move(e));
  }
}
