// The transfer maps: making, finding and counting the receives and sends by guid, and
// taking them out again as they are released, as their folder ends or as all stop.
#include "file/FileManager.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "file/FileManagerShared.h"
#include "file/PeerRoad.h"
#include "file/PeerSessions.h"
#include "platform/files.h"
#include "platform/random_bytes.h"
#include "talk_base/base/logging.h"

namespace {

// The pause between StopAll's checks of the reaper.
constexpr std::uint32_t kStopAllPollMs = 5;

// A guid of the records' form, made from the kernel's random bytes.
std::string NewGuid() {
  std::array<std::uint8_t, 16> bytes{};
  // When the kernel gives no random bytes, the bytes come from the steady clock's count. Byte i is
  // byte (i % 8) of that count XOR i*37.
  if (!platform::SystemRandomBytes(bytes.data(), bytes.size())) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(now >> ((i % 8) * 8)) ^ static_cast<std::uint8_t>(i * 37);
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string guid;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, giving 8-4-4-4-12 upper-case hex digits in 36
    // characters. For example, byte 0xAB is written "AB".
    if (i == 4 || i == 6 || i == 8 || i == 10) guid += '-';
    guid += kHex[bytes[i] >> 4];
    guid += kHex[bytes[i] & 15];
  }
  return guid;
}

}  // namespace

std::shared_ptr<RecvFileObj> FileManager::MakeRecvObj(const std::string& guid, const std::string& name,
                                                       std::uint64_t size, std::uint64_t sender_id, int mode,
                                                       bool blacklisted, const std::shared_ptr<RecvFileObj>& folder,
                                                       const std::function<void(RecvFileObj&)>& prepare) {
  // An invalid guid gives null before any lock is taken.
  if (!IsTransferGuid(guid)) return nullptr;
  // The road is read before recv_lock_ is taken.
  const std::shared_ptr<PeerRoad> peers = sessions_ != nullptr ? sessions_->road() : nullptr;
  std::scoped_lock guard(recv_lock_);
  auto it = recv_map_.find(guid);
  // A new object is made when the guid is absent. It is also made when the entry has failed, and
  // then it replaces that entry.
  if (it == recv_map_.end() || it->second->status() == kStatusFailed) {
    auto recv = std::make_shared<RecvFileObj>(Context(), config_.servers);
    recv->SetIdentity(sender_id, user_id(), guid);
    if (folder != nullptr) {
      // Another thread may clear this folder's items while the map is open to it: the
      // item is its folder's before it is in the map.
      recv->SetParent(folder);
      recv->set_folder_member(true);
    }
    // When the name is refused, or below when the sender is blacklisted, null is returned and the
    // new object never enters the map.
    if (!recv->SetOfferedName(name)) {
      file_manager::LogNameRefused(guid, sender_id);
      return nullptr;
    }
    recv->set_size(size);
    recv->SetMode(mode);
    recv->SetLanBindAddress(peers != nullptr ? peers->local_ipv4() : 0);
    recv->SetWatchdogMs(config_.watchdog_ms);
    recv->SetFolderCleanup([this](const std::string& folder) { ClearRecvFolder(folder); });
    if (blacklisted) {
      // A blacklisted offer is still answered by refusing it, though the object is then discarded.
      recv->RefuseRecv(false);
      LOG(LS_INFO) << "file:  make new obj stopped for blacklist, guid " << guid;
      return nullptr;
    }
    // prepare runs before the insert. Other threads reach the object only through the map, so they
    // see it fully set.
    if (prepare) prepare(*recv);
    recv_map_[guid] = recv;
    LOG(LS_INFO) << "file: obj is made by new, " << guid;
    return recv;
  }
  const std::shared_ptr<RecvFileObj>& old = it->second;
  // A redirected entry from the same sender, not blacklisted, is reset to new and reused rather
  // than replaced.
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
  // Any other existing entry, such as one still running, gives null and leaves the map as it was.
  LOG(LS_WARNING) << "file:  find guid exists with error status, status= " << old->status() << " guid " << guid;
  return nullptr;
}

std::shared_ptr<SendFileObj> FileManager::NewSendObj(std::uint64_t receiver_id, const std::string& guid,
                                                     const std::string& path, std::uint64_t size) {
  // Builds and wires a send but does not put it in the map; callers do that.
  TransferContext context = Context();
  const std::uint32_t lan_bind_ipv4 = context.peers != nullptr ? context.peers->local_ipv4() : 0;
  auto send = std::make_shared<SendFileObj>(std::move(context), config_.servers);
  send->SetIdentity(user_id(), receiver_id, guid);
  send->SetLanBindAddress(lan_bind_ipv4);
  send->set_path(path);
  send->set_size(size);
  send->SetFolderCleanup([this](const std::string& folder) { ClearSendFolder(folder); });
  // The child maker is stored inside the send. A weak pointer keeps the lambda from holding its
  // own send alive, and once the send is gone the maker returns null.
  std::weak_ptr<SendFileObj> weak = send;
  send->SetChildMaker([this, weak](const std::string& item_path, std::uint64_t item_size) -> std::shared_ptr<SendFileObj> {
    auto parent = weak.lock();
    if (parent == nullptr) return nullptr;
    // Each item gets a fresh guid and, through this recursive call, its own child maker and folder
    // cleanup.
    auto child = NewSendObj(parent->receiver_id(), NewGuid(), item_path, item_size);
    child->SetParent(parent);
    child->set_trylan(false);
    child->set_status(kStatusTransferring);
    child->SetMode(kModeOnline);
    child->set_folder_member(true);
    // Only the child is put into the map here; the parent stays where its caller put it.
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
  // For an existing guid, an offline request turns that same send offline and returns it; the path
  // and size given are then unused.
  if (it != send_map_.end() && offline) {
    it->second->TurnOffline();
    return it->second;
  }
  // Otherwise any existing send under this guid leaves the map, and a new one takes its place.
  if (it != send_map_.end()) send_map_.erase(it);
  auto send = NewSendObj(receiver_id, guid, path, size);
  send_map_[guid] = send;
  return send;
}

std::shared_ptr<RecvFileObj> FileManager::FindRunningRecv(const std::string& guid) const {
  std::scoped_lock guard(recv_lock_);
  auto it = recv_map_.find(guid);
  // Unlike FindRecv below, a failed entry counts as absent.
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
    // Failed, complete and picture sends are skipped, so only a live file or folder send to this
    // receiver counts.
    if (s == kStatusFailed || s == kStatusComplete || send->mode() == kModePicture) continue;
    if (send->receiver_id() == receiver_id && platform::WithoutTrailingSlash(send->path()) == wanted) return 1;
  }
  return 0;
}

int FileManager::IsTransferring() const {
  // New counts as busy as well as transferring. The send map is checked first, and its lock is
  // released before the receive lock is taken.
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
  // Counts entries of every status. The two maps are read one after the other, so the total need
  // not be one moment's state.
  std::size_t n = 0;
  {
    std::scoped_lock guard(send_lock_);
    n += send_map_.size();
  }
  std::scoped_lock guard(recv_lock_);
  return n + recv_map_.size();
}

void FileManager::ReleaseLoop() {
  for (;;) {
    Release next;
    {
      std::unique_lock lock(release_mutex_);
      release_changed_.wait(lock, [this] { return release_quit_ || !releases_.empty(); });
      // The loop ends only on quit with an empty queue, so releases queued before quit are still
      // carried out.
      if (releases_.empty()) return;
      next = std::move(releases_.front());
      releases_.pop_front();
    }
    // Runs outside release_mutex_ so that new releases can queue meanwhile.
    Released(next.transfer);
  }
}

void FileManager::Released(const std::shared_ptr<TFileMsg>& transfer) {
  if (auto send = std::dynamic_pointer_cast<SendFileObj>(transfer)) {
    // The folder is told its item is done before the item shuts.
    if (send->parent() != nullptr) send->parent()->AddFileDone();
    send->Shutdown();
    std::scoped_lock guard(send_lock_);
    auto it = send_map_.find(send->guid());
    // Erases only if the map still holds this very object. A later MakeSendObj or MakeRecvObj
    // under the same guid may have put a new one there.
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
  // The thread is kept under release_mutex_ and joined by the destructor. It sleeps
  // folder_clear_delay_ms on the manager's clock, or on the real one when there is none.
  cleanup_threads_.emplace_back([this, folder_guid] {
    clock_ != nullptr ? clock_->SleepMs(config_.folder_clear_delay_ms)
                      : std::this_thread::sleep_for(std::chrono::milliseconds(config_.folder_clear_delay_ms));
    LOG(LS_INFO) << "file: [s," << user_id() << "]clr folder and files, folderguid " << folder_guid;
    std::vector<std::shared_ptr<SendFileObj>> folder;
    {
      std::scoped_lock lock(send_lock_);
      for (auto it = send_map_.begin(); it != send_map_.end();) {
        const auto& parent = it->second->parent();
        // Takes the folder's own entry and every item whose parent has the folder's guid.
        if ((parent != nullptr && parent->guid() == folder_guid) || it->first == folder_guid) {
          folder.push_back(std::move(it->second));
          it = send_map_.erase(it);
        } else {
          ++it;
        }
      }
    }
    // Shut after the lock: a shutdown waits for a callback of the transfer's server link
    // under way, and every look at the send map would wait with it.
    for (const auto& send : folder) {
      send->Fail();
      send->Shutdown();
    }
  });
}

void FileManager::ClearRecvFolder(const std::string& folder_guid) {
  LOG(LS_INFO) << "file: [r," << user_id() << "]clr folder and files, folderguid " << folder_guid;
  std::vector<std::shared_ptr<RecvFileObj>> children;
  {
    std::scoped_lock guard(recv_lock_);
    // Unlike the send side, this runs at once, collects only the items and not the folder, and
    // leaves them in the map.
    for (const auto& [guid, recv] : recv_map_) {
      if (recv->parent() != nullptr && recv->parent()->guid() == folder_guid) children.push_back(recv);
    }
  }
  // StopRecv runs after the lock is released.
  for (auto& child : children) child->StopRecv();
}

void FileManager::StopAll(bool wait) {
  std::vector<std::shared_ptr<TFileMsg>> all;
  {
    std::scoped_lock guard(send_lock_);
    for (auto& [guid, s] : send_map_) all.push_back(s);
    // Both maps are emptied first, each under its own lock, and the transfers are failed and shut
    // outside the locks.
    send_map_.clear();
  }
  {
    std::scoped_lock guard(recv_lock_);
    for (auto& [guid, r] : recv_map_) all.push_back(r);
    recv_map_.clear();
  }
  for (auto& t : all) {
    t->Fail();
    // Each transfer is tested for both kinds, and only the matching Shutdown runs.
    if (auto* s = dynamic_cast<SendFileObj*>(t.get())) s->Shutdown();
    if (auto* r = dynamic_cast<RecvFileObj*>(t.get())) r->Shutdown();
  }
  // The manager's references are dropped before the wait, so the last thread of each transfer can
  // destroy it and the reaper can go idle.
  all.clear();
  if (!wait) return;
  // Their threads see the failure and the closed sockets and let go of them; the last
  // one destroys each, and a thread that destroyed its own transfer is joined by the
  // reaper. Until then a thread of theirs may still run. The bound is real time: the
  // pauses are the manager's clock's, and a test's clock may make them longer or shorter.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(config_.stop_wait_ms);
  while (!reaper_->Idle()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      LOG(LS_WARNING) << "file: " << reaper_->live() << " transfers still running after " << config_.stop_wait_ms
                      << " ms, going on without them";
      return;
    }
    clock_ != nullptr ? clock_->SleepMs(kStopAllPollMs)
                      : std::this_thread::sleep_for(std::chrono::milliseconds(kStopAllPollMs));
  }
}
