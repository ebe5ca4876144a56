// The one server connection of a transfer (relay, offline-file or picture server): made
// once, reached from any of the transfer's threads, and let go safely even when the
// transfer is freed from inside the connection's own callback.
#pragma once

#include <memory>
#include <mutex>

#include "file/OvServer2.h"
#include "file/file_servers.h"

class TransferServerLink {
 public:
  TransferServerLink() = default;
  ~TransferServerLink();
  TransferServerLink(const TransferServerLink&) = delete;
  TransferServerLink& operator=(const TransferServerLink&) = delete;

  // Makes the connection with its callbacks and connects it, with a receive thread;
  // false when one was made already or it cannot connect.
  bool Open(const FileServerEndpoint& where, OvServer2::PacketCallback on_packet, OvServer2::ErrorCallback on_error);
  // Null until Open made it; it then lives as long as this object.
  OvServer2* get();
  // Ends the conversation: a blocked read or send wakes up.
  void Close();

 private:
  std::mutex mutex_;  // guards the making of server_
  std::unique_ptr<OvServer2> server_;
};
