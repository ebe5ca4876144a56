// Where the idle monitor learns of the user's keyboard and mouse input and of another
// program's full-screen window. There is no desktop to hook here: input is reported by
// whoever sees it (a desktop backend, a test), and the full-screen answer likewise.
#pragma once

#include <functional>
#include <map>
#include <mutex>

namespace platform {

// Any thread.
class InputActivitySource {
 public:
  virtual ~InputActivitySource() = default;
  // Listeners are keyed by their owner; adding again under one owner replaces its
  // listener. Once RemoveInputListener returns, that owner's listener no longer runs.
  virtual void AddInputListener(const void* owner, std::function<void()> on_input) = 0;
  virtual void RemoveInputListener(const void* owner) = 0;
  // Whether a window of another program covers the whole screen.
  virtual bool ForeignFullScreen() = 0;
};

class ReportedInputActivity : public InputActivitySource {
 public:
  void AddInputListener(const void* owner, std::function<void()> on_input) override;
  void RemoveInputListener(const void* owner) override;
  bool ForeignFullScreen() override;
  // The listeners run on the reporting thread.
  void ReportInput();
  void SetForeignFullScreen(bool on);

 private:
  std::mutex mutex_;  // held while listeners run, so removing one waits for it
  std::map<const void*, std::function<void()>> listeners_;
  bool full_screen_ = false;
};

// The process's source, fed by whatever sees the user's input.
ReportedInputActivity& ProcessInputActivity();

}  // namespace platform
