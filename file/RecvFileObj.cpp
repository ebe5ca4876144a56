#include "file/RecvFileObj.h"

#include <array>
#include <chrono>

#include "file/OvServer2.h"
#include "file/file_packet.h"
#include "file/tarnbookDB.h"
#include "file/wire_names.h"
#include "platform/error_numbers.h"
#include "platform/files.h"
#include "platform/ipv4.h"
#include "platform/relative_path.h"
#include "talk_base/base/logging.h"

namespace {

constexpr char kPartialSuffix[] = ".ov!";
constexpr std::uint32_t kProgressMs = 1000;
constexpr std::uint32_t kReleaseDelayMs = 1000;
constexpr int kRenameAttempts = 50;
constexpr int kMaxNameNumber = 10000;
constexpr int kBacklog = 5;
constexpr std::size_t kLanReadBytes = 1 << 18;
constexpr std::size_t kWriteBatchBytes = 1 << 16;

bool Exists(const std::string& path) { return platform::LinkInfo(path).ok(); }


// Makes the folder and every missing parent.
platform::Status MakeFolders(const std::string& folder) {
  if (folder.empty() || Exists(folder)) return platform::Status();
  const std::size_t cut = folder.find_last_of('/');
  if (cut != std::string::npos && cut > 0) {
    platform::Status parent = MakeFolders(folder.substr(0, cut));
    if (!parent.ok()) return parent;
  }
  platform::Status made = platform::MakeFolder(folder);
  if (!made.ok() && made.code() != platform::kErrorAlreadyExists && made.code() != platform::kErrorFileExists) return made;
  return platform::Status();
}

// "folder/a.txt" -> {"folder/a", ".txt"}; no extension when the name has no dot past
// its first character.
std::pair<std::string, std::string> SplitExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  if (dot == std::string::npos || dot <= name_start) return {path, ""};
  return {path.substr(0, dot), path.substr(dot)};
}

std::string Numbered(const std::pair<std::string, std::string>& parts, int n) {
  return n == 0 ? parts.first + parts.second : parts.first + "[" + std::to_string(n) + "]" + parts.second;
}

}  // namespace

RecvFileObj::RecvFileObj(TransferContext context, FileServerEndpoints servers)
    : TFileMsg(false, std::move(context)), servers_(std::move(servers)) {}

RecvFileObj::~RecvFileObj() {
  Shutdown();
  threads_.JoinAll();
}

void RecvFileObj::Shutdown() {
  ended_.store(true);
  {
    std::scoped_lock guard(watchdog_mutex_);
    watchdog_ended_ = true;
  }
  watchdog_changed_.notify_all();
  if (listening_.exchange(false)) listener_.Shutdown();
  if (lan_open_.exchange(false)) lan_.Shutdown();
  server_.Close();
}

void RecvFileObj::ResetForReuse() {
  ended_.store(false);
  pending_.clear();
  std::scoped_lock guard(watchdog_mutex_);
  watchdog_ended_ = false;
  watchdog_armed_ = false;
}

bool RecvFileObj::SetOfferedName(std::string_view name) {
  if (folder_member()) {
    auto checked = platform::CheckRelativePath(name);
    if (!checked.ok()) return false;
    offered_name_ = std::move(checked).value();
    return true;
  }
  auto checked = OfferedFileName(name);
  if (!checked) return false;
  offered_name_ = std::move(*checked);
  return true;
}

std::string RecvFileObj::FinalPath() const {
  std::string p = path();
  const std::size_t n = sizeof(kPartialSuffix) - 1;
  if (p.size() > n && p.compare(p.size() - n, n, kPartialSuffix) == 0) p.resize(p.size() - n);
  return p;
}

int RecvFileObj::StartRecvFile(const std::string& chosen, std::string* final_path) {
  if (mode() == kModeOnline) {
    ArmWatchdog();
    if (!Spawn([this] { Watchdog(); })) return 0;
  }
  // Without the session socket's address no listener address would reach the peer from
  // its machine: the relay carries it instead.
  if (lan_bind_ipv4_ == 0) set_islan(false);
  const bool lan = islan() && lan_peer_ipv4_ != 0;
  if (lan && !StartListener()) return 0;
  std::string target = chosen;
  if (!target.empty() && target.back() == '/') target += offered_name_;
  if (is_folder()) {
    const std::string root = platform::WithoutTrailingSlash(target);
    set_folder_root(root);
    set_path(root);
    if (!MakeFolders(root).ok() || !StartFolderWatcher()) {
      set_status(kStatusFailed);
      PostNotice(kNoticeReceiverWatcherThread);
      return 0;
    }
    if (final_path != nullptr) *final_path = root;
    SendNote(receiver_id(), sender_id(), guid(), kNoteAccepted);
    return 1;
  }
  if (!CreateReceivingFile(target, true)) {
    LOG(LS_ERROR) << "file: open recv file fail\n";
    FailWith(kNoticeCannotCreate, false);
    SendNote(receiver_id(), sender_id(), guid(), kNoteReceiverRefused);
    return 0;
  }
  if (final_path != nullptr) *final_path = FinalPath();
  SendNote(receiver_id(), sender_id(), guid(), kNoteAccepted);
  // The peer may already have connected, and the listener closed, while the note went:
  // the road is the one chosen above, not whether the listener still waits.
  if (lan) return 1;
  return RequestRelay();
}

bool RecvFileObj::StartListener() {
  if (listener_.Create() != 0) return false;
  if (const int e = listener_.Bind(platform::SwapIPv4Order(lan_bind_ipv4_), 0); e != 0) LOG(LS_WARNING) << "bind error " << e;
  if (const int e = listener_.Listen(kBacklog); e != 0) {
    LOG(LS_ERROR) << "listen error " << e;
    return false;
  }
  std::uint32_t ip = 0;
  std::uint16_t port = 0;
  if (listener_.LocalAddress(&ip, &port) != 0) {
    LOG(LS_ERROR) << "getsockname error :" << platform::BlockingTcpSocket::LastError();
    return false;
  }
  set_lan_address(talk_base::SocketAddress(platform::SwapIPv4Order(ip), port));
  listening_.store(true);
  if (!Spawn([this] { AcceptAndRead(); })) {
    listening_.store(false);
    return false;
  }
  return true;
}

void RecvFileObj::AcceptAndRead() {
  for (;;) {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    if (listener_.Accept(&lan_, &ip, &port) != 0) return;  // closed: the receive ended
    if (platform::SwapIPv4Order(ip) == lan_peer_ipv4_) break;
    // Only the peer the offer came from may deliver it; anyone else is turned away and
    // the listener waits on.
    LOG(LS_WARNING) << "file: LAN connection refused from " << talk_base::SocketAddress(platform::SwapIPv4Order(ip), port).ToString()
                    << ", guid " << guid();
    lan_.Close();
  }
  if (listening_.exchange(false)) listener_.Shutdown();
  lan_open_.store(true);
  if (ended_.load()) return;  // a shutdown that came while accepting: it may have missed lan_
  // The peer's messages are read as they come, many at a time, and taken apart here.
  std::vector<std::uint8_t> buffer(kLanReadBytes);
  std::size_t begin = 0;
  std::size_t end = 0;
  auto fill = [&](std::size_t wanted) {
    while (end - begin < wanted) {
      if (buffer.size() - begin < wanted) {
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(begin), buffer.begin() + static_cast<std::ptrdiff_t>(end), buffer.begin());
        end -= begin;
        begin = 0;
      }
      const long n = lan_.Receive(buffer.data() + end, buffer.size() - end);
      if (n <= 0) return false;
      end += static_cast<std::size_t>(n);
    }
    return true;
  };
  for (;;) {
    if (!fill(file_packet::kHeaderSize)) break;
    const std::span<const std::uint8_t> head(buffer.data() + begin, file_packet::kHeaderSize);
    const auto id = static_cast<std::uint32_t>(file_packet::PeekId(head));
    const auto total = static_cast<std::uint32_t>(file_packet::PeekLength(head));
    if (!file_packet::FrameLengthAcceptable(id, total)) {
      LOG(LS_WARNING) << "file: frame " << id << " of " << total << " bytes refused";
      break;
    }
    if (!fill(total)) break;
    OnPacket(id, std::span<const std::uint8_t>(buffer.data() + begin, total));
    begin += total;
  }
  OnConnectionLost();
}

void RecvFileObj::OnConnectionLost() {
  const int s = status();
  if (s == kStatusFailed || s == kStatusComplete || s == kStatusRedirected || ended_.load()) return;
  LOG(LS_ERROR) << "file: ERR_NET_LINK 1, m_status is " << s;
  if (mode() == kModePicture) {
    if (Fail() && picture_result_) picture_result_(guid(), "");
    EndRecv(true);
    return;
  }
  FailWith(kNoticeNetworkError, mode() == kModeOnline);
}

bool RecvFileObj::ConnectServer(const FileServerEndpoint& where) {
  return server_.OpenFor<RecvFileObj>(where, weak_from_this(), &RecvFileObj::OnPacket, &RecvFileObj::OnConnectionLost,
                                      "file: r,para NULL, return");
}

int RecvFileObj::RequestRelay() {
  if (!ConnectServer(servers_.relay)) {
    LOG(LS_ERROR) << "file: ERR_NET_LINK 3";
    FailWith(kNoticeNetworkError, false);
    return 0;
  }
  file_packet::RelayRequest request;
  request.id = file_packet::kRelayReceive;
  request.info = {sender_id(), receiver_id(), guid()};
  request.name = offered_name_;
  request.size = size();
  return server_.SendRequest(request, &file_packet::WriteRelayRequest, "file: send recv req failed, guid", guid()) ? 1 : 0;
}

bool RecvFileObj::CreateReceivingFile(const std::string& final_path, bool keep_existing) {
  const std::string suffix = mode() == kModePicture ? "" : kPartialSuffix;
  const auto parts = SplitExtension(final_path);
  for (int n = 0; n < kMaxNameNumber; ++n) {
    const std::string name = Numbered(parts, n);
    const std::string receiving = name + suffix;
    if ((keep_existing && Exists(name)) || Exists(receiving)) continue;
    platform::Status created = platform::CreateNewFile(receiving, 0644);
    // ENOENT reads as file-not-found here: either way a folder on the way is missing.
    if (created.code() == platform::kErrorPathNotFound || created.code() == platform::kErrorFileNotFound) {
      const std::size_t cut = receiving.find_last_of('/');
      platform::Status made = MakeFolders(cut == std::string::npos ? std::string() : receiving.substr(0, cut));
      if (!made.ok()) {
        LOG(LS_ERROR) << "file: fail to make path, error is " << made.code();
        return false;
      }
      created = platform::CreateNewFile(receiving, 0644);
      if (!created.ok() && created.code() != platform::kErrorAlreadyExists && created.code() != platform::kErrorFileExists) {
        LOG(LS_ERROR) << "file: fail to create file 2nd, winerror is " << created.code();
        return false;
      }
    }
    if (created.code() == platform::kErrorAlreadyExists || created.code() == platform::kErrorFileExists) continue;
    if (!created.ok()) {
      LOG(LS_ERROR) << "file: fail to createfile 1st, winerror is " << created.code() << " sender " << sender_id()
                    << "recver " << receiver_id();
      return false;
    }
    auto opened = platform::FileHandle::OpenForWriting(receiving);
    if (!opened.ok()) return false;
    std::scoped_lock guard(file_mutex_);
    file_ = std::move(opened).value();
    set_path(receiving);
    return true;
  }
  return false;
}

void RecvFileObj::OnPacket(std::uint32_t id, std::span<const std::uint8_t> message) {
  if (status() == kStatusFailed) {
    LOG(LS_VERBOSE) << "file: r,statu error, " << guid();
    return;
  }
  if (id == file_packet::kControl) {
    file_packet::Control control;
    if (const int rc = file_packet::ReadControl(message, &control); rc != 0) {
      LOG(LS_ERROR) << "file: decode fail, ret = " << rc;
      return;
    }
    if (control.code == file_packet::kControlSenderStopped) {
      LOG(LS_INFO) << "file: onlineFileServerNote:sender stop";
      FailWith(kNoticeSenderStopped, false);
    } else if (control.code == file_packet::kControlNoPicture) {
      LOG(LS_INFO) << "file: pic not exist, guid=" << guid();
      if (Fail() && picture_result_) picture_result_(guid(), "");
      EndRecv(true);
    }
    return;
  }
  if (id == file_packet::kData) {
    file_packet::Data data;
    std::span<const std::uint8_t> bytes;
    if (const int rc = file_packet::ReadData(message, &data, &bytes); rc != 0) {
      LOG(LS_ERROR) << "file: decode offline data fail, ret = " << rc;
      return;
    }
    WriteData(bytes, data.sequence, data.last != 0);
    return;
  }
  if (id == file_packet::kFolderItem) OnFolderItem(message);
}

bool RecvFileObj::OnFolderItem(std::span<const std::uint8_t> message) {
  file_packet::FolderItem item;
  if (const int rc = file_packet::ReadFolderItem(message, &item); rc != 0) {
    LOG(LS_ERROR) << "file: decode fail, ret = " << rc;
    return false;
  }
  // Items belong to this folder's transfer and come from its sender only, and each
  // lands inside the folder.
  if (!is_folder() || !islan() || item.info.guid != guid() || item.info.sender_id != sender_id() ||
      item.info.receiver_id != receiver_id()) {
    LOG(LS_WARNING) << "file: folder item refused, guid " << guid();
    FailWith(kNoticeCannotCreate, true);
    return false;
  }
  auto target = FolderItemTarget(folder_root(), item.relative_path);
  if (!target.ok()) {
    LOG(LS_WARNING) << "file: folder item outside the folder refused, guid " << guid();
    FailWith(kNoticeCannotCreate, true);
    return false;
  }
  set_status(kStatusTransferring);
  set_folder_member(true);
  pending_.clear();
  (void)SetOfferedName(item.relative_path);  // FolderItemTarget took it already
  set_size(item.size);
  set_offset(0);
  last_progress_offset_ = 0;
  last_progress_ms_ = clock().NowMs();
  if (!CreateReceivingFile(target.value(), true)) {
    LOG(LS_ERROR) << "file: open recv file fail\n";
    FailWith(kNoticeCannotCreate, true);
    return false;
  }
  return true;
}

bool RecvFileObj::WriteData(std::span<const std::uint8_t> bytes, std::uint32_t sequence, bool last) {
  if (folder_member() && parent() != nullptr && parent()->status() == kStatusFailed) {
    LOG(LS_INFO) << "file------------: r,folder error," << guid();
    Fail();
    EndRecv(true);
    return false;
  }
  const std::uint64_t at = offset();
  if (at == 0 && mode() == kModePicture && !FileOpen()) {
    if (sequence == 0) LOG(LS_WARNING) << "file: a error occur offset==0 and seq==0\n";
    const std::string picture =
        tarnbookDB::GetUserPathW(receiver_id()) + "/Images/" + guid() + file_packet::PictureExtensionOf(sequence);
    if (!IsTransferGuid(guid()) || !CreateReceivingFile(picture, false)) {
      if (Fail() && picture_result_) picture_result_(guid(), "");
      EndRecv(true);
      return false;
    }
    LOG(LS_INFO) << "file: [" << receiver_id() << "]recv img begin";
  } else if (at == 0 && mode() != kModePicture && !(is_folder() && islan())) {
    PostConnect(0);
  }
  if (!FileOpen()) {
    LOG(LS_ERROR) << "file: recv file handle is invalid\n";
    FailWith(kNoticeWriteError, mode() == kModeOnline);
    return false;
  }
  if (bytes.size() > size() - std::min(size(), at)) {
    // More than was offered: the peer may not grow the file beyond what the user took.
    LOG(LS_ERROR) << "file: data past the offered size refused, guid " << guid();
    FailWith(kNoticeWriteError, mode() == kModeOnline);
    return false;
  }
  set_status(kStatusTransferring);
  const std::uint64_t now_offset = at + bytes.size();
  const std::uint32_t now = clock().NowMs();
  const bool report_due = mode() != kModePicture && (last || now - last_progress_ms_ > kProgressMs - 1);
  // Data is written in runs of up to 64 KiB at the offset where each run began. The
  // kernel sizes the file's new cache pages after the write: 1 MiB runs got 1 MiB blocks
  // of memory that were often many times slower to fill on first touch (a 1 GiB receive
  // took 3 to 6 s in place of about 1.3), while small blocks filled at copy speed.
  if (pending_.empty()) pending_at_ = at;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  if (pending_.size() >= kWriteBatchBytes || last || report_due || mode() == kModePicture) {
    platform::Status written;
    {
      std::scoped_lock guard(file_mutex_);
      written = file_.WriteAllAt(pending_at_, pending_.data(), pending_.size());
    }
    pending_.clear();
    if (!written.ok()) {
      LOG(LS_ERROR) << "file: write file error, lasterror= " << written.code();
      const int code = written.code() == platform::kErrorDiskFull ? kNoticeDiskFull : kNoticeWriteError;
      if (mode() == kModePicture) {
        if (Fail() && picture_result_) picture_result_(guid(), "");
        EndRecv(true);
      } else {
        FailWith(code, mode() == kModeOnline);
      }
      return false;
    }
  }
  set_offset(now_offset);
  if (report_due) {
    const std::uint64_t delta = now_offset - last_progress_offset_;
    const double speed = ComputeSpeed(now, last_progress_ms_, delta);
    last_progress_ms_ = now;
    last_progress_offset_ = now_offset;
    if (!folder_member()) {
      PostProgress(now_offset, speed, 0);
    } else if (parent() == nullptr) {
      AddLanFolderBytes(delta);
    } else {
      parent()->AddOffset(delta);
    }
  }
  if (!last) {
    if (mode() == kModePicture) SendControl(file_packet::kControlChunkReceived);
    if (mode() == kModeOnline) ArmWatchdog();  // pushes the deadline on
    return true;
  }
  DisarmWatchdog();
  return FinishFile();
}

bool RecvFileObj::FinishFile() {
  const bool lan_folder = is_folder() && islan();
  if (!lan_folder) set_status(kStatusComplete);
  last_progress_offset_ = 0;
  if (mode() != kModeOnline) {
    SendControl(file_packet::kControlComplete);
    LOG(LS_INFO) << "file: recv off1/img2 [" << mode() << "]compl " << guid();
  }
  {
    std::scoped_lock guard(file_mutex_);
    (void)file_.Close();
  }
  if (mode() == kModePicture) {
    LOG(LS_INFO) << "file: [recver] save pic to db";
    const int saved = picture_saver_ ? picture_saver_(guid(), path()) : 0;
    LOG(LS_INFO) << "file: userid=" << receiver_id() << " find img on local, result=" << saved;
    if (picture_result_) picture_result_(guid(), saved != 0 ? path() : std::string());
    EndRecv(false);
    return true;
  }
  std::string final_path;
  if (!RenameIntoPlace(&final_path)) return false;
  if (lan_folder) {
    AddFileDone();
    set_offset(0);
    return true;
  }
  if (folder_member() && parent() != nullptr) {
    parent()->AddFileDone();
  } else {
    if (tarnbookDB::SaveFilePathDB(size(), final_path, guid(), sender_id(), clock().NowSeconds(),
                                   mode() == kModeOffline ? kRecordReceivedOffline : kRecordReceivedOnline) == 0) {
      LOG(LS_WARNING) << "file: SaveFilePathDB failed, guid = " << guid();
    }
    clock().SleepMs(100);
    PostNotice(kNoticeReceived);
  }
  EndRecv(false);
  return true;
}

bool RecvFileObj::RenameIntoPlace(std::string* final_path) {
  const std::string receiving = path();
  const auto parts = SplitExtension(FinalPath());
  int error = 0;
  int attempts = 0;
  // What lies under the final name already stays: the new file takes the next free
  // "[n]" name instead of replacing it.
  for (int n = 0; n < kMaxNameNumber && attempts < kRenameAttempts; ++n) {
    const std::string target = Numbered(parts, n);
    platform::Status moved = platform::MoveNoReplace(receiving, target);
    if (moved.ok()) {
      set_path(target);
      *final_path = target;
      return true;
    }
    error = moved.code();
    if (error == platform::kErrorAlreadyExists || error == platform::kErrorFileExists) continue;
    LOG(LS_WARNING) << "file: rename file fail,lasterror= " << error;
    if (error != platform::kErrorAccessDenied) break;
    ++attempts;
    --n;  // the same name again
    clock().SleepMs(100);
  }
  const int code = error == platform::kErrorAccessDenied ? kNoticeItemUnreadable : kNoticeRenameFailed;
  FailWith(code, mode() == kModeOnline);
  return false;
}

void RecvFileObj::FailWith(int notice, bool tell_sender) {
  if (!Fail()) return;
  if (tell_sender) SendNote(receiver_id(), sender_id(), guid(), kNoteReceiverFailed);
  EndRecv(true);  // the partial file is gone by the time the UI hears of the failure
  NotifyParent(notice);
  PostNotice(notice);
}

void RecvFileObj::EndRecv(bool remove) {
  LOG(LS_INFO) << "file: [r=" << receiver_id() << "] end recvfile, delete=" << remove << " guid " << guid();
  {
    std::scoped_lock guard(watchdog_mutex_);
    watchdog_ended_ = true;
  }
  watchdog_changed_.notify_all();
  if (listening_.exchange(false)) listener_.Shutdown();
  {
    std::scoped_lock guard(file_mutex_);
    (void)file_.Close();
  }
  set_offset(0);
  if (remove) {
    if (is_folder() && !folder_member()) {
      LOG(LS_INFO) << "file: r, clear map for folder-files, trylan=" << trylan() << "islan=" << islan();
      if (folder_cleanup_) folder_cleanup_(guid());
    } else {
      const std::string partial = path();
      const bool removed = !partial.empty() && Exists(partial) && platform::RemoveFile(partial).ok();
      LOG(LS_INFO) << "file: recver id= " << receiver_id() << (removed ? ", delete file succ" : ", delete file failed");
    }
  }
  if (ended_.exchange(true)) return;
  if (status() == kStatusRedirected) return;  // paused: the offline upload takes it on
  Spawn([this] {
    clock().SleepMs(kReleaseDelayMs);
    PostRelease(false);
  });
}

void RecvFileObj::SendControl(std::uint8_t code) {
  std::array<std::uint8_t, file_packet::kControlSize> out{};
  std::size_t length = 0;
  if (const int rc = file_packet::WriteControl({code, 0}, out, &length); rc != 0) {
    LOG(LS_ERROR) << "file: package control fail, ret = " << rc;
    return;
  }
  bool sent = false;
  if (OvServer2* server = server_.get()) {
    sent = server->SendAll(std::span(out.data(), length)) == 1;
  } else {
    std::scoped_lock guard(lan_send_mutex_);
    sent = lan_open_.load() && lan_.SendAll(out.data(), length) == 0;
  }
  if (!sent) LOG(LS_WARNING) << "file: socket error, ctrl-id " << static_cast<int>(code) << " send fail";
}

void RecvFileObj::ArmWatchdog() {
  bool was_armed = false;
  {
    std::scoped_lock guard(watchdog_mutex_);
    was_armed = watchdog_armed_;
    watchdog_armed_ = true;
    watchdog_deadline_ms_ = clock().NowMs() + watchdog_ms_;
  }
  // An armed watchdog looks at its deadline on its own; only a newly armed one is woken,
  // so a stream of data does not wake it once per message.
  if (!was_armed) watchdog_changed_.notify_all();
}

void RecvFileObj::DisarmWatchdog() {
  std::scoped_lock guard(watchdog_mutex_);
  watchdog_armed_ = false;
}

void RecvFileObj::Watchdog() {
  std::unique_lock lock(watchdog_mutex_);
  for (;;) {
    if (watchdog_ended_) return;
    if (watchdog_armed_ && static_cast<std::int32_t>(clock().NowMs() - watchdog_deadline_ms_) >= 0) break;
    watchdog_changed_.wait_for(lock, std::chrono::milliseconds(watchdog_armed_ ? 20 : 200));
  }
  lock.unlock();
  if (status() == kStatusFailed) return;
  LOG(LS_ERROR) << "file: no data come in 20s, guid is " << guid();
  FailWith(kNoticeNetworkError, true);
}

void RecvFileObj::OnFolderBytesArrived() { DisarmWatchdog(); }

int RecvFileObj::DownloadOffline(const std::string& chosen, bool rename, std::string* final_path) {
  const bool with_path = !chosen.empty();
  if (with_path) {
    std::string target = chosen;
    if (target.back() == '/') target += offered_name_;
    if (!CreateReceivingFile(target, rename)) {
      Fail();
      EndRecv(true);
      return 0;
    }
    if (final_path != nullptr) *final_path = FinalPath();
  }
  if (!ConnectServer(servers_.offline)) {
    Fail();
    EndRecv(true);
    return 0;
  }
  file_packet::OfflineDownload request;
  request.info = {sender_id(), receiver_id(), guid()};
  request.name = offered_name_;
  request.start_offset = with_path ? 0 : file_packet::kDeleteOffline;
  std::array<std::uint8_t, file_packet::kBufferSize> out{};
  std::size_t length = 0;
  if (const int rc = file_packet::WriteOfflineDownload(request, out, &length); rc != 0) {
    LOG(LS_ERROR) << "file: package download offline file fail, ret = " << rc;
    return 0;
  }
  const bool sent = server_.get()->SendAll(std::span(out.data(), length)) == 1;
  if (!with_path) {
    set_status(kStatusComplete);
    EndRecv(false);
    server_.get()->Close();
  }
  return sent ? 1 : 0;
}

int RecvFileObj::DeleteOfflineFile() {
  LOG(LS_INFO) << "file: delete offline guid " << guid();
  return DownloadOffline(std::string(), false, nullptr);
}

int RecvFileObj::DownloadPicture(std::uint64_t picture_sender) {
  if (!ConnectServer(servers_.picture)) return 0;
  file_packet::PictureDownload request;
  request.info = {picture_sender, receiver_id(), guid()};
  return server_.SendRequest(request, &file_packet::WritePictureDownload, nullptr, guid()) ? 1 : 0;
}

int RecvFileObj::RefuseRecv(bool failed) {
  if (status() == kStatusRedirected) return 1;
  set_status(kStatusFailed);
  if (parent() != nullptr) parent()->Fail();
  SendNote(receiver_id(), sender_id(), guid(), failed ? kNoteReceiverFailed : kNoteReceiverRefused);
  PostRelease(true);
  return 1;
}

int RecvFileObj::StopRecv() {
  if (status() == kStatusComplete) return 1;
  set_status(kStatusFailed);
  if (!Spawn([this] {
        NotifyParent(kNoticeParentOnly);
        SendControl(file_packet::kControlReceiverStopped);
        EndRecv(true);
      })) {
    LOG(LS_ERROR) << "file: create thread fail, guid " << guid();
    return 0;
  }
  return 1;
}

int RecvFileObj::DownloadNextStop() {
  if (status() == kStatusComplete || status() == kStatusFailed) return 1;
  SendControl(file_packet::kControlSkipFile);
  set_status(kStatusFailed);
  EndRecv(true);
  return 1;
}

void RecvFileObj::OnRedirect() {
  LOG(LS_INFO) << "file: r,sender redirect, status=4," << guid() << ",trylan=" << trylan();
  set_status(kStatusRedirected);
  PostNotice(kNoticeRedirected);
  EndRecv(true);
}

int RecvFileObj::OnSenderCancelled(std::uint32_t note_type) {
  if (status() == kStatusComplete) return 0;
  if (!Fail()) return 0;
  const int code = note_type == kNoteSenderCancelled ? kNoticeSenderCancelled : kNoticeCancelledOrFailed;
  EndRecv(true);
  NotifyParent(code);
  PostNotice(code);
  return 1;
}

bool RecvFileObj::FileOpen() {
  std::scoped_lock guard(file_mutex_);
  return file_.valid();
}
