/*
 * Wraps a hidden message window that sends its messages to virtual handlers. Create registers
 * Procedure. The handle is stored when creation is announced and cleared on the final destroy,
 * just before OnNcDestroy.
 */
#include "talk_base/window/Win32Window.h"

#include "platform/message_window.h"
#include "talk_base/base/logging.h"

namespace talk_base {

Win32Window::~Win32Window() { Destroy(); }

bool Win32Window::Create(const std::string& title, int /*width*/, int /*height*/) {
  // A second Create on a live window fails and leaves it as it is.
  if (handle() != platform::kNoWindow) return false;
  platform::Result<platform::WindowId> window = platform::CreateMessageWindow(
      {kClassName, title, [this](const platform::WindowMessage& msg) { return Procedure(msg); }});
  if (!window.ok()) {
    LOG_E(LS_ERROR, SYSTEM, window.status().code()) << "CreateWindow failed";
    return false;
  }
  return true;  // the handle was stored when the window announced its creation
}

void Win32Window::Destroy() {
  const platform::WindowId window = handle();
  // The final-destroy message that follows clears handle_, and the destructor calls this so the
  // window never outlives the object.
  if (window != platform::kNoWindow) platform::DestroyWindow(window);
}

std::intptr_t Win32Window::Procedure(const platform::WindowMessage& msg) {
  // Stored before OnMessage runs, so handlers of the creation message already see the handle.
  if (msg.id == platform::kWindowCreated) handle_ = msg.window;
  if (msg.id == platform::kWindowFinalDestroy) {
    handle_ = platform::kNoWindow;
    OnNcDestroy();  // may delete this object: nothing after it
    return 0;
  }
  std::intptr_t result = 0;
  // A false answer from OnMessage leaves the message to the default procedure.
  if (OnMessage(msg.id, msg.first, msg.second, &result)) return result;
  return platform::DefaultWindowProcedure(msg);
}

bool Win32Window::OnMessage(std::uint32_t id, std::uintptr_t, std::intptr_t, std::intptr_t* result) {
  // When OnClose answers false, the closing message is used up here and the window stays;
  // otherwise the default procedure handles it.
  if (id == platform::kWindowClosing && !OnClose()) {
    *result = 0;
    return true;
  }
  return false;
}

}  // namespace talk_base
