#include "file/SendFileObj.h"

#include <array>
#include <chrono>
#include <system_error>

#include "file/OvServer2.h"
#include "file/PeerRoad.h"
#include "file/file_packet.h"
#include "file/tarnbookDB.h"
#include "platform/error_numbers.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/ipv4.h"
#include "talk_base/base/logging.h"

namespace {

// A batch is up to 1 MiB of the file in 4096-byte data messages, read from the file
// straight into the messages' places and sent with one call: no copy of its own in
// between, and few enough calls that a fast road is not held up by the asking.
constexpr std::size_t kBatchChunks = 256;
constexpr std::size_t kDataSlot = file_packet::kDataHeadSize + file_packet::kDataChunk;
constexpr std::uint32_t kProgressMs = 1000;
constexpr std::uint32_t kLastPacketWaitMs = 100;
constexpr std::uint64_t kLargeItem = 0x3200000;
constexpr std::uint32_t kConfirmWaitMs = 5000;
constexpr std::uint32_t kFolderPollMs = 50;
// After its last byte a LAN send waits this long, on the transfer's clock, for the
// receiver to end the connection (as long as a receive waits for data); the wait looks
// at the clock this often, and the receiver's end wakes it at once.
constexpr std::uint32_t kLanEndWaitMs = 20000;
constexpr std::uint32_t kLanEndPollMs = 20;

// 1: all of it; 0: the peer ended in order before the first byte; -1: an error, or an
// end part-way.
int ReceiveWhole(platform::BlockingTcpSocket& socket, std::uint8_t* at, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    const long n = socket.Receive(at + got, length - got);
    if (n == 0 && got == 0) return 0;
    if (n <= 0) return -1;
    got += static_cast<std::size_t>(n);
  }
  return 1;
}

std::string FilePartOf(const std::string& path) {
  std::string trimmed = platform::WithoutTrailingSlash(path);
  const std::size_t cut = trimmed.find_last_of('/');
  return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}


}  // namespace

SendFileObj::SendFileObj(TransferContext context, FileServerEndpoints servers)
    : TFileMsg(true, std::move(context)), servers_(std::move(servers)) {}

SendFileObj::~SendFileObj() {
  Shutdown();
  threads_.JoinAll();
}

void SendFileObj::Shutdown() {
  {
    std::scoped_lock guard(lan_mutex_);
    lan_ended_ = true;
    lan_open_.store(false);
    // Also ends a connect that waits for a peer who never answers: the data thread then
    // ends with the transfer, not at the kernel's time-out minutes later.
    lan_.Shutdown();
  }
  server_.Close();
}

bool SendFileObj::Spawn(void (SendFileObj::*body)()) {
  return Spawn([this, body] { (this->*body)(); });
}

bool SendFileObj::Spawn(std::function<void()> body) { return threads_.Spawn(Self(), std::move(body)); }

int SendFileObj::SendOnlineFile() {
  set_status(kStatusTransferring);
  LOG(LS_INFO) << "stats=1," << guid();
  SetMode(kModeOnline);
  const auto info = platform::LinkInfo(path());
  set_is_folder(info.ok() && info->kind == platform::FileKind::Folder);
  if (!is_folder()) {
    LOG(LS_INFO) << "file: [" << sender_id() << "->" << receiver_id() << "]send online fileinfo, guid is " << guid();
    SendFileInfo(kOfferFile);
    return 1;
  }
  if (!Spawn(&SendFileObj::FolderOfferThread)) {
    set_status(kStatusFailed);
    PostNotice(kNoticeFolderOfferThread);
    return 0;
  }
  return 1;
}

void SendFileObj::FolderOfferThread() {
  const std::string root = platform::WithoutTrailingSlash(path());
  set_folder_root(root);
  PostProgress(0, TransferProgress::kSpeedCounting, 0);
  set_size(0);
  if (!WalkFolder(root) || status() == kStatusFailed) return;
  set_folder_total_size(size());
  set_file_count(static_cast<std::uint32_t>(items_.size()));
  LOG(LS_INFO) << "file: folder size is " << size();
  PostProgress(size(), TransferProgress::kSpeedFolderCounted, file_count());
  LOG(LS_INFO) << "file: [" << sender_id() << "]send filefolder " << guid();
  SendFileInfo(kOfferFolder);
}

bool SendFileObj::WalkFolder(const std::string& folder) {
  platform::FolderListing listing;
  if (!listing.Open(folder).ok()) {
    LOG(LS_ERROR) << "file: findfirst error, errorcode= " << folder.size();
    return true;
  }
  const std::string root = folder_root();
  do {
    if (status() == kStatusFailed) return false;
    const std::string& name = listing.Name();
    if (name == "." || name == "..") continue;
    const std::string full = folder + "/" + name;
    const platform::FileInfo& info = listing.Info();
    // Links are not followed: a link in the folder would send what lies outside it.
    if (info.kind == platform::FileKind::Folder) {
      if (!WalkFolder(full)) return false;
      continue;
    }
    if (info.kind != platform::FileKind::File || info.size == 0) continue;
    if (!platform::FileHandle::OpenForReading(full).ok()) {
      set_status(kStatusFailed);
      PostNotice(kNoticeItemUnreadable);
      return false;
    }
    set_size(size() + info.size);
    items_.push_back({full.substr(root.size() + 1), info.size});
    if (info.size > kLargeItem) PostProgress(size(), TransferProgress::kSpeedCounting, 0);
  } while (listing.Next());
  return true;
}

int SendFileObj::StartSend() {
  if (status() != kStatusTransferring) return 0;
  if (is_folder()) {
    set_islan(!lan_address().IsEmpty());
    if (!StartFolderWatcher()) {
      set_status(kStatusFailed);
      PostNotice(kNoticeFolderWatcherThread);
      return 0;
    }
    if (!Spawn(&SendFileObj::FolderSendThread)) {
      set_status(kStatusFailed);
      PostNotice(kNoticeFolderSendThread);
      return 0;
    }
    return 1;
  }
  if (!lan_address().IsEmpty()) return StartLanFile();
  if (StartRelay() == 1) return 1;
  LOG(LS_ERROR) << "file: ERR_NET_LINK  6" << guid();
  set_status(kStatusFailed);
  NotifyParent(kNoticeNetworkError);
  PostNotice(kNoticeNetworkError);
  Release("endsend");
  return 0;
}

void SendFileObj::Release(const char* why) {
  LOG(LS_INFO) << why;
  PostRelease(false);
}

bool SendFileObj::ConnectLan() {
  const talk_base::SocketAddress peer = lan_address();
  LOG(LS_INFO) << "lan server addr:" << peer.ToString();
  int error = 0;
  {
    // Made and started under the lock, so that a Shutdown either comes first (and no
    // connect starts) or finds the connect under way and ends it.
    std::scoped_lock guard(lan_mutex_);
    if (lan_ended_) return false;
    error = lan_.Create();
    // From the session socket's address, where the offer came from: the receiver takes
    // its peer only from there. An address the socket cannot take ends the road, as a
    // failed connect does; a connect from another one would be turned away.
    if (error == 0 && lan_bind_ipv4_ != 0) {
      if (const int e = lan_.Bind(platform::SwapIPv4Order(lan_bind_ipv4_), 0); e != 0) {
        LOG(LS_ERROR) << "bind error " << e;
        lan_.Close();
        return false;
      }
    }
    if (error == 0) error = lan_.StartConnect(platform::SwapIPv4Order(peer.IPv4Number()), peer.Port());
  }
  if (error == platform::kWsaEwouldblock) error = lan_.FinishConnect();
  if (error != 0) LOG(LS_ERROR) << "connect lan server error:" << error;
  {
    std::scoped_lock guard(lan_mutex_);
    if (error != 0 || lan_ended_) {
      // Never open to the others (lan_open_ is false), so no one else is on it: it goes now,
      // not when the transfer is freed.
      lan_.Close();
      return false;
    }
    lan_open_.store(true);
  }
  if (!Spawn([this] { LanReader(); })) LOG(LS_ERROR) << "create thread error：";
  return true;
}

int SendFileObj::StartLanFile() {
  // The connection is made once the file is open: a file that cannot be sent is told to
  // the peer by its note alone, not first by a connection that opens and closes.
  connect_lan_ = true;
  return StartDataThread(0) ? 1 : 0;
}

void SendFileObj::LanReader() {
  std::array<std::uint8_t, file_packet::kBufferSize> frame{};
  PeerEnd end = PeerEnd::kBroken;
  for (;;) {
    if (const int head = ReceiveWhole(lan_, frame.data(), file_packet::kHeaderSize); head != 1) {
      LOG(LS_VERBOSE) << "recv packet header failed :" << platform::BlockingTcpSocket::LastError();
      if (head == 0) end = PeerEnd::kInOrder;
      break;
    }
    const auto id = static_cast<std::uint32_t>(file_packet::PeekId(frame));
    const auto total = static_cast<std::uint32_t>(file_packet::PeekLength(frame));
    if (!file_packet::FrameLengthAcceptable(id, total) ||
        (total > file_packet::kHeaderSize &&
         ReceiveWhole(lan_, frame.data() + file_packet::kHeaderSize, total - file_packet::kHeaderSize) != 1)) {
      break;
    }
    OnServerPacket(id, std::span<const std::uint8_t>(frame.data(), total));
  }
  {
    std::scoped_lock guard(lan_mutex_);
    if (lan_ended_) end = PeerEnd::kShut;  // this side's shutdown woke the read
  }
  {
    std::scoped_lock guard(peer_end_mutex_);
    peer_end_ = end;
  }
  peer_end_changed_.notify_all();
}

SendFileObj::LanEnd SendFileObj::AwaitLanEnd() {
  const std::uint32_t since = clock().NowMs();  // before the receiver can have our end
  {
    std::scoped_lock guard(lan_mutex_);
    if (lan_ended_) return LanEnd::kStopped;
    // The receiver reads this end after the last byte; it ends its own side in order
    // only once it has stored the file, and resets the connection when it has not.
    if (lan_.ShutdownSend() != 0) return LanEnd::kBroken;
  }
  std::unique_lock lock(peer_end_mutex_);
  for (;;) {
    if (status() == kStatusFailed || peer_end_ == PeerEnd::kShut) return LanEnd::kStopped;
    if (peer_end_ == PeerEnd::kInOrder) return LanEnd::kStored;
    if (peer_end_ == PeerEnd::kBroken) return LanEnd::kBroken;
    // A receiver that keeps its side open (an older one ends it only as it lets go of
    // the transfer) must not turn a good send into a failure: past the wait the send
    // counts as sent, as it once did with its last byte out.
    if (clock().NowMs() - since >= kLanEndWaitMs) {
      LOG(LS_WARNING) << "file: the receiver kept the LAN connection open, guid " << guid();
      return LanEnd::kNotSeen;
    }
    peer_end_changed_.wait_for(lock, std::chrono::milliseconds(kLanEndPollMs));
  }
}

bool SendFileObj::ConnectServer(const FileServerEndpoint& where) {
  return server_.OpenFor<SendFileObj>(where, weak_from_this(), &SendFileObj::OnServerPacket,
                                      &SendFileObj::OnServerConnectionLost, "file: obj is null");
}

// A connection lost before the server confirmed everything fails the upload.
void SendFileObj::OnServerConnectionLost() {
  if (status() != kStatusTransferring || !Fail()) return;
  NotifyParent(kNoticeNetworkError);
  if (mode() == kModePicture) {
    if (picture_sent_) picture_sent_(guid(), static_cast<int>(picture_kind_), receiver_id(), 0);
  } else {
    PostNotice(kNoticeNetworkError);
  }
  Release("endsend");
}

int SendFileObj::StartRelay() {
  set_status(kStatusTransferring);
  SetMode(kModeOnline);
  LOG(LS_INFO) << "status=1," << guid();
  if (!ConnectServer(servers_.relay)) {
    LOG(LS_ERROR) << "file: ConnectSever error, guid " << guid();
    return 0;
  }
  file_packet::RelayRequest request;
  request.id = file_packet::kRelaySend;
  request.info = {sender_id(), receiver_id(), guid()};
  request.name = FilePartOf(path());
  request.size = size();
  return server_.SendRequest(request, &file_packet::WriteRelayRequest, "file: socket error, guid ", guid()) ? 1 : 0;
}

int SendFileObj::SendOnDataSocket(std::span<const std::uint8_t> bytes) {
  if (server_.HasConversation()) return server_.SendAll(bytes);
  std::scoped_lock guard(lan_send_mutex_);
  if (!lan_open_.load()) return 0;
  return lan_.SendAll(bytes.data(), bytes.size()) == 0 ? 1 : 0;
}

void SendFileObj::OnServerPacket(std::uint32_t id, std::span<const std::uint8_t> message) {
  if (id == file_packet::kServerAck) {
    file_packet::ServerAck ack;
    if (const int rc = file_packet::ReadServerAck(message, &ack); rc != 0) {
      LOG(LS_ERROR) << "file: decode fail, ret = " << rc;
      return;
    }
    if (ack.result != file_packet::kAckGoOn) {
      if (!Fail()) return;
      if (ack.result == file_packet::kAckRefused111) {
        PostNotice(kNoticeOfflineRefused111);
        SendFileInfo(kOfferOfflineRefused);
      } else {
        PostNotice(ack.result == file_packet::kAckRefused110 ? kNoticeOfflineRefused110 : kNoticeOfflineRefused);
      }
      LOG(LS_ERROR) << "file: can not send offline file，code= " << ack.result;
      Release("endsend");
      return;
    }
    // The server names where to go on from: only a chunk boundary inside the file is
    // taken, else the whole file goes again.
    std::uint64_t from = ack.start_offset;
    if (from % file_packet::kDataChunk != 0 || from > size()) {
      LOG(LS_WARNING) << "file: start offset " << from << " refused, guid " << guid();
      from = 0;
    }
    StartDataThread(from);
    return;
  }
  if (id != file_packet::kControl) return;
  file_packet::Control control;
  if (const int rc = file_packet::ReadControl(message, &control); rc != 0) {
    LOG(LS_ERROR) << "file: decode fail, ret = " << rc;
    return;
  }
  switch (control.code) {
    case file_packet::kControlRestart:
      set_offset(0);
      last_progress_offset_ = 0;
      break;
    case file_packet::kControlReceiverStopped:
      if (!Fail()) return;
      NotifyParent(kNoticeReceiverStopped);
      PostNotice(kNoticeReceiverStopped);
      LOG(LS_INFO) << "file: recver stop";
      Release("endsend");
      break;
    case file_packet::kControlComplete: {
      {
        std::unique_lock lock(data_end_mutex_);
        data_end_.wait_for(lock, std::chrono::milliseconds(kConfirmWaitMs), [this] { return data_ended_.load(); });
      }
      if (mode() == kModePicture) {
        LOG(LS_INFO) << "file: pic server send TRANS_SUCC, " << guid();
        if (picture_sent_) picture_sent_(guid(), static_cast<int>(picture_kind_), receiver_id(), 1);
      } else if (mode() == kModeOffline) {
        LOG(LS_INFO) << "file: offline server send TRANS_SUCC, " << guid();
        SendFileInfo(kOfferOfflineStored);
      }
      Release("endsend");
      break;
    }
    default:
      break;
  }
}

bool SendFileObj::StartDataThread(std::uint64_t offset) {
  set_offset(offset);
  return Spawn(&SendFileObj::DataThread);
}

void SendFileObj::DataThread() {
  sequence_ = static_cast<std::uint32_t>(offset() / file_packet::kDataChunk);
  set_status(kStatusTransferring);
  last_progress_ms_ = clock().NowMs();
  last_progress_offset_ = offset();
  LOG(LS_INFO) << "file: send file begin, status=1," << guid();
  if (mode() != kModePicture) PostConnect(0);
  if (!SendData()) {
    DataFailed();
    return;
  }
  if (status() != kStatusComplete) return;
  if (mode() != kModeOnline) {
    {
      std::scoped_lock guard(data_end_mutex_);
      data_ended_.store(true);
    }
    data_end_.notify_all();
    return;
  }
  if (!(islan() && folder_member() && parent() == nullptr)) Release("endsend");
}

void SendFileObj::DataFailed() {
  const bool first = Fail();
  NotifyParent(kNoticeNetworkError);
  if (mode() == kModePicture) {
    if (first && picture_sent_) picture_sent_(guid(), static_cast<int>(picture_kind_), receiver_id(), 0);
    return;
  }
  if (first) PostNotice(kNoticeNetworkError);
  Release("endsend");
}

bool SendFileObj::SendData() {
  auto opened = platform::FileHandle::OpenForReading(path());
  const auto info = opened.ok() ? platform::PathInfo(path()) : platform::Result<platform::FileInfo>(opened.status().Clone());
  if (!opened.ok() || !info.ok() || info->size == 0 || offset() > info->size) {
    // A file of 0 bytes has nothing to map: it is refused like an unreadable one.
    LOG(LS_ERROR) << "file: fvisOpenSendfileFailed, " << guid();
    set_status(kStatusFailed);
    NotifyParent(kNoticeCannotOpen);
    if (mode() != kModePicture) PostNotice(kNoticeCannotOpen);
    if (mode() == kModeOnline) SendNote(sender_id(), receiver_id(), guid(), kNoteSenderCancelled);
    if (mode() == kModePicture && picture_sent_) picture_sent_(guid(), static_cast<int>(picture_kind_), receiver_id(), 0);
    if (mode() != kModePicture && !(islan() && folder_member() && parent() == nullptr)) Release("endsend");
    return true;  // reported here
  }
  platform::FileHandle file = std::move(opened).value();
  const bool lan_file = connect_lan_.exchange(false);
  if (lan_file) ConnectLan();  // a failed connect shows at the first send
  const std::uint64_t file_size = info->size;
  if (file_size != size()) set_size(file_size);
  std::vector<std::uint8_t> batch(kBatchChunks * kDataSlot);
  std::vector<std::span<std::uint8_t>> chunks;
  chunks.reserve(kBatchChunks);
  while (status() == kStatusTransferring) {
    if (folder_member() && parent() != nullptr && parent()->status() == kStatusFailed) {
      set_status(kStatusFailed);
      break;
    }
    const std::uint64_t at = offset();
    std::uint64_t next = at;
    std::size_t wire = 0;
    chunks.clear();
    while (chunks.size() < kBatchChunks && next < file_size) {
      const std::uint64_t remaining = file_size - next;
      const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, file_packet::kDataChunk));
      file_packet::Data head;
      head.last = remaining <= file_packet::kDataChunk ? 1 : 0;
      (void)file_packet::WriteDataHead(head, length, std::span(batch.data() + wire, file_packet::kDataHeadSize).first<file_packet::kDataHeadSize>());
      chunks.emplace_back(batch.data() + wire + file_packet::kDataHeadSize, length);
      wire += file_packet::kDataHeadSize + length;
      next += length;
    }
    // Nothing is sent from the end of the file (a start offset at the size).
    if (!chunks.empty()) {
      auto got = file.ReadAtScattered(at, chunks);
      if (!got.ok() || got.value() != next - at) return false;  // shrunk or unreadable meanwhile
      if (SendOnDataSocket(std::span(batch.data(), wire)) != 1) {
        if (status() == kStatusFailed) return true;  // stopped meanwhile: already told
        LOG(LS_ERROR) << "file: send file bytes " << at << " " << file_size;
        return false;
      }
      sequence_ += static_cast<std::uint32_t>(chunks.size());
    }
    set_offset(next);
    const std::uint32_t now = clock().NowMs();
    if (mode() != kModePicture && (next == file_size || now - last_progress_ms_ >= kProgressMs)) {
      const std::uint64_t delta = next - last_progress_offset_;
      last_progress_offset_ = next;
      if (!folder_member()) {
        PostProgress(next, ComputeSpeed(now, last_progress_ms_, delta), 0);
        last_progress_ms_ = now;
      } else if (parent() != nullptr) {
        parent()->AddOffset(delta);  // a relay folder's item
      } else {
        AddLanFolderBytes(delta);
        if (next == file_size) AddFileDone();
      }
    }
    if (next == file_size) {
      if (folder_member() && parent() == nullptr) {
        // An item of a LAN folder: the folder goes on with the next on this connection.
        LOG(LS_INFO) << "file: send lastpacket, guid=" << guid();
        return true;
      }
      return EndSend(file_size, lan_file);
    }
  }
  return true;
}

bool SendFileObj::EndSend(std::uint64_t file_size, bool lan_file) {
  if (lan_file) {
    switch (AwaitLanEnd()) {
      case LanEnd::kBroken:
        LOG(LS_ERROR) << "file: the receiver ended without the file, guid " << guid();
        return false;
      case LanEnd::kStopped:
        return true;  // told by whatever stopped it
      case LanEnd::kStored:
      case LanEnd::kNotSeen:
        break;
    }
  } else if (!folder_member()) {
    clock().SleepMs(kLastPacketWaitMs);
  }
  CompleteUnlessFailed();
  if (mode() != kModePicture && !folder_member()) {
    records().SaveFilePathDB(file_size, path(), guid(), receiver_id(), clock().NowSeconds(), kRecordSent);
    PostNotice(mode() == kModeOffline ? kNoticeOfflineUploaded : kNoticeSentOnline);
  }
  LOG(LS_INFO) << "file: send lastpacket, guid=" << guid();
  return true;
}

void SendFileObj::FolderSendThread() {
  if (status() == kStatusFailed) return;
  if (islan()) {
    SendFolderByLan();
  } else {
    SendFolderByRelay();
  }
}

void SendFileObj::SendFolderByRelay() {
  set_trylan(false);
  const std::string root = folder_root();
  for (const FolderItem& item : items_) {
    LOG(LS_VERBOSE) << "file: send autofile//////";
    // One item at a time: the file manager counts an item done when it releases it.
    while (status() != kStatusFailed && files_sending() > files_done()) clock().SleepMs(kFolderPollMs);
    if (status() == kStatusFailed || !child_maker_) return;
    std::shared_ptr<SendFileObj> child = child_maker_(root + "/" + item.relative_path, item.size);
    if (child == nullptr) return;
    AddFileSending();
    LOG(LS_INFO) << "file: send autofile, status=1," << child->guid();
    child->SendFileInfo(kOfferFolderItem);
  }
}

void SendFileObj::SendFolderByLan() {
  if (!ConnectLan()) {
    if (Fail()) PostNotice(kNoticeNetworkError);  // a transfer that ended meanwhile has been told
    Release("endsend");
    return;
  }
  const std::string root = folder_root();
  std::array<std::uint8_t, file_packet::kBufferSize> out{};
  set_folder_member(true);
  for (const FolderItem& item : items_) {
    if (status() == kStatusFailed) return;
    file_packet::FolderItem request;
    request.info = {sender_id(), receiver_id(), guid()};
    request.relative_path = item.relative_path;
    request.size = item.size;
    std::size_t length = 0;
    if (const int rc = file_packet::WriteFolderItem(request, out, &length); rc != 0) {
      LOG(LS_ERROR) << "file: package fail, ret = " << rc;
      return;
    }
    set_size(item.size);
    set_path(root + "/" + item.relative_path);
    if (SendOnDataSocket(std::span(out.data(), length)) != 1) {
      if (Fail()) PostNotice(kNoticeNetworkError);
      Release("endsend");
      return;
    }
    AddFileSending();
    set_offset(0);
    set_status(kStatusTransferring);
    DataThread();
  }
  if (items_.empty()) {
    lan_folder_done_.store(true);  // nothing went that the receiver could confirm
    return;
  }
  // The folder is complete once the receiver, with every item stored, ends its side.
  switch (AwaitLanEnd()) {
    case LanEnd::kBroken:
      LOG(LS_ERROR) << "file: the receiver ended without the folder, guid " << guid();
      if (Fail()) PostNotice(kNoticeNetworkError);  // the watcher lets it go
      break;
    case LanEnd::kStopped:
      break;
    case LanEnd::kStored:
    case LanEnd::kNotSeen:
      lan_folder_done_.store(true);
      break;
  }
}

int SendFileObj::SendOfflineFile() {
  SetMode(kModeOffline);
  set_trylan(false);
  if (status() == kStatusRedirected) {
    LOG(LS_INFO) << "file: s,online changed to offline, guid:" << guid();
    SendNote(sender_id(), receiver_id(), guid(), kNoteTurnedOffline);
  } else {
    LOG(LS_INFO) << "file: send offline file, guid:" << guid();
  }
  set_status(kStatusTransferring);
  if (!ConnectServer(servers_.offline)) {
    LOG(LS_ERROR) << "file: connect server faild when send off info" << guid();
    return 0;
  }
  file_packet::OfflineUpload upload;
  upload.info = {sender_id(), receiver_id(), guid()};
  upload.name = FilePartOf(path());
  upload.size = size();
  return server_.SendRequest(upload, &file_packet::WriteOfflineUpload, "file: socket error when send off info ", guid()) ? 1
                                                                                                                : 0;
}

int SendFileObj::SendPicture(std::uint32_t kind, std::uint64_t receiver_id) {
  picture_kind_ = kind;
  (void)receiver_id;  // set with the identity before the object is shared
  SetMode(kModePicture);
  set_trylan(false);
  set_status(kStatusTransferring);
  if (!Spawn([this] {
        if (!ConnectServer(servers_.picture)) {
          Fail();
          if (picture_sent_) picture_sent_(guid(), static_cast<int>(picture_kind_), this->receiver_id(), 0);
          return;
        }
        LOG(LS_INFO) << "file: pic server connect succ";
        file_packet::PictureUpload upload;
        upload.info = {sender_id(), this->receiver_id(), guid()};
        upload.size_low = static_cast<std::uint32_t>(size());
        upload.send_time_s = clock().NowSeconds();
        upload.flags = file_packet::PictureFlags(picture_kind_, path());
        std::array<std::uint8_t, file_packet::kBufferSize> out{};
        std::size_t length = 0;
        if (const int rc = file_packet::WritePictureUpload(upload, out, &length); rc != 0) {
          LOG(LS_ERROR) << "file: package fail, ret " << rc;
          return;
        }
        if (server_.SendAll(std::span(out.data(), length)) != 1 && Fail() && picture_sent_) {
          picture_sent_(guid(), static_cast<int>(picture_kind_), this->receiver_id(), 0);
        }
      })) {
    set_status(kStatusFailed);
    PostNotice(kNoticePictureThread);
    return 0;
  }
  return 1;
}

int SendFileObj::CancelSend(bool from_ui) {
  if (status() == kStatusFailed) return 1;
  set_status(kStatusFailed);
  SendNote(sender_id(), receiver_id(), guid(), from_ui ? kNoteCancelledFromUi : kNoteSenderCancelled);
  if (is_folder() && folder_cleanup_) {
    folder_cleanup_(guid());
  } else {
    Release("endsend");
  }
  return 1;
}

int SendFileObj::StopSend() {
  if (status() == kStatusComplete || status() == kStatusFailed) return 1;
  set_status(kStatusFailed);
  if (!Spawn(&SendFileObj::StopThread)) {
    LOG(LS_ERROR) << "file: create thread fail, guid " << guid();
    return 0;
  }
  return 1;
}

void SendFileObj::StopThread() {
  if (turned_offline_.load()) SendFileInfo(kOfferOfflineStopped);
  NotifyParent(kNoticeParentOnly);
  std::array<std::uint8_t, file_packet::kControlSize> out{};
  std::size_t length = 0;
  if (file_packet::WriteControl({file_packet::kControlSenderStopped, 0}, out, &length) == 0) {
    if (SendOnDataSocket(std::span(out.data(), length)) != 1) LOG(LS_WARNING) << "file: socket error, ctrl-id 2 send fail";
  }
  if (mode() == kModeOffline || !server_.HasConversation()) Release("endsend");
}

int SendFileObj::OnPeerStopped(std::uint32_t note_type) {
  if (status() == kStatusComplete || status() == kStatusRedirected || mode() == kModeOffline) return 0;
  if (!Fail()) return 0;
  const int code = note_type == kNoteReceiverRefused ? kNoticeReceiverRefused : kNoticeCancelledOrFailed;
  NotifyParent(code);
  PostNotice(code);
  if (is_folder() && folder_cleanup_) {
    folder_cleanup_(guid());
  } else {
    Release("endsend, status= 3");
  }
  return 1;
}

void SendFileObj::TurnOffline() {
  if (status() != kStatusFailed) {
    set_status(kStatusRedirected);
    LOG(LS_INFO) << "file: s,status=4," << guid();
  }
  set_trylan(false);
  turned_offline_.store(true);
}
