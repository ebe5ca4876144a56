// What a message queue waits in: a socket server that also creates the sockets it
// serves and can be woken from any thread.
#pragma once

#include <memory>

namespace talk_base {

class AsyncSocket;
class MessageQueue;

class SocketServer {
 public:
  SocketServer() = default;
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;
  virtual ~SocketServer() = default;

  // What a queue made without a server waits in: a physical socket server. Defined beside
  // that server, so that the queues do not include the socket layer above them.
  static std::unique_ptr<SocketServer> CreateDefault();

  // A blocking socket, or null. The family-less forms use IPv4 (2). A subclass that
  // overrides the two-argument forms adds `using SocketServer::CreateSocket;` and
  // `using SocketServer::CreateAsyncSocket;` to keep the short ones visible.
  virtual AsyncSocket* CreateSocket(int family, int type) = 0;
  virtual AsyncSocket* CreateSocket(int type) { return CreateSocket(2, type); }
  // A non-blocking socket whose events this server raises, or null.
  virtual AsyncSocket* CreateAsyncSocket(int family, int type) = 0;
  virtual AsyncSocket* CreateAsyncSocket(int type) { return CreateAsyncSocket(2, type); }

  // The queue this server serves, or null when it is detached.
  virtual void SetMessageQueue(MessageQueue* queue) = 0;
  // Blocks up to ms (kForever: no limit) or until woken; with process_io clear only a
  // wake-up or the time-out ends it. False when the server can no longer wait.
  virtual bool Wait(int ms, bool process_io) = 0;
  // Makes a running Wait, or the next one, return soon. Callable from any thread.
  virtual void WakeUp() = 0;
};

}  // namespace talk_base
