// The socket server of every worker thread: Wait blocks in poll over the descriptors
// of its dispatchers (sockets, and event descriptors such as its own wake-up) until one
// is ready, the time runs out or WakeUp is called from any thread. It makes the sockets
// it serves and turns poll results into their read, write, connect, accept and close
// events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "talk_base/base/CriticalLock.h"
#include "talk_base/thread/SocketServer.h"

namespace talk_base {

// Event flags of a dispatcher.
enum DispatcherEvent : std::uint32_t {
  DE_READ = 1,
  DE_WRITE = 2,
  DE_CONNECT = 4,
  DE_CLOSE = 8,
  DE_ACCEPT = 16,
};

// Something the server waits on: a socket (GetSocket) or an event descriptor that
// becomes readable when signalled (GetEventDescriptor). Handlers run on the server's
// thread, inside Wait.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual std::uint32_t GetRequestedEvents() = 0;  // DE_* flags the owner wants to hear about
  virtual void OnPreEvent(std::uint32_t flags) = 0;
  virtual void OnEvent(std::uint32_t flags, int error) = 0;
  virtual int GetEventDescriptor() = 0;  // -1 for a socket
  virtual int GetSocket() = 0;           // -1 for an event
  virtual bool CheckSignalClose() = 0;   // true when it has just raised a deferred close
};

class PhysicalSocketServer : public SocketServer {
 public:
  PhysicalSocketServer();
  ~PhysicalSocketServer() override;

  AsyncSocket* CreateSocket(int family, int type) override;
  AsyncSocket* CreateAsyncSocket(int family, int type) override;
  using SocketServer::CreateAsyncSocket;
  using SocketServer::CreateSocket;
  void SetMessageQueue(MessageQueue*) override {}
  bool Wait(int ms, bool process_io) override;
  void WakeUp() override;

  // A connected, non-blocking socket over an accepted descriptor, owned by the caller.
  AsyncSocket* WrapSocket(int fd);

  void AddDispatcher(Dispatcher* dispatcher);
  // Loops walking the list neither skip nor repeat a dispatcher removed under them.
  void RemoveDispatcher(Dispatcher* dispatcher);

  struct LiveIndexEntry {
    std::size_t* index;
    bool is_end;
  };

 private:
  class Signaler;
  friend class Signaler;
  bool WaitOnce(int timeout_ms, bool process_io);  // false when poll itself failed

  // Re-entrant: handlers run with it held and may add or remove dispatchers.
  CriticalLock lock_;
  std::vector<Dispatcher*> dispatchers_;        // in registration order
  std::vector<LiveIndexEntry> live_indexes_;     // of the loops walking dispatchers_
  std::unique_ptr<Signaler> signal_wakeup_;
  bool keep_waiting_ = true;                      // cleared by the wake-up dispatcher
};

}  // namespace talk_base
