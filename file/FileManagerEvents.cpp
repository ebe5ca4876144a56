// The manager's window on the UI thread: the events waiting for it, and their delivery to
// the listeners, the transfer-event sink and the picture look-ups.
#include "file/FileManager.h"

#include "file/FileManagerShared.h"
#include "platform/message_window.h"
#include "talk_base/base/logging.h"

namespace {

// Maps the window message ids to the names that listeners are keyed by. Any other id gives null,
// including the picture look-up, which WindowProcedure handles on its own.
const char* EventName(std::uint32_t id) {
  switch (id) {
    case file_manager::kMsgConnect: return "connect";
    case file_manager::kMsgProgress: return "progress";
    case file_manager::kMsgComplete: return "complete";
    case file_manager::kMsgCheckFiles: return "checkfiles";
    case file_manager::kMsgFileCome: return "onlineFileCome";
    case file_manager::kMsgOfflineNote: return "offlineFileNote";
    case file_manager::kMsgOffReady: return "onlineOffReady";
    case file_manager::kMsgOffStop: return "onlineOffStop";
    case file_manager::kMsgOffItem: return "onlineOffItem";
    case file_manager::kMsgOffNospace: return "onlineOffNospace";
    case file_manager::kMsgPeerOffline: return "OnTransferPeerOffline";
    default: return nullptr;
  }
}

}  // namespace

void FileManager::Post(std::uint32_t id, std::unique_ptr<FileEvent> event) {
  // The events wait here, not in the window's queue, so whatever is left when the
  // manager goes is freed with it.
  std::scoped_lock guard(pending_mutex_);
  // With no window the event is dropped. Its unique_ptr frees it when this call returns.
  if (window_ == platform::kNoWindow) return;
  event->id = id;
  pending_.push_back(std::move(event));
  // A failed post would leave an event that no message ever takes, so it comes off the queue again
  // and is freed.
  if (!platform::PostWindowMessage(window_, id)) pending_.pop_back();
}

std::unique_ptr<FileEvent> FileManager::TakePending() {
  std::scoped_lock guard(pending_mutex_);
  if (pending_.empty()) return nullptr;
  std::unique_ptr<FileEvent> event = std::move(pending_.front());
  pending_.pop_front();
  return event;
}

std::intptr_t FileManager::WindowProcedure(const platform::WindowMessage& msg) {
  // The dump holds send_lock_ for as long as it logs, so threads waiting on the send map wait
  // through it.
  if (msg.id == file_manager::kMsgDump) {
    // The dump goes to the log, not to a file at a fixed place.
    std::scoped_lock guard(send_lock_);
    for (const auto& [guid, send] : send_map_) {
      LOG(LS_INFO) << "file: send\t" << guid << "\t" << send->offset() << "\t" << send->size() << "\t" << send->status();
    }
    return 0;
  }
  const char* name = EventName(msg.id);
  // Messages that are neither an event nor a picture look-up go to the platform's default
  // handling.
  if (name == nullptr && msg.id != file_manager::kMsgPictureLookup) return platform::DefaultWindowProcedure(msg);
  // Each message takes the oldest waiting event, and the event's own id decides what happens next,
  // not msg.id. The queue is empty once the destructor has cleared it, and then nothing is done.
  std::unique_ptr<FileEvent> event = TakePending();
  if (event == nullptr) return 0;
  if (event->id == file_manager::kMsgPictureLookup) {
    std::string path;
    const int found = QueryImagePath(event->guid, &path);
    LOG(LS_INFO) << "file: userid=" << user_id() << " find img on local, result=" << found;
    // A look-up that finds nothing still answers, with an empty path.
    SignalPictureFound(event->guid, found != 0 ? path : std::string());
    return 0;
  }
  event->name = EventName(event->id);
  Fire(*event);
  return 0;
}

void FileManager::Fire(const FileEvent& event) {
  // The listener is copied out under the lock and called after it is released. A listener can then
  // attach or clear listeners from inside the call without blocking on the non-recursive
  // listeners_mutex_.
  Listener call;
  {
    std::scoped_lock guard(listeners_mutex_);
    // Transfer events all go to the single sink. Every other event goes to the listener attached
    // under its name, if one is.
    const bool transfer_event = event.name == "connect" || event.name == "progress" || event.name == "complete" ||
                                event.name == "checkfiles";
    if (transfer_event) {
      call = transfer_sink_;
    } else {
      auto it = listeners_.find(event.name);
      if (it != listeners_.end()) {
        call = it->second;
        // The copy in call still runs this time. Erasing the entry means the next offlineFileNote
        // finds no listener until one is attached again.
        if (event.name == "offlineFileNote") listeners_.erase(it);  // heard once
      }
    }
  }
  // The transfer's own FireEvent runs before the sink or listener.
  if (event.transfer != nullptr) event.transfer->FireEvent(event.name);
  if (call) call(event);
}

void FileManager::AttachListener(const std::string& event, Listener listener) {
  std::scoped_lock guard(listeners_mutex_);
  if (event == "offlineFileNote") {
    // offlineFileNote replaces any listener already attached.
    listeners_[event] = std::move(listener);
  } else {
    // emplace leaves an existing entry in place, so for any other name the first listener stays
    // and a later one is ignored.
    listeners_.emplace(event, std::move(listener));
  }
}

void FileManager::ClearListeners() {
  std::scoped_lock guard(listeners_mutex_);
  // Only these two names are cleared; listeners for the other events and the transfer sink remain.
  listeners_.erase("offlineFileNote");
  listeners_.erase("onlineOffItem");
}

void FileManager::SetTransferEventSink(Listener sink) {
  std::scoped_lock guard(listeners_mutex_);
  transfer_sink_ = std::move(sink);
}
