// A system socket behind the AsyncSocket interface, made by the physical socket server.
// Errors are kept in Winsock numbers; a name to connect to is resolved on a worker first.
#pragma once

#include <cstdint>

#include "talk_base/socket/SystemSocket.h"

namespace talk_base {

class HostResolverThread;
class PhysicalSocketServer;
class SignalThread;

// Lives on the thread that owns its server.
class PhysicalSocket : public SystemSocket {
 public:
  // Socket types as the system numbers them.
  static constexpr int kStream = 1;
  static constexpr int kDatagram = 2;

  // Wraps fd when it is a socket (then it counts as connected), else starts with none.
  explicit PhysicalSocket(PhysicalSocketServer* server, int fd = -1);
  ~PhysicalSocket() override;

  // Closes what it held and makes a new system socket of family 2 or 23.
  virtual bool Create(int family, int type);

  int Connect(const SocketAddress& address) override;
  int Recv(void* buffer, std::size_t capacity) override;
  int RecvFrom(void* buffer, std::size_t capacity, SocketAddress* from) override;
  int Listen(int backlog) override;
  AsyncSocket* Accept(SocketAddress* from) override;
  int Close() override;

 protected:
  int DoConnect(const SocketAddress& address);
  int DoSend(const void* data, std::size_t length, const SocketAddress* to) override;
  // Keeps errno (saved by the caller) as the socket's error, in Winsock numbers.
  void SetErrorFromErrno(int saved_errno);
  void OnResolveResult(SignalThread* thread);

  PhysicalSocketServer* server_;  // outlives its sockets
  std::uint8_t enabled_events_ = 0;  // DE_* flags the owner waits for
  bool udp_ = false;
  HostResolverThread* resolver_ = nullptr;  // pending name lookup, released through Destroy
};

}  // namespace talk_base
