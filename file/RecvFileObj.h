// One incoming transfer: a file or folder offered by an online peer (over the LAN or
// through the relay), one item of a folder, an offline file downloaded from the
// offline-file server, or a chat picture from the picture server. The file is written
// under its name with ".ov!" appended and takes its own name once the last byte is in.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file/TFileMsg.h"
#include "file/TransferServerLink.h"
#include "file/WorkerThreads.h"
#include "file/file_servers.h"
#include "platform/BlockingTcpSocket.h"
#include "platform/file_handle.h"

// Owned like a send object: the file manager's receive map and its own threads.
class RecvFileObj : public TFileMsg {
 public:
  // (guid, path): the picture's local path, empty when it failed.
  using PictureResult = std::function<void(const std::string&, const std::string&)>;
  // Saves a received picture's path; non-zero when stored.
  using PictureSaver = std::function<int(const std::string&, const std::string&)>;

  RecvFileObj(TransferContext context, FileServerEndpoints servers);
  ~RecvFileObj() override;

  // Set before the receive starts. Every name a peer or server offers passes here: a
  // plain file name, or for an item of a folder (folder member set first) its path inside
  // the folder. False, and nothing taken, for a name that could lead anywhere else.
  bool SetOfferedName(std::string_view name);
  const std::string& offered_name() const { return offered_name_; }
  // The address the offer's datagram came from: only it may connect to the listener.
  void SetLanPeer(std::uint32_t ipv4_host_order) { lan_peer_ipv4_ = ipv4_host_order; }
  // The address the listener binds to and the acceptance note names: the one the
  // peer-to-peer session socket has. 0: unknown, and the receive takes the relay.
  void SetLanBindAddress(std::uint32_t ipv4_host_order) { lan_bind_ipv4_ = ipv4_host_order; }
  void SetWatchdogMs(std::uint32_t ms) { watchdog_ms_ = ms; }
  void SetPictureHooks(PictureResult result, PictureSaver saver) {
    picture_result_ = std::move(result);
    picture_saver_ = std::move(saver);
  }
  void SetFolderCleanup(std::function<void(const std::string&)> cleanup) { folder_cleanup_ = std::move(cleanup); }
  // Tests: runs on the starting thread once the LAN listener is open, before its accept
  // thread starts.
  void SetListenerOpenedHook(std::function<void()> hook) { listener_opened_hook_ = std::move(hook); }

  // Online: path is the file's full path, or the folder's root for a folder; a path
  // ending in '/' takes the offered name. The final path goes to *final_path. 1 or 0.
  int StartRecvFile(const std::string& path, std::string* final_path);
  // Offline download to path (rename flag: keep what exists); no path deletes the file
  // on the server.
  int DownloadOffline(const std::string& path, bool rename, std::string* final_path);
  int DeleteOfflineFile();
  // Asks the picture server for the picture; picture_sender is the first id of the
  // request.
  int DownloadPicture(std::uint64_t picture_sender);
  int RefuseRecv(bool failed);
  int StopRecv();
  int DownloadNextStop();
  void OnRedirect();
  // The sender cancelled (note type 1 or 8); 0 when there is nothing to cancel.
  int OnSenderCancelled(std::uint32_t note_type);
  // Ends every thread's wait (the owner releases the object).
  void Shutdown();
  // A redirected receive taken up again for a new offer of its guid.
  void ResetForReuse();
  // Data and control messages from the server connection or the LAN peer.
  void OnPacket(std::uint32_t id, std::span<const std::uint8_t> message);

 protected:
  void OnFolderBytesArrived() override;
  void OnFolderStored() override;

 private:
  std::shared_ptr<RecvFileObj> Self() { return std::static_pointer_cast<RecvFileObj>(shared_from_this()); }
  bool Spawn(std::function<void()> body) { return threads_.Spawn(Self(), std::move(body)); }
  // Binds the listener to the session socket's address and names it as the LAN address;
  // false, with the listener closed and no address named, when that cannot be done.
  bool OpenListener();
  // The accept thread on the open listener: false, and none, when the listener was shut
  // meanwhile.
  bool StartListener();
  // Ends the listener's use, in whatever state it is: an accept under way wakes, one yet
  // to come fails, and no listener opens until the receive is reused.
  void ShutListener();
  void AcceptAndRead();
  bool ConnectServer(const FileServerEndpoint& where);
  int RequestRelay();
  // Makes the ".ov!" file for the path; keep_existing: a file already under the final
  // name stays and the new one takes the next "[n]" name.
  bool CreateReceivingFile(const std::string& final_path, bool keep_existing);
  // message_stays: the caller keeps the message's bytes unchanged until it calls
  // WritePending, so data is written from where it lies.
  void TakePacket(std::uint32_t id, std::span<const std::uint8_t> message, bool message_stays);
  bool OnFolderItem(std::span<const std::uint8_t> message);
  bool WriteData(std::span<const std::uint8_t> bytes, std::uint32_t sequence, bool last, bool bytes_stay);
  // Writes the data taken in and not yet written; false after a failed write (reported).
  bool WritePending();
  void DropPending();
  // The least the LAN reader waits for: what the current file still needs at the least,
  // less what is in the reader's buffer already; 1 between files.
  std::size_t LanLowWater(std::size_t buffered);
  bool FinishFile();
  bool RenameIntoPlace(std::string* final_path);
  void FailWith(int notice, bool tell_sender);
  void EndRecv(bool remove);
  // Tells the LAN peer that the file or folder is stored: this side ends in order.
  void EndLanInOrder();
  // Lets go of the LAN peer: a reset unless EndLanInOrder came first. Its reader is
  // woken and closes it on the way out.
  void CloseLan();
  void SendControl(std::uint8_t code);
  void ArmWatchdog();
  void DisarmWatchdog();
  void Watchdog();
  void OnConnectionLost();
  std::string FinalPath() const;
  bool FileOpen();

  const FileServerEndpoints servers_;
  std::string offered_name_;  // checked: a plain name, or a path inside the folder
  std::uint32_t lan_peer_ipv4_ = 0;
  std::uint32_t lan_bind_ipv4_ = 0;
  std::uint32_t watchdog_ms_ = 20000;
  PictureResult picture_result_;
  PictureSaver picture_saver_;
  std::function<void(const std::string&)> folder_cleanup_;
  std::function<void()> listener_opened_hook_;

  TransferServerLink server_;
  std::mutex listener_mutex_;  // the listener's making, its accept thread's start and its shutdown
  platform::BlockingTcpSocket listener_;  // made and shut under listener_mutex_; the accept thread waits on it
  bool listener_shut_ = false;  // under listener_mutex_
  // The accepted peer. Until the file or folder is stored its close resets the
  // connection, so the sender takes no other end of the receive for success.
  platform::BlockingTcpSocket lan_;
  std::mutex lan_mutex_;  // what follows, one writer on lan_, and its close
  std::atomic<bool> lan_open_{false};  // accepted and not yet let go of
  bool lan_reading_ = false;  // the reader thread is in lan_: it closes it when it leaves
  std::atomic<bool> lan_closing_{false};  // the receive has let go of its peer

  std::mutex file_mutex_;       // the open file: the reader thread writes, a stop closes
  platform::FileHandle file_;
  std::uint32_t last_progress_ms_ = 0;
  std::uint64_t last_progress_offset_ = 0;
  // Data not yet written, from pending_at_ on (the reader's): copied in, or where the LAN
  // reader's buffer holds it until WritePending.
  std::vector<std::uint8_t> pending_;
  std::vector<std::span<const std::uint8_t>> pending_parts_;
  std::size_t pending_size_ = 0;
  std::uint64_t pending_at_ = 0;

  std::mutex watchdog_mutex_;
  std::condition_variable watchdog_changed_;
  bool watchdog_armed_ = false;
  bool watchdog_ended_ = false;
  std::uint32_t watchdog_deadline_ms_ = 0;
  std::atomic<bool> ended_{false};

  WorkerThreads threads_;  // last: joined before the members they use go
};
