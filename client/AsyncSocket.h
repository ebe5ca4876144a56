// The transfer link's own stream-socket interface (not the base library's socket of the
// same name): connect, read, write and close, with readiness as signals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "talk_base/base/sigslot.h"
#include "talk_base/net/SocketAddress.h"

class AsyncSocket {
 public:
  enum State { STATE_CLOSED = 0, STATE_OPEN = 3 };

  virtual ~AsyncSocket() = default;
  virtual int state() = 0;
  virtual int error() = 0;
  virtual int GetError() = 0;
  virtual bool Connect(const talk_base::SocketAddress& address) = 0;
  virtual bool Read(std::uint8_t* buffer, std::size_t size, std::size_t* count) = 0;
  virtual bool Write(const std::uint8_t* bytes, std::size_t length) = 0;
  virtual bool Close() = 0;
  virtual bool StartTls() = 0;

  sigslot::signal0<> SignalConnected;
  sigslot::signal0<> SignalTlsConnected;  // never emitted on this link
  sigslot::signal0<> SignalClosed;
  sigslot::signal0<> SignalRead;
  sigslot::signal0<> SignalError;         // never emitted on this link
  // The connection ended by itself: 0 orderly, else the socket's error number.
  sigslot::signal1<int> SignalCloseEvent;
};
