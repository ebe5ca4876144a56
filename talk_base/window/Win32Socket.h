// The asynchronous socket of the UI thread: its network events arrive as messages to a
// small window of its own, so they run in whatever message loop the thread is in, and
// a name to connect to is looked up on a worker without blocking that loop.
#pragma once

#include <cstdint>

#include "talk_base/socket/SystemSocket.h"
#include "talk_base/window/Win32Window.h"

namespace talk_base {

class HostResolverThread;
class SignalThread;

// Lives on the thread that creates it, which must run a message loop (the UI thread);
// a handler may close or delete the socket it is called for.
class Win32Socket : public SystemSocket {
 public:
  static constexpr std::uint32_t kSocketNotify = platform::kFirstUserMessage + 50;  // 0x432
  static constexpr std::uint32_t kDnsNotify = platform::kFirstUserMessage + 51;     // 0x433
  static constexpr const char* kEventWindowTitle = "EventSink";

  Win32Socket();
  ~Win32Socket() override;

  // Closes what it held and makes a new socket (type 1 stream, 2 datagram); a datagram
  // socket hears read and write at once.
  bool Create(int family, int type);
  // Takes a connected socket; false (nothing kept) when its events cannot be selected.
  bool Attach(int fd);

  int Connect(const SocketAddress& address) override;
  int Recv(void* buffer, std::size_t capacity) override;
  int RecvFrom(void* buffer, std::size_t capacity, SocketAddress* from) override;
  int Listen(int backlog) override;
  AsyncSocket* Accept(SocketAddress* from) override;
  int Close() override;

  platform::WindowId event_window() const;

 private:
  class EventSink;
  friend class EventSink;

  int DoConnect(const SocketAddress& address);
  int DoSend(const void* data, std::size_t length, const SocketAddress* to) override;
  bool SetAsync(std::uint32_t events);
  bool CreateSink();
  void DropSink();
  void KeepErrno(int saved_errno);
  // The after-read step of a deferred close: the close comes once the data is read.
  void RepostDeferredClose();
  void OnSocketNotify(int socket, std::uint32_t event, int error);
  void OnDnsNotify(SignalThread* thread);

  SocketAddress addr_;             // the address being connected
  std::uint32_t connect_time_ = 0;  // millisecond clock at the connect
  bool closing_ = false;           // the peer closed while data was unread
  int close_error_ = 0;
  EventSink* sink_ = nullptr;               // owned: destroyed with its window in Close
  HostResolverThread* dns_ = nullptr;       // pending lookup, given up through Destroy
};

}  // namespace talk_base
