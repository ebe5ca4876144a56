// Serves one named pipe: each accept hands over the next connected client as a
// server-side NamedPipe. Only programs of this user get through.
#pragma once

#include <memory>

#include "platform/local_socket.h"
#include "platform/wait.h"
#include "talk_base/pipe/NamedPipe.h"
#include "talk_base/pipe/WindowsEvent.h"

namespace talk_base {

// accept runs on the server's thread; close may come from any thread.
class PipeServer {
 public:
  // The pipe's name, without any prefix. Throws Exception "CreateNamedPipe failed,
  // error code = %d": 123 for a name that cannot be a file name, 231 when another live
  // server has the name.
  explicit PipeServer(const char16_t* name, int accept_timeout_ms = platform::kWaitInfinite);
  virtual ~PipeServer() = default;
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Throws Exception "GetOverlappedResult() failed after the ConnectNamedPipe() call,
  // error code = 996" when closed or timed out, "ConnectNamedPipe failed, error code = %d"
  // on other failures.
  std::unique_ptr<NamedPipe> accept();
  // Ends a waiting accept and every later one.
  void close() { stop_event_.notify(); }
  // For a program that ends without running destructors: the pipe's files in the runtime
  // folder go now. Any thread.
  void removeFiles() { listener_.RemoveFiles(); }

 private:
  WindowsEvent stop_event_;  // signalled for good by close
  int accept_timeout_ms_;
  platform::LocalSocketListener listener_;
};

}  // namespace talk_base
