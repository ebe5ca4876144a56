// The manager's life: making and ending it, the logged-in user and the session manager,
// and the transfers' reports on their way to its window and release thread.
#include "file/FileManager.h"

#include "client/OimLinkRoad.h"
#include "file/FileManagerShared.h"
#include "file/OvServer2.h"
#include "file/PeerSessions.h"
#include "file/tarnbookDB.h"
#include "platform/message_window.h"
#include "talk_base/base/logging.h"

namespace {

constexpr std::uint32_t kLinkOpen = 3;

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
    Post(file_manager::kMsgConnect, std::move(e));
  }
  void Progress(const std::shared_ptr<TFileMsg>& transfer, const TransferProgress& progress) override {
    auto e = std::make_unique<FileEvent>();
    e->transfer = transfer;
    e->progress = progress;
    Post(file_manager::kMsgProgress, std::move(e));
  }
  void Complete(const std::shared_ptr<TFileMsg>& transfer, int code) override {
    auto e = std::make_unique<FileEvent>();
    e->transfer = transfer;
    e->code = code;
    Post(file_manager::kMsgComplete, std::move(e));
  }
  void Release(const std::shared_ptr<TFileMsg>& transfer, bool refused) override {
    std::scoped_lock guard(mutex_);
    if (manager_ == nullptr) return;
    {
      std::scoped_lock queue(manager_->release_mutex_);
      manager_->releases_.push_back({transfer, refused});
      // The first release starts the thread that carries them out: most runs have none.
      if (!manager_->release_thread_.joinable() && !manager_->release_quit_) {
        manager_->release_thread_ = std::thread([manager = manager_] { manager->ReleaseLoop(); });
      }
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
  // No release starts it any more: it is joinable only when one did.
  if (release_thread_.joinable()) release_thread_.join();
  for (std::thread& t : cleanup_threads_) t.join();
  reaper_->Close();
  {
    std::scoped_lock guard(pending_mutex_);
    if (window_ != platform::kNoWindow) platform::DestroyWindow(window_);
    window_ = platform::kNoWindow;
    pending_.clear();
  }
  if (g_instance == this) g_instance = nullptr;
}

TransferContext FileManager::Context() const {
  TransferContext context;
  context.link = config_.link;
  context.peers = sessions_ != nullptr ? sessions_->road() : nullptr;
  context.events = events_;
  context.clock = clock_;
  context.reaper = reaper_;
  context.records = config_.records;
  return context;
}

FileRecordLibrary& FileManager::records() const {
  return config_.records != nullptr ? *config_.records : tarnbookDB::Library();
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
