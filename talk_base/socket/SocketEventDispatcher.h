// A non-blocking physical socket registered with its server, which turns the poll
// results into the socket's read, write, connect, accept and close events.
#pragma once

#include <cstdint>
#include <memory>

#include "talk_base/socket/PhysicalSocket.h"
#include "talk_base/socket/PhysicalSocketServer.h"

namespace talk_base {

// Lives on the thread that owns its server; its handlers run inside the server's Wait.
class SocketEventDispatcher : public PhysicalSocket, public Dispatcher {
 public:
  explicit SocketEventDispatcher(PhysicalSocketServer* server);
  // Takes an accepted socket: connected, non-blocking, registered.
  SocketEventDispatcher(PhysicalSocketServer* server, int accepted_fd);
  ~SocketEventDispatcher() override;

  bool Create(int family, int type) override;
  int Close() override;

  std::uint32_t GetRequestedEvents() override;
  void OnPreEvent(std::uint32_t flags) override;
  void OnEvent(std::uint32_t flags, int error) override;
  int GetEventDescriptor() override { return -1; }
  int GetSocket() override { return fd_; }
  bool CheckSignalClose() override;

 private:
  static std::uint32_t NextId();

  // Changes whenever the socket is closed or made anew, so that the rest of a round's
  // events for the old connection are not delivered to the new one.
  std::uint32_t id_ = 0;
  bool signal_close_ = false;  // the peer closed; raised once no unread data remains
  int signal_error_ = 0;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);  // expires with this object
};

}  // namespace talk_base
