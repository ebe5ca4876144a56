// The UI's listeners of the controller's events: registered, called by event name and
// dropped after a session.
#include "remoteassist/OrvaneRemoteAssist.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

void OrvaneRemoteAssist::AddListener(AssistListener listener) {
  std::lock_guard<std::mutex> guard(listeners_mutex_);
  listeners_.push_back(std::move(listener));
}

// Copies the first listener with a matching name and calls it after the mutex is released, so the
// call may itself add listeners without deadlocking on the non-recursive mutex; later listeners
// with the same name are never called.
void OrvaneRemoteAssist::FireEvent(const AssistEvent& event) {
  std::function<void(const AssistEvent&)> call;
  {
    std::lock_guard<std::mutex> guard(listeners_mutex_);
    for (const AssistListener& listener : listeners_) {
      if (listener.name == event.name) {
        call = listener.call;
        break;
      }
    }
  }
  if (call) call(event);
}

// Keeps only "OnAssistIncoming" listeners; the release hooks of the others run after the lock is
// dropped.
void OrvaneRemoteAssist::PruneListeners() {
  std::vector<AssistListener> dropped;
  {
    std::lock_guard<std::mutex> guard(listeners_mutex_);
    std::vector<AssistListener> kept;
    for (AssistListener& listener : listeners_) {
      (listener.name == "OnAssistIncoming" ? kept : dropped).push_back(std::move(listener));
    }
    listeners_ = std::move(kept);
  }
  for (const AssistListener& listener : dropped) {
    if (listener.release) listener.release();
  }
}
