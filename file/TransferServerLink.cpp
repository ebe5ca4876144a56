#include "file/TransferServerLink.h"

#include <utility>

// The connection's last owner closes its descriptor and joins its thread: this link, or
// its receive thread when the transfer was freed from inside a callback.
TransferServerLink::~TransferServerLink() { Close(); }

bool TransferServerLink::Open(const FileServerEndpoint& where, OvServer2::PacketCallback on_packet,
                              OvServer2::ErrorCallback on_error) {
  // What the ended conversation still reads or loses belongs to the road the transfer has
  // left (a relay that hangs up on a receive turned offline): it no longer reaches it.
  auto current = std::make_shared<std::atomic<bool>>(true);
  auto server = std::make_shared<OvServer2>(where.host, where.port);
  server->SetCallbacks(
      [current, on_packet = std::move(on_packet)](OvServer2& connection, std::uint32_t id, std::uint32_t length,
                                                  std::span<const std::uint8_t> message) {
        if (current->load()) on_packet(connection, id, length, message);
      },
      [current, on_error = std::move(on_error)](int code) {
        if (current->load()) on_error(code);
      });
  std::shared_ptr<OvServer2> ended;
  std::shared_ptr<std::atomic<bool>> ended_current;
  {
    std::scoped_lock guard(mutex_);
    if (closed_) return false;
    ended = std::exchange(server_, server);
    ended_current = std::exchange(current_, current);
  }
  if (ended != nullptr) {
    ended_current->store(false);
    ended->Close();
  }
  // A Close from now on reaches this connection, and makes its Open give up even before
  // it began.
  return server->Open(false) == 1;
}

std::shared_ptr<OvServer2> TransferServerLink::Current() {
  std::scoped_lock guard(mutex_);
  return server_;
}

int TransferServerLink::SendAll(std::span<const std::uint8_t> bytes) {
  std::shared_ptr<OvServer2> server = Current();
  return server != nullptr ? server->SendAll(bytes) : 0;
}

bool TransferServerLink::HasConversation() { return Current() != nullptr; }

void TransferServerLink::Close() {
  std::shared_ptr<OvServer2> server;
  {
    std::scoped_lock guard(mutex_);
    closed_ = true;
    server = server_;
  }
  if (server != nullptr) server->Close();
}
