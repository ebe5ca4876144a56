/*
 * Counts client sockets toward a loopback port by scanning the kernel's TCP table line by line.
 * WaitForConnectsUnderWay polls that count until enough connects are in SYN_SENT.
 */
#include "tests/support/TcpTable.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/WaitUntil.h"

namespace test_support {

int LoopbackSocketsTo(std::uint16_t port, TcpState state) {
  char peer[16];
  std::snprintf(peer, sizeof(peer), "0100007F:%04X", port);
  char code[4];
  // SynSent becomes "02", matching the state column.
  std::snprintf(code, sizeof(code), "%02X", static_cast<unsigned>(state));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, st;
    fields >> slot >> local >> remote >> st;
    if (remote == peer && st == code) ++count;
  }
  return count;
}

bool WaitForConnectsUnderWay(std::uint16_t port, int count, std::chrono::milliseconds deadline) {
  return WaitUntil([&] { return LoopbackSocketsTo(port, TcpState::SynSent) >= count; }, PollStep(), deadline);
}

}  // namespace test_support
