/*
 * Opens a loopback listener at a port the kernel picks and connects one socket to it at once. That
 * socket fills the accept queue, so later connects get no answer. HasWaitingConnect finds such
 * connects in the kernel's TCP table.
 */
#include "tests/support/SilentListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tests/support/LoopbackListener.h"

namespace test_support {

SilentListener::SilentListener() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port asks bind for a free one, which getsockname reads back into addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  // A backlog of 0 leaves room for one finished connection; once the filler takes it
  // the queue is full.
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listen_fd_, 0) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    throw std::runtime_error("SilentListener: no listening socket");
  }
  port_ = ntohs(addr.sin_port);
  filler_fd_ = ConnectLoopback(port_);
  if (filler_fd_ < 0) throw std::runtime_error("SilentListener: its queue could not be filled");
}

SilentListener::~SilentListener() {
  if (filler_fd_ >= 0) close(filler_fd_);
  if (listen_fd_ >= 0) close(listen_fd_);
}

bool SilentListener::HasWaitingConnect() const {
  FILE* table = std::fopen("/proc/net/tcp", "r");
  if (table == nullptr) return false;
  char line[512];
  bool found = false;
  (void)std::fgets(line, sizeof(line), table);  // the heading
  while (!found && std::fgets(line, sizeof(line), table) != nullptr) {
    unsigned local_ip = 0, local_port = 0, remote_ip = 0, remote_port = 0, state = 0;
    // Skips the slot number, then reads the local and remote addresses and ports and the state,
    // all in hex; a line that does not yield all five is passed over.
    if (std::sscanf(line, " %*u: %8X:%4X %8X:%4X %2X", &local_ip, &local_port, &remote_ip, &remote_port, &state) != 5) continue;
    constexpr unsigned kSynSent = 2;
    // Only the remote port and the state are compared.
    found = state == kSynSent && remote_port == port_;
  }
  std::fclose(table);
  return found;
}

}  // namespace test_support
