// The socket server of the UI thread: a thread that runs a window message loop cannot
// block in a socket wait, so posting to its queue posts one wake-up message to a hidden
// window, and that window's procedure takes the queued messages and dispatches them.
#pragma once

#include <cstdint>

#include "talk_base/base/CriticalLock.h"
#include "talk_base/thread/SocketServer.h"
#include "talk_base/window/Win32Window.h"

namespace talk_base {

class MessageQueue;

// Lives on the thread whose loop it serves; WakeUp may come from any thread.
class Win32SocketServer : public SocketServer {
 public:
  static constexpr const char* kWindowTitle = "Orvane Message Window";
  static constexpr const char* kWakeUpName = "WM_WAKEUP";
  static constexpr std::uintptr_t kDelayTimer = 1;  // the next delayed message is due

  explicit Win32SocketServer(MessageQueue* queue);
  ~Win32SocketServer() override;

  using SocketServer::CreateAsyncSocket;
  using SocketServer::CreateSocket;
  AsyncSocket* CreateSocket(int family, int type) override;
  AsyncSocket* CreateAsyncSocket(int family, int type) override;
  void SetMessageQueue(MessageQueue* queue) override;
  // With process_io: runs the thread's window messages for up to ms (kForever: one
  // message); false once the loop's quit message is taken. Without: waits only for
  // the wake-up message, leaving every other message where it is.
  bool Wait(int ms, bool process_io) override;
  // At most one wake-up message is outstanding however often this is called.
  void WakeUp() override;

  // The registered number of the wake-up message (one per process).
  static std::uint32_t WakeUpMessage();
  platform::WindowId window() const { return window_.handle(); }

 private:
  class MessageWindow : public Win32Window {
   public:
    explicit MessageWindow(Win32SocketServer* server) : server_(server) {}

   protected:
    bool OnMessage(std::uint32_t id, std::uintptr_t first, std::intptr_t second, std::intptr_t* result) override;

   private:
    Win32SocketServer* server_;  // owns this window
  };

  // Dispatches at most the messages present when it starts, so the window loop keeps
  // running while work is posted without pause; then aims the timer at the next delayed one.
  void Pump();

  MessageQueue* queue_;
  MessageWindow window_;
  CriticalLock lock_;
  bool wake_posted_ = false;  // under lock_
};

}  // namespace talk_base
