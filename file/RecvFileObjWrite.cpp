// What a receive writes: the sender's data, folder items and control codes taken in, the
// receiving ".ov!" file made, written in runs, finished and renamed into place.
#include "file/RecvFileObj.h"

#include "file/RecvFileObjShared.h"
#include "file/file_packet.h"
#include "file/tarnbookDB.h"
#include "file/wire_names.h"
#include "platform/error_numbers.h"
#include "platform/files.h"
#include "talk_base/base/logging.h"

namespace {

constexpr char kPartialSuffix[] = ".ov!";
constexpr std::uint32_t kProgressMs = 1000;
constexpr int kRenameAttempts = 50;
constexpr int kMaxNameNumber = 10000;
constexpr std::size_t kWriteBatchBytes = 1 << 16;
constexpr std::size_t kLanLowWaterBytes = 1 << 19;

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

std::string RecvFileObj::FinalPath() const {
  std::string p = path();
  const std::size_t n = sizeof(kPartialSuffix) - 1;
  if (p.size() > n && p.compare(p.size() - n, n, kPartialSuffix) == 0) p.resize(p.size() - n);
  return p;
}

bool RecvFileObj::CreateReceivingFile(const std::string& final_path, bool keep_existing) {
  const std::string suffix = mode() == kModePicture ? "" : kPartialSuffix;
  const auto parts = SplitExtension(final_path);
  for (int n = 0; n < kMaxNameNumber; ++n) {
    const std::string name = Numbered(parts, n);
    const std::string receiving = name + suffix;
    if ((keep_existing && recv_file::Exists(name)) || recv_file::Exists(receiving)) continue;
    platform::Status created = platform::CreateNewFile(receiving, 0644);
    // ENOENT reads as file-not-found here: either way a folder on the way is missing.
    if (created.code() == platform::kErrorPathNotFound || created.code() == platform::kErrorFileNotFound) {
      const std::size_t cut = receiving.find_last_of('/');
      platform::Status made = recv_file::MakeFolders(cut == std::string::npos ? std::string() : receiving.substr(0, cut));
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

void RecvFileObj::OnPacket(std::uint32_t id, std::span<const std::uint8_t> message) { TakePacket(id, message, false); }

void RecvFileObj::TakePacket(std::uint32_t id, std::span<const std::uint8_t> message, bool message_stays) {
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
    WriteData(bytes, data.sequence, data.last != 0, message_stays);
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
  DropPending();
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

bool RecvFileObj::WriteData(std::span<const std::uint8_t> bytes, std::uint32_t sequence, bool last, bool bytes_stay) {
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
        records().GetUserPath(receiver_id()) + "/Images/" + guid() + file_packet::PictureExtensionOf(sequence);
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
  // One run is either copied or in place, never both.
  if ((bytes_stay ? !pending_.empty() : !pending_parts_.empty()) && !WritePending()) return false;
  if (pending_size_ == 0) pending_at_ = at;
  if (bytes_stay) {
    pending_parts_.push_back(bytes);
  } else {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  }
  pending_size_ += bytes.size();
  if ((pending_size_ >= kWriteBatchBytes || last || report_due || mode() == kModePicture) && !WritePending()) return false;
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

bool RecvFileObj::WritePending() {
  if (pending_size_ == 0) return true;
  if (status() == kStatusFailed) {
    DropPending();  // stopped or failed meanwhile: its file is gone or going, and the data with it
    return false;
  }
  platform::Status written;
  {
    std::scoped_lock guard(file_mutex_);
    if (!pending_parts_.empty()) {
      written = file_.WriteAllAtGathered(pending_at_, pending_parts_);
    } else {
      written = file_.WriteAllAt(pending_at_, pending_.data(), pending_.size());
    }
  }
  DropPending();
  if (written.ok()) return true;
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

void RecvFileObj::DropPending() {
  pending_.clear();
  pending_parts_.clear();
  pending_size_ = 0;
}

std::size_t RecvFileObj::LanLowWater(std::size_t buffered) {
  if (!FileOpen()) return 1;
  const std::uint64_t total = size();
  const std::uint64_t at = offset();
  if (at >= total) return 1;
  // Each chunk of at most 4096 bytes comes with its message head.
  const std::uint64_t rest = total - at;
  const std::uint64_t wire = rest + file_packet::kDataHeadSize * ((rest + file_packet::kDataChunk - 1) / file_packet::kDataChunk);
  if (wire <= buffered) return 1;
  return static_cast<std::size_t>(std::min<std::uint64_t>(wire - buffered, kLanLowWaterBytes));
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
    // The item is the user's now: a later failure of the folder removes the item being
    // received, never one already in place.
    set_path(std::string());
    AddFileDone();
    set_offset(0);
    return true;
  }
  if (folder_member() && parent() != nullptr) {
    parent()->AddFileDone();
  } else {
    if (records().SaveFilePathDB(size(), final_path, guid(), sender_id(), clock().NowSeconds(),
                                 mode() == kModeOffline ? kRecordReceivedOffline : kRecordReceivedOnline) == 0) {
      LOG(LS_WARNING) << "file: SaveFilePathDB failed, guid = " << guid();
    }
    EndLanInOrder();  // the file is in place and recorded: the sender may say it is sent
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

bool RecvFileObj::FileOpen() {
  std::scoped_lock guard(file_mutex_);
  return file_.valid();
}
