// Where the idle monitor learns of the user's keyboard and mouse input and of another
// program's full-screen window. There is no desktop to hook here: input is reported by
// whoever sees it (a desktop backend, a test), and the full-screen answer likewise.
#pragma once

#include <functional>
#include <mutex>

namespace platform {

// Any thread.
class InputActivitySource {
 public:
  virtual ~InputActivitySource() = default;
  // One listener at a time; empty to let go. Once this returns with an empty callback,
  // the old one no longer runs and will not run again.
  virtual void SetInputListener(std::function<void()> on_input) = 0;
  // Whether a window of another program covers the whole screen.
  virtual bool ForeignFullScreen() = 0;
};

class ReportedInputActivity : public InputActivitySource {
 public:
  void SetInputListener(std::function<void()> on_input) override;
  bool ForeignFullScreen() override;
  // The listener runs on the reporting thread.
  void ReportInput();
  void SetForeignFullScreen(bool on);

 private:
  std::mutex mutex_;  // held while the listener runs, so letting go waits for it
  std::function<void()> listener_;
  bool full_screen_ = false;
};

// The process's source, fed by whatever sees the user's input.
ReportedInputActivity& ProcessInputActivity();

}  // namespace platform
