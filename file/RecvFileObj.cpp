// The receive object's life and what its owner asks of it: starting an online, offline or
// picture receive, refusing, stopping and skipping, the sender's redirect and cancel, and
// the end that frees it.
#include "file/RecvFileObj.h"

#include <array>

#include "file/OvServer2.h"
#include "file/RecvFileObjShared.h"
#include "file/file_packet.h"
#include "file/wire_names.h"
#include "platform/files.h"
#include "platform/relative_path.h"
#include "talk_base/base/logging.h"

namespace {

// How long the release thread spawned by EndRecv sleeps, on the object's clock, before it posts
// the release.
constexpr std::uint32_t kReleaseDelayMs = 1000;

}  // namespace

RecvFileObj::RecvFileObj(TransferContext context, FileServerEndpoints servers)
    : TFileMsg(false, std::move(context)), servers_(std::move(servers)) {}

// Shutdown comes before the join so that threads waiting on the watchdog, the listener, the LAN
// peer or the server connection are woken and can end.
RecvFileObj::~RecvFileObj() {
  Shutdown();
  threads_.JoinAll();
}

void RecvFileObj::Shutdown() {
  // With ended_ already set, a later EndRecv's exchange returns true and spawns no delayed
  // release.
  ended_.store(true);
  {
    std::scoped_lock guard(watchdog_mutex_);
    watchdog_ended_ = true;
  }
  watchdog_changed_.notify_all();
  ShutListener();
  CloseLan();
  server_.Close();
}

// Undoes the shut flags that Shutdown and EndRecv set, so that a redirected receive can listen,
// run its watchdog and end once more. The watchdog is left unarmed for StartRecvFile to arm. Data
// pending from the earlier run is dropped.
void RecvFileObj::ResetForReuse() {
  ended_.store(false);
  DropPending();
  {
    std::scoped_lock guard(listener_mutex_);
    listener_shut_ = false;
  }
  {
    std::scoped_lock guard(lan_mutex_);
    lan_closing_.store(false);
  }
  std::scoped_lock guard(watchdog_mutex_);
  watchdog_ended_ = false;
  watchdog_armed_ = false;
}

// On failure offered_name_ keeps whatever it held before.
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

// In online mode a watchdog thread that cannot be spawned returns 0 before any listener or file
// exists.
int RecvFileObj::StartRecvFile(const std::string& chosen, std::string* final_path) {
  if (mode() == kModeOnline) {
    ArmWatchdog();
    if (!Spawn([this] { Watchdog(); })) return 0;
  }
  // Without the session socket's address no listener address would reach the peer from
  // its machine: the relay carries it instead. So too when the listener cannot take that
  // address: on any other the peer could not reach it, and the acceptance note names none.
  if (lan_bind_ipv4_ == 0) set_islan(false);
  // The LAN road needs both addresses. With lan_bind_ipv4_ 0, islan is cleared. With
  // lan_peer_ipv4_ 0, lan is false even though islan stays set, and the relay is requested.
  if (islan() && lan_peer_ipv4_ != 0 && !OpenListener()) set_islan(false);
  const bool lan = islan() && lan_peer_ipv4_ != 0;
  if (lan && listener_opened_hook_) listener_opened_hook_();
  if (lan && !StartListener()) return 0;
  std::string target = chosen;
  // For example, "/home/u/" with offered name "a.txt" becomes "/home/u/a.txt".
  if (!target.empty() && target.back() == '/') target += offered_name_;
  // A folder sends its acceptance only after its folders exist and its watcher runs, and it
  // returns before any relay request.
  if (is_folder()) {
    const std::string root = platform::WithoutTrailingSlash(target);
    set_folder_root(root);
    set_path(root);
    if (!recv_file::MakeFolders(root).ok() || !StartFolderWatcher()) {
      set_status(kStatusFailed);
      PostNotice(kNoticeReceiverWatcherThread);
      return 0;
    }
    if (final_path != nullptr) *final_path = root;
    SendNote(receiver_id(), sender_id(), guid(), kNoteAccepted);
    return 1;
  }
  // keep_existing is true, so a file already under the final name stays and the new one takes the
  // next "[n]" name.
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

// Only a call that Fail accepts goes on. The sender hears first, then the partial file is removed,
// then the parent and the UI are told.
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
  ShutListener();
  {
    // The reader thread writes the file under this mutex, so the close waits for any write under
    // way.
    std::scoped_lock guard(file_mutex_);
    (void)file_.Close();
  }
  set_offset(0);
  if (remove) {
    // The root of a whole folder is cleaned up by its owner through the guid. Items and plain
    // files remove their own partial path if it exists.
    if (is_folder() && !folder_member()) {
      LOG(LS_INFO) << "file: r, clear map for folder-files, trylan=" << trylan() << "islan=" << islan();
      if (folder_cleanup_) folder_cleanup_(guid());
    } else {
      const std::string partial = path();
      const bool removed = !partial.empty() && recv_file::Exists(partial) && platform::RemoveFile(partial).ok();
      LOG(LS_INFO) << "file: recver id= " << receiver_id() << (removed ? ", delete file succ" : ", delete file failed");
    }
  }
  // The steps above run on every call, but the release is spawned once. A second EndRecv, or one
  // after Shutdown, returns here.
  if (ended_.exchange(true)) return;
  if (status() == kStatusRedirected) return;  // paused: the offline upload takes it on
  // The spawned thread holds the object, so it lives through the delay.
  Spawn([this] {
    clock().SleepMs(kReleaseDelayMs);
    PostRelease(false);
  });
}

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
  // With no path, kDeleteOffline tells the server to drop the file instead of sending it from
  // offset 0.
  request.start_offset = with_path ? 0 : file_packet::kDeleteOffline;
  std::array<std::uint8_t, file_packet::kBufferSize> out{};
  std::size_t length = 0;
  if (const int rc = file_packet::WriteOfflineDownload(request, out, &length); rc != 0) {
    LOG(LS_ERROR) << "file: package download offline file fail, ret = " << rc;
    return 0;
  }
  const bool sent = server_.SendAll(std::span(out.data(), length)) == 1;
  // A deletion needs no reply: the receive completes and ends without removing anything.
  if (!with_path) {
    set_status(kStatusComplete);
    EndRecv(false);
    server_.Close();
  }
  return sent ? 1 : 0;
}

int RecvFileObj::DeleteOfflineFile() {
  LOG(LS_INFO) << "file: delete offline guid " << guid();
  return DownloadOffline(std::string(), false, nullptr);
}

// The request's first id is picture_sender, not sender_id().
int RecvFileObj::DownloadPicture(std::uint64_t picture_sender) {
  if (!ConnectServer(servers_.picture)) return 0;
  file_packet::PictureDownload request;
  request.info = {picture_sender, receiver_id(), guid()};
  return server_.SendRequest(request, &file_packet::WritePictureDownload, nullptr, guid()) ? 1 : 0;
}

// A redirected receive answers 1 and sends nothing. Otherwise the release is posted at once,
// without EndRecv.
int RecvFileObj::RefuseRecv(bool failed) {
  if (status() == kStatusRedirected) return 1;
  set_status(kStatusFailed);
  if (parent() != nullptr) parent()->Fail();
  SendNote(receiver_id(), sender_id(), guid(), failed ? kNoteReceiverFailed : kNoteReceiverRefused);
  PostRelease(true);
  return 1;
}

// The status turns failed on the caller's thread. Telling the parent, the control message and the
// end run on a spawned thread, so 0 means only that the spawn failed.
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

// The skip goes out before the status changes, and all of this runs on the caller's thread.
int RecvFileObj::DownloadNextStop() {
  if (status() == kStatusComplete || status() == kStatusFailed) return 1;
  SendControl(file_packet::kControlSkipFile);
  set_status(kStatusFailed);
  EndRecv(true);
  return 1;
}

void RecvFileObj::OnRedirect() {
  LOG(LS_INFO) << "file: r,sender redirect, status=4," << guid() << ",trylan=" << trylan();
  // The status is set before EndRecv, so EndRecv spawns no release and the object stays for
  // ResetForReuse.
  set_status(kStatusRedirected);
  PostNotice(kNoticeRedirected);
  EndRecv(true);
}

int RecvFileObj::OnSenderCancelled(std::uint32_t note_type) {
  if (status() == kStatusComplete) return 0;
  if (!Fail()) return 0;
  // Only kNoteSenderCancelled gives the cancelled notice. Any other type gives
  // kNoticeCancelledOrFailed.
  const int code = note_type == kNoteSenderCancelled ? kNoticeSenderCancelled : kNoticeCancelledOrFailed;
  EndRecv(true);
  NotifyParent(code);
  PostNotice(code);
  return 1;
}
