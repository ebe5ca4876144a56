// A system socket behind the AsyncSocket interface, made by the physical socket server.
// Errors are kept in Winsock numbers; a name to connect to is resolved on a worker first.
#pragma once

#include <cstdint>

#include "talk_base/AsyncSocket.h"

namespace talk_base {

class HostResolverThread;
class PhysicalSocketServer;
class SignalThread;

// Lives on the thread that owns its server.
class PhysicalSocket : public AsyncSocket, public sigslot::has_slots<> {
 public:
  // Socket types as the system numbers them.
  static constexpr int kStream = 1;
  static constexpr int kDatagram = 2;

  // Wraps fd when it is a socket (then it counts as connected), else starts with none.
  explicit PhysicalSocket(PhysicalSocketServer* server, int fd = -1);
  ~PhysicalSocket() override;

  // Closes what it held and makes a new system socket of family 2 or 23.
  virtual bool Create(int family, int type);

  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  int Bind(const SocketAddress& address) override;
  int Connect(const SocketAddress& address) override;
  int Send(const void* data, std::size_t length) override;
  int SendTo(const void* data, std::size_t length, const SocketAddress& address) override;
  int Recv(void* buffer, std::size_t capacity) override;
  int RecvFrom(void* buffer, std::size_t capacity, SocketAddress* from) override;
  int Listen(int backlog) override;
  AsyncSocket* Accept(SocketAddress* from) override;
  int Close() override;
  int GetError() const override { return error_; }
  void SetError(int error) override { error_ = error; }
  ConnState GetState() const override { return state_; }
  int EstimateMTU(std::uint16_t* mtu) override;
  int GetOption(Option option, int* value) override;
  int SetOption(Option option, int value) override;

  int descriptor() const { return fd_; }

 protected:
  int DoConnect(const SocketAddress& address);
  int DoSend(const void* data, std::size_t length, const SocketAddress* to);  // to: null when connected
  // Keeps errno (saved by the caller) as the socket's error, in Winsock numbers.
  void SetErrorFromErrno(int saved_errno);
  void OnResolveResult(SignalThread* thread);

  PhysicalSocketServer* server_;  // outlives its sockets
  int fd_ = -1;
  std::uint8_t enabled_events_ = 0;  // DE_* flags the owner waits for
  bool udp_ = false;
  int error_ = 0;
  ConnState state_ = CS_CLOSED;
  HostResolverThread* resolver_ = nullptr;  // pending name lookup, released through Destroy
};

}  // namespace talk_base
