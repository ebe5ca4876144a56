// The non-blocking socket every connection of the client uses: Winsock-numbered errors,
// and readiness reported through four signals on the thread that owns the socket.
#pragma once

#include <cstddef>
#include <cstdint>

#include "talk_base/base/sigslot.h"
#include "talk_base/net/SocketAddress.h"

namespace talk_base {

class AsyncSocket {
 public:
  enum ConnState { CS_CLOSED = 0, CS_CONNECTING = 1, CS_CONNECTED = 2 };
  // The option numbers the socket servers accept; any other number gives -1.
  enum Option : int { OPT_DONTFRAGMENT = 0, OPT_RCVBUF = 1, OPT_SNDBUF = 2, OPT_NODELAY = 3 };

  AsyncSocket() = default;
  AsyncSocket(const AsyncSocket&) = delete;
  AsyncSocket& operator=(const AsyncSocket&) = delete;
  virtual ~AsyncSocket() = default;

  virtual SocketAddress GetLocalAddress() const = 0;
  virtual SocketAddress GetRemoteAddress() const = 0;
  virtual int Bind(const SocketAddress& address) = 0;
  virtual int Connect(const SocketAddress& address) = 0;
  virtual int Send(const void* data, std::size_t length) = 0;
  virtual int SendTo(const void* data, std::size_t length, const SocketAddress& address) = 0;
  // Bytes read, 0 at end, or -1 with the error kept.
  virtual int Recv(void* buffer, std::size_t capacity) = 0;
  virtual int RecvFrom(void* buffer, std::size_t capacity, SocketAddress* from) = 0;
  virtual int Listen(int backlog) = 0;
  // The new socket belongs to the caller; null on failure.
  virtual AsyncSocket* Accept(SocketAddress* from) = 0;
  virtual int Close() = 0;
  virtual int GetError() const = 0;
  virtual void SetError(int error) = 0;
  virtual ConnState GetState() const = 0;
  virtual int EstimateMTU(std::uint16_t* mtu) = 0;
  virtual int GetOption(Option option, int* value) = 0;
  virtual int SetOption(Option option, int value) = 0;

  sigslot::signal1<AsyncSocket*> SignalReadEvent;   // data to read, or a connection to accept
  sigslot::signal1<AsyncSocket*> SignalWriteEvent;  // room for more output
  sigslot::signal1<AsyncSocket*> SignalConnectEvent;
  sigslot::signal2<AsyncSocket*, int> SignalCloseEvent;  // 0 for an orderly close
};

// 11, 10035 (would block) and 10036 (in progress) mean "try again on the next event".
inline bool IsBlockingErrorCode(int error) { return error == 11 || error == 10035 || error == 10036; }
inline bool IsBlockingError(const AsyncSocket& socket) { return IsBlockingErrorCode(socket.GetError()); }

}  // namespace talk_base
