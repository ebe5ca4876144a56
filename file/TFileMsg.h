// The common part of a sending and a receiving transfer: the two ids, the guid, the path,
// size, offset, status and folder bookkeeping; the offer and the notes it sends its peer,
// in a peer-to-peer datagram first (trylan) and through the IM engine when that fails;
// and its reports to the UI.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "file/TransferEvents.h"
#include "file/TransferReaper.h"
#include "file/transfer_records.h"
#include "talk_base/net/SocketAddress.h"

class FileRecordLibrary;
class OimLinkRoad;
class PeerRoad;

// The time a transfer's threads go by; tests put in one that moves only when slept on.
class TransferClock {
 public:
  virtual ~TransferClock() = default;
  virtual std::uint32_t NowMs() = 0;      // monotonic
  virtual std::uint64_t NowSeconds() = 0;  // since 1970
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// Transfer status.
enum TransferStatus : int {
  kStatusNew = 0,
  kStatusTransferring = 1,
  kStatusComplete = 2,
  kStatusFailed = 3,
  kStatusRedirected = 4,
};

enum TransferMode : int { kModeOnline = 0, kModeOffline = 1, kModePicture = 2 };

// What every transfer reaches; given by the file manager, which outlives its transfers.
struct TransferContext {
  OimLinkRoad* link = nullptr;         // the road to the IM engine; not owned
  std::shared_ptr<PeerRoad> peers;     // the peer-to-peer road; none: the engine only
  std::shared_ptr<TransferEvents> events;
  std::shared_ptr<TransferClock> clock;  // none: the real one
  std::shared_ptr<TransferReaper> reaper;  // none: a thread that frees its transfer is let go
  FileRecordLibrary* records = nullptr;    // none: the process's; outlives the transfers
};

// Held by shared pointers: the file manager's map owns it, and every message, event and
// datagram under way holds it too, so it is freed only when the last of them is done,
// on whichever thread that is. Its identity (ids, guid, mode) is set before it is shared;
// status, offset, flags and counters are atomics that every thread of the transfer reads
// and writes; the path and the listener address are under a lock.
class TFileMsg : public std::enable_shared_from_this<TFileMsg> {
 public:
  TFileMsg(bool is_sender, TransferContext context);
  virtual ~TFileMsg();
  TFileMsg(const TFileMsg&) = delete;
  TFileMsg& operator=(const TFileMsg&) = delete;

  // Set up before the object is shared.
  void SetIdentity(std::uint64_t sender_id, std::uint64_t receiver_id, std::string guid);
  void SetParent(std::shared_ptr<TFileMsg> parent) { parent_ = std::move(parent); }
  void SetMode(int mode) { mode_.store(mode); }

  // Sends the offer of this kind; 0 when the IM engine is not open, else 1.
  int SendFileInfo(std::uint32_t kind);
  // Sends a note to the note's receiver; 0 when the IM engine is not open.
  int SendNote(std::uint64_t sender_id, std::uint64_t receiver_id, const std::string& guid, std::uint32_t type);

  void PostConnect(std::uint32_t word);
  void PostProgress(std::uint64_t offset, double speed, std::uint32_t count);
  void PostNotice(int code);
  void PostRelease(bool refused);
  // Fails the folder parent (unless it failed already) and, unless the code is 99,
  // posts the code as the parent's notice.
  void NotifyParent(int code);
  // bytes / (elapsed ms / 1000); an elapsed time of 0 counts as 1 ms.
  static double ComputeSpeed(std::uint32_t now_ms, std::uint32_t earlier_ms, std::uint64_t bytes);

  // A packet of the peer-to-peer road that could not go by UDP: the IM engine takes it.
  // The peer road calls it, on its own thread, after forgetting the peer's address.
  void DeliverThroughEngine(std::uint32_t id, std::span<const std::uint8_t> record);
  // The address this transfer's datagrams went to or came from; a note that arrives in a
  // datagram from anywhere else is not this transfer's (a note through the IM engine was
  // vouched for by the server).
  void SetPeerDatagramAddress(const talk_base::SocketAddress& address);
  bool NoteSourceAcceptable(const std::optional<talk_base::SocketAddress>& from) const;

  // The folder watcher: a thread that reports a folder's progress about once a second
  // and its completion once every byte and file is in. False when it cannot start.
  bool StartFolderWatcher();
  std::uint64_t folder_total_size() const { return folder_total_size_.load(); }
  void set_folder_total_size(std::uint64_t size) { folder_total_size_.store(size); }
  void AddLanFolderBytes(std::uint64_t delta) { lan_folder_bytes_.fetch_add(delta); }
  std::uint32_t files_done() const { return files_done_.load(); }
  void AddFileDone() { files_done_.fetch_add(1); }
  // Every byte and every file of a LAN folder has been received.
  bool LanFolderAllIn() const {
    return lan_folder_bytes_.load() == folder_total_size() && files_done() == file_count();
  }
  std::uint32_t files_sending() const { return files_sending_.load(); }
  void AddFileSending() { files_sending_.fetch_add(1); }

  // Listeners by event name; the first of a name is called.
  void AddListener(const std::string& event, std::function<void(const std::string&)> listener);
  bool FireEvent(const std::string& event);

  bool is_sender() const { return is_sender_; }
  std::uint64_t sender_id() const { return sender_id_; }
  std::uint64_t receiver_id() const { return receiver_id_; }
  const std::string& guid() const { return guid_; }
  int status() const { return status_.load(); }
  void set_status(int status) { status_.store(status); }
  // Sets the status to 3 unless it is 3 already: true for the caller that did.
  bool Fail() { return status_.exchange(kStatusFailed) != kStatusFailed; }
  // Complete, unless a stop or failure came first: true when it did not.
  bool CompleteUnlessFailed() {
    int seen = status_.load();
    while (seen != kStatusFailed && !status_.compare_exchange_weak(seen, kStatusComplete)) {
    }
    return seen != kStatusFailed;
  }
  int mode() const { return mode_.load(); }
  bool trylan() const { return trylan_.load(); }
  void set_trylan(bool on) { trylan_.store(on); }
  bool islan() const { return islan_.load(); }
  void set_islan(bool on) { islan_.store(on); }
  bool folder_member() const { return folder_member_.load(); }
  void set_folder_member(bool on) { folder_member_.store(on); }
  bool is_folder() const { return is_folder_.load(); }
  void set_is_folder(bool on) { is_folder_.store(on); }
  std::uint64_t size() const { return size_.load(); }
  void set_size(std::uint64_t size) { size_.store(size); }
  std::uint64_t offset() const { return offset_.load(); }
  void set_offset(std::uint64_t offset) { offset_.store(offset); }
  void AddOffset(std::uint64_t delta) { offset_.fetch_add(delta); }
  std::uint32_t file_count() const { return file_count_.load(); }
  void set_file_count(std::uint32_t count) { file_count_.store(count); }
  std::string path() const;
  void set_path(std::string path);
  std::string folder_root() const;
  void set_folder_root(std::string root);
  talk_base::SocketAddress lan_address() const;
  void set_lan_address(const talk_base::SocketAddress& address);
  const std::shared_ptr<TFileMsg>& parent() const { return parent_; }
  // Joins a thread of this transfer that frees it; null when none does.
  TransferReaper* reaper() const { return presence_.reaper(); }

 protected:
  // A packet the IM engine could not take (no link): the transfer fails with notice 10.
  virtual void OnEngineUnreachable();
  const TransferContext& context() const { return context_; }
  TransferClock& clock() const { return *clock_; }
  // Where this transfer's records and the user's folder are kept.
  FileRecordLibrary& records() const;
  // The watcher saw the first bytes of a folder received by relay: the receiver's
  // watchdog stands down.
  virtual void OnFolderBytesArrived() {}
  // The watcher reports a folder complete only once this holds: every byte and file
  // moved is not yet enough where the peer confirms it has them.
  virtual bool PeerHasFolder() const { return true; }
  // The watcher has recorded the folder as complete; its notice follows.
  virtual void OnFolderStored() {}

 private:
  bool EngineOpen() const;
  bool PostToEngine(std::uint32_t id, std::span<const std::uint8_t> record);
  // The offer's name: for a folder item the path inside the parent's folder, else the
  // file part of the path.
  std::u16string OfferName(std::uint32_t kind) const;
  void Send(std::uint32_t id, std::uint64_t peer_id, std::vector<std::uint8_t> p2p_record,
            std::span<const std::uint8_t> engine_record);
  static void WatchFolder(std::weak_ptr<TFileMsg> weak);
  // One turn of the watcher: false when it is done.
  bool WatchFolderTurn();

  // First, so it goes last: the object counts as alive until its last member is gone.
  TransferReaper::Presence presence_;
  const bool is_sender_;
  const TransferContext context_;
  std::shared_ptr<TransferClock> clock_;  // the context's or the real one
  std::uint64_t sender_id_ = 0;    // set before sharing
  std::uint64_t receiver_id_ = 0;
  std::string guid_;
  std::shared_ptr<TFileMsg> parent_;  // the folder transfer of a folder item

  std::atomic<int> status_{kStatusNew};
  std::atomic<int> mode_{kModeOnline};
  std::atomic<bool> trylan_{true};
  std::atomic<bool> islan_{false};
  std::atomic<bool> folder_member_{false};
  std::atomic<bool> is_folder_{false};
  std::atomic<std::uint64_t> size_{0};
  std::atomic<std::uint64_t> offset_{0};
  std::atomic<std::uint32_t> file_count_{0};
  std::atomic<std::uint64_t> folder_total_size_{0};
  std::atomic<std::uint64_t> lan_folder_bytes_{0};  // what a LAN folder's items moved
  std::atomic<std::uint32_t> files_done_{0};        // files sent or received of a folder
  std::atomic<std::uint32_t> files_sending_{0};
  // The watcher's own, touched by its thread only.
  std::uint32_t last_report_ms_ = 0;
  std::uint64_t last_reported_bytes_ = 0;
  // Holds no strong reference: the watcher takes one per turn, so the last owner may let
  // go at any time; the destructor then joins it (or lets it end, when run on it).
  std::thread watcher_;

  mutable std::mutex mutex_;  // guards what follows
  std::string path_;          // UTF-8, '/' separated
  std::string folder_root_;
  talk_base::SocketAddress lan_address_;           // the receiver's LAN listener
  talk_base::SocketAddress peer_datagram_address_;
  struct Listener {
    std::string event;
    std::function<void(const std::string&)> call;
  };
  std::vector<Listener> listeners_;
};
