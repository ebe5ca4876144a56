// An object behind a message-only window of class "WindowBaseClass": the window's
// messages go to the object's OnMessage on the thread that created the window.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/window_message.h"

namespace talk_base {

// Lives on the thread that calls Create; the handle may be read from any thread.
class Win32Window {
 public:
  static constexpr const char* kClassName = "WindowBaseClass";

  Win32Window() = default;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;
  virtual ~Win32Window();  // destroys the window when it still exists

  // False when already created or when the window cannot be made. Size is kept for
  // callers; a message-only window has none to show.
  bool Create(const std::string& title, int width, int height);
  void Destroy();
  platform::WindowId handle() const { return handle_.load(); }

 protected:
  // True when handled, with *result the answer. The default handles only the close
  // request: the window stays when OnClose says no.
  virtual bool OnMessage(std::uint32_t id, std::uintptr_t first, std::intptr_t second, std::intptr_t* result);
  virtual bool OnClose() { return true; }
  // The window is gone; the object may now delete itself.
  virtual void OnNcDestroy() {}

 private:
  std::intptr_t Procedure(const platform::WindowMessage& msg);

  std::atomic<platform::WindowId> handle_{platform::kNoWindow};
};

}  // namespace talk_base
