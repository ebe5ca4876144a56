#include "file/TransferServerLink.h"

#include <thread>

TransferServerLink::~TransferServerLink() {
  std::unique_ptr<OvServer2> server;
  {
    std::scoped_lock guard(mutex_);
    server = std::move(server_);
  }
  if (server != nullptr && server->IsReceiveThread()) {
    // Freed from inside the connection's own callback, which cannot wait for itself: a
    // thread of its own lets the connection go once the callback has returned.
    std::thread([doomed = std::move(server)] {}).detach();
  }
}

bool TransferServerLink::Open(const FileServerEndpoint& where, OvServer2::PacketCallback on_packet,
                              OvServer2::ErrorCallback on_error) {
  auto server = std::make_unique<OvServer2>(where.host, where.port);
  server->SetCallbacks(std::move(on_packet), std::move(on_error));
  OvServer2* opened = server.get();
  {
    std::scoped_lock guard(mutex_);
    if (server_ != nullptr) return false;  // one conversation per transfer
    server_ = std::move(server);
  }
  return opened->Open(false) == 1;
}

OvServer2* TransferServerLink::get() {
  std::scoped_lock guard(mutex_);
  return server_.get();
}

void TransferServerLink::Close() {
  if (OvServer2* server = get()) server->Close();
}
