// The one object of file transfer: it owns every running transfer by its guid, routes
// the offers and notes that come from peers and through the IM engine, chooses each
// send's road from the acceptance note, hands the transfers' events to the UI thread
// through its hidden window, frees finished transfers on a thread of its own, asks for
// the offline-file list and keeps the peer-to-peer session manager of the logged-in user.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "file/RecvFileObj.h"
#include "file/SendFileObj.h"
#include "file/TransferReaper.h"
#include "file/file_servers.h"
#include "file/transfer_records.h"
#include "platform/window_message.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/net/SocketAddress.h"

class FileRecordLibrary;
class OimLinkRoad;
class OimThread;
class OvServer2;
class PeerSessions;

// What the manager's events carry ("onlineFileCome" and the offline events).
struct FileComeRecord {
  std::uint64_t sender_id = 0;
  std::string guid;
  std::string name;  // UTF-8
  std::uint64_t size = 0;
  std::uint64_t time_s = 0;
  std::uint32_t is_folder = 0;
  std::uint32_t file_count = 0;
};

// One event on its way to the UI thread.
struct FileEvent {
  std::uint32_t id = 0;               // the window message that carries it
  std::string name;                   // "connect", "progress", "complete", "onlineFileCome", ...
  std::shared_ptr<TFileMsg> transfer;  // null for the manager's own events
  TransferProgress progress;
  int code = 0;                       // "complete": the notice; "offlineFileNote": 1
  FileComeRecord come;
  std::uint32_t command = 0;           // "OnTransferPeerOffline": the notice's command id
  std::uint64_t notice_id = 0;         //   and its 64-bit id
  std::string guid;                    // a picture look-up's
};

struct FileManagerConfig {
  FileServerEndpoints servers;
  talk_base::SocketAddress rendezvous;  // the peer-address server (directory entry 21)
  std::uint32_t local_ipv4 = 0;         // host order; 0: the machine's first address
  std::function<std::uint32_t()> first_local_ipv4;  // that look-up; none: the platform's
  OimLinkRoad* link = nullptr;          // the road to the IM engine; outlives the manager
  std::function<bool(std::uint64_t)> is_blacklisted;  // none: nobody is
  std::uint64_t user_id = 0;            // set at login otherwise
  std::uint32_t watchdog_ms = 20000;
  std::uint32_t folder_clear_delay_ms = 5000;
  std::uint32_t stop_wait_ms = 10000;  // the end's wait for the transfers' threads, in steady-clock time
  std::shared_ptr<TransferClock> clock;  // none: the real one
  // The user's file and picture records; none: the process's. Outlives the manager and
  // every transfer it makes.
  FileRecordLibrary* records = nullptr;
};

// Lives on the thread that makes it (the UI thread in the program), which runs its
// window, its listeners and its destruction. Offers and notes arrive on the session
// manager's and the IM engine's threads, releases on its own thread; the maps are under
// the receive and send locks (never both at once).
class FileManager : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  using Listener = std::function<void(const FileEvent&)>;

  explicit FileManager(FileManagerConfig config);
  virtual ~FileManager();
  FileManager(const FileManager&) = delete;
  FileManager& operator=(const FileManager&) = delete;

  // The program's manager, made by the program's wiring on the UI thread; null before.
  static FileManager* Instance();
  static void SetInstance(FileManager* manager);

  // The session manager for this user (a reconnect of the same user keeps it) and the
  // window's title. Any thread but the session thread.
  void CreateSessionManager(std::uint64_t user_id);
  // Log-out: the session manager ends and every transfer stops.
  void EndSessionManager();
  // The session manager is registered with the peer-address server.
  bool PeerSessionsReady() const;
  void SetUserId(std::uint64_t user_id);
  std::uint64_t user_id() const;
  bool IsEngineStateOpen() const;
  // The records this manager and its transfers keep, and the scripts read.
  FileRecordLibrary& records() const;
  // Connects the link's offer, notice and picture-note signals (before the link starts).
  void ConnectLink(OimThread& link);

  // folder: the receive of the folder this is an item of; prepare sets what else the
  // object needs before it is in the map (and so reachable from other threads).
  std::shared_ptr<RecvFileObj> MakeRecvObj(const std::string& guid, const std::string& name, std::uint64_t size,
                                           std::uint64_t sender_id, int mode, bool blacklisted,
                                           const std::shared_ptr<RecvFileObj>& folder = nullptr,
                                           const std::function<void(RecvFileObj&)>& prepare = nullptr);
  std::shared_ptr<SendFileObj> MakeSendObj(std::uint64_t receiver_id, const std::string& guid, const std::string& path,
                                           std::uint64_t size, bool offline);
  std::shared_ptr<RecvFileObj> FindRunningRecv(const std::string& guid) const;
  std::shared_ptr<RecvFileObj> FindRecv(const std::string& guid) const;
  std::shared_ptr<SendFileObj> FindRunningSend(const std::string& guid) const;
  int IsFileBeingSent(const std::string& path, std::uint64_t receiver_id) const;
  int IsTransferring() const;
  std::size_t TransferCount() const;

  // Chat pictures: an upload to the picture server, and a download into the user's
  // "Images" folder; the result comes to the callback on a transfer thread.
  int SendPicture(const std::string& guid, const std::string& path, std::uint64_t receiver_id, std::uint32_t kind,
                  SendFileObj::PictureSent done);
  int DownloadPicture(const std::string& guid, std::uint64_t picture_sender, RecvFileObj::PictureResult done);
  int QueryImagePath(const std::string& guid, std::string* path);
  // Asks for a picture's local path on the window's thread; SignalPictureFound answers.
  bool PostPictureLookup(const std::string& guid);
  sigslot::signal2<const std::string&, const std::string&> SignalPictureFound;

  // The offline list from this index; 1 when the request went out.
  int RequestOfflineList(std::uint32_t start_index);
  std::uint64_t last_offline_list_time() const;

  // Offers and notes, from a peer (its datagram's address) or from the IM engine (none).
  void OnOfferFromServer(const FILE_SEND_FILE_REQ& offer, std::optional<talk_base::SocketAddress> from);
  void OnTransferNote(const TransferNote& note, std::optional<talk_base::SocketAddress> from);
  // The IM engine's notice 2010020 (u32 command, u32 result, u64 id, u32 sub-type).
  void OnFileNotice(std::span<const std::uint8_t> notice);

  // Listeners of the manager's events, on the window's thread.
  void AttachListener(const std::string& event, Listener listener);
  void ClearListeners();
  // Every transfer event ("connect", "progress", "complete", "checkfiles") also reaches
  // this sink, on the window's thread, with its data.
  void SetTransferEventSink(Listener sink);

  platform::WindowId window() const { return window_; }

 private:
  class Events;
  struct Release {
    std::shared_ptr<TFileMsg> transfer;
    bool refused = false;
  };

  TransferContext Context() const;
  std::intptr_t WindowProcedure(const platform::WindowMessage& msg);
  void Post(std::uint32_t id, std::unique_ptr<FileEvent> event);
  std::unique_ptr<FileEvent> TakePending();
  void Fire(const FileEvent& event);
  void ReleaseLoop();
  void Released(const std::shared_ptr<TFileMsg>& transfer);
  void ClearSendFolder(const std::string& folder_guid);
  void ClearRecvFolder(const std::string& folder_guid);
  void OnLinkOffer(std::span<const std::uint8_t> offer, int value);
  void OnLinkPictureNote(std::uint64_t sender, std::string guid, int type);
  void OnOfflineList(std::span<const std::uint8_t> message);
  std::shared_ptr<SendFileObj> NewSendObj(std::uint64_t receiver_id, const std::string& guid, const std::string& path,
                                          std::uint64_t size);
  FileComeRecord ComeRecord(const FILE_SEND_FILE_REQ& offer) const;
  // Answers the offer with the receiver's refusal note, to where it came from.
  void RefuseOffer(const FILE_SEND_FILE_REQ& offer, const std::optional<talk_base::SocketAddress>& from);
  bool Blacklisted(std::uint64_t id) const;
  // Fails and shuts every transfer; with wait, until every transfer this manager made is
  // destroyed and no thread of one runs (at most stop_wait_ms, then it logs and goes on).
  void StopAll(bool wait);

  FileManagerConfig config_;
  std::shared_ptr<TransferClock> clock_;
  std::shared_ptr<Events> events_;
  std::shared_ptr<TransferReaper> reaper_ = std::make_shared<TransferReaper>();
  platform::WindowId window_ = platform::kNoWindow;
  std::unique_ptr<PeerSessions> sessions_;
  std::mutex pending_mutex_;  // guards window_ once made, and the events waiting for it
  std::deque<std::unique_ptr<FileEvent>> pending_;

  mutable std::mutex user_mutex_;
  std::uint64_t user_id_ = 0;
  std::uint64_t last_list_time_s_ = 0;

  mutable std::recursive_mutex recv_lock_;  // the receive map; never held with send_lock_
  std::map<std::string, std::shared_ptr<RecvFileObj>> recv_map_;
  mutable std::recursive_mutex send_lock_;  // the send map
  std::map<std::string, std::shared_ptr<SendFileObj>> send_map_;

  std::mutex listeners_mutex_;  // the window's thread fires; attaching may come from it too
  std::map<std::string, Listener> listeners_;
  Listener transfer_sink_;

  std::mutex list_mutex_;
  std::unique_ptr<OvServer2> list_connection_;

  std::mutex release_mutex_;
  std::condition_variable release_changed_;
  std::deque<Release> releases_;
  bool release_quit_ = false;
  std::thread release_thread_;  // under release_mutex_: made by the first release
  std::vector<std::thread> cleanup_threads_;  // folder clean-ups; joined at the end
};
