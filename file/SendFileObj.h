// One outgoing transfer: a file or folder offered to an online peer and sent over the
// LAN or through the relay, a file uploaded to the offline-file server, or a chat picture
// uploaded to the picture server. All network work runs on threads of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <span>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file/TFileMsg.h"
#include "file/TransferServerLink.h"
#include "file/WorkerThreads.h"
#include "file/file_servers.h"
#include "platform/BlockingTcpSocket.h"

// Owned by the file manager's send map and, while they run, by its own threads (each
// holds it). The last holder frees it; a thread of its own that does so is let go.
class SendFileObj : public TFileMsg {
 public:
  struct FolderItem {
    std::string relative_path;  // '/' separated, below the folder root
    std::uint64_t size = 0;
  };
  // (guid, picture kind, receiver id, result 1): the server has the whole picture.
  using PictureSent = std::function<void(const std::string&, int, std::uint64_t, int)>;

  SendFileObj(TransferContext context, FileServerEndpoints servers);
  ~SendFileObj() override;

  int SendOnlineFile();
  // The peer accepted: over the LAN when it gave an address, else through the relay.
  int StartSend();
  int SendOfflineFile();
  int SendPicture(std::uint32_t kind, std::uint64_t receiver_id);
  int CancelSend(bool from_ui);
  int StopSend();
  int OnPeerStopped(std::uint32_t note_type);
  // The file manager turns a waiting online offer into an offline upload.
  void TurnOffline();
  // The address the LAN road connects from: the one the peer-to-peer session socket has,
  // where the offer came from (host order; 0: unknown, any will do).
  void SetLanBindAddress(std::uint32_t ipv4_host_order) { lan_bind_ipv4_ = ipv4_host_order; }
  // True once, for the first accepting note.
  bool MarkAccepted() { return !accepted_.exchange(true); }
  // Ends every thread's wait: sockets are shut down, a LAN connect under way with them
  // (the owner releases the object).
  void Shutdown();
  void SetPictureSent(PictureSent callback) { picture_sent_ = std::move(callback); }
  // The folder clean-up of the file manager; called with the folder's guid.
  void SetFolderCleanup(std::function<void(const std::string&)> cleanup) { folder_cleanup_ = std::move(cleanup); }
  // Makes a child transfer for one item of a folder sent by relay (the file manager's).
  using ChildMaker = std::function<std::shared_ptr<SendFileObj>(const std::string& path, std::uint64_t size)>;
  void SetChildMaker(ChildMaker maker) { child_maker_ = std::move(maker); }

  // The folder's walk: false when an item cannot be read (status 3, notice 12).
  bool WalkFolder(const std::string& folder);
  const std::vector<FolderItem>& folder_items() const { return items_; }

  // Whole messages on the data socket; 1 when all bytes went out.
  int SendOnDataSocket(std::span<const std::uint8_t> bytes);

 private:
  std::shared_ptr<SendFileObj> Self() { return std::static_pointer_cast<SendFileObj>(shared_from_this()); }
  bool Spawn(void (SendFileObj::*body)());
  bool Spawn(std::function<void()> body);
  void FolderOfferThread();
  void FolderSendThread();
  void SendFolderByRelay();
  void SendFolderByLan();
  int StartLanFile();
  int StartRelay();
  bool ConnectServer(const FileServerEndpoint& where);
  void OnServerPacket(std::uint32_t id, std::span<const std::uint8_t> message);
  void OnServerConnectionLost();
  bool StartDataThread(std::uint64_t offset);
  void DataThread();
  // Sends from offset() to size(); false when a chunk failed.
  bool SendData();
  void DataFailed();
  void LanReader();
  // After the last byte over the LAN, what the receiver's end of the connection says.
  enum class LanEnd {
    kStored,   // ended in order: it has stored what was sent
    kBroken,   // reset, or ended mid-message: it has not
    kStopped,  // the transfer was stopped or shut down meanwhile
    kNotSeen,  // still open when the wait ran out
  };
  // Ends this side of the connection in order and waits for the receiver's end.
  LanEnd AwaitLanEnd();
  // The last byte is out: the send is reported as the road confirms it. False when the
  // receiver did not take it (a network error).
  bool EndSend(std::uint64_t file_size, bool lan_file);
  void StopThread();
  void Release(const char* why);
  bool ConnectLan();
  bool PeerHasFolder() const override { return !islan() || lan_folder_done_.load(); }

  const FileServerEndpoints servers_;
  TransferServerLink server_;  // the relay, offline or picture connection; owner's threads
  std::uint32_t lan_bind_ipv4_ = 0;
  // The LAN road's connection. Made and connected on the data or folder-send thread; its
  // descriptor changes only under lan_mutex_, so Shutdown may shut it from any thread.
  platform::BlockingTcpSocket lan_;
  std::mutex lan_mutex_;
  bool lan_ended_ = false;             // under lan_mutex_: shut down; no connect starts
  std::mutex lan_send_mutex_;          // one whole message at a time on lan_
  std::atomic<bool> lan_open_{false};  // connected and not shut down
  // How the LAN reader saw the connection end: the receiver's in-order end or reset, or
  // this side's own shutdown.
  enum class PeerEnd { kOpen, kInOrder, kBroken, kShut };
  std::mutex peer_end_mutex_;
  std::condition_variable peer_end_changed_;
  PeerEnd peer_end_ = PeerEnd::kOpen;  // under peer_end_mutex_
  std::atomic<bool> lan_folder_done_{false};  // the LAN folder's wait for its receiver is over
  std::atomic<bool> connect_lan_{false};  // the LAN file road connects once the file is open
  std::atomic<bool> accepted_{false};
  std::atomic<bool> turned_offline_{false};
  std::atomic<bool> data_ended_{false};
  std::mutex data_end_mutex_;
  std::condition_variable data_end_;
  std::uint32_t picture_kind_ = 1;
  std::uint32_t sequence_ = 0;  // chunk counter, not on the wire
  std::uint32_t last_progress_ms_ = 0;
  std::uint64_t last_progress_offset_ = 0;
  std::vector<FolderItem> items_;
  std::uint32_t walk_progress_seen_ = 0;
  PictureSent picture_sent_;
  std::function<void(const std::string&)> folder_cleanup_;
  ChildMaker child_maker_;
  WorkerThreads threads_;  // last: joined before the members they use go
};
