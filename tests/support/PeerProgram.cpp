/*
 * Runs the peer program as a child process joined to the test by two pipes: StartPeer creates
 * them, gives the child its ends and keeps the test's ends in to_child_ and from_child_. ReadLine
 * and WriteLine exchange newline-ended text over them, and the destructor ends a peer still
 * running before closing both pipes.
 */
#include "tests/support/PeerProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace test_support {

std::string PeerProgramPath() {
#ifdef ORVANE_PROCESS_PEER
  return ORVANE_PROCESS_PEER;
#else
  return std::string();
#endif
}

platform::Process PeerProgram::StartPeer(const std::vector<std::string>& args, int* to_child, int* from_child) {
  ::signal(SIGPIPE, SIG_IGN);  // a peer that died must fail our write, not end the test
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  std::vector<std::string> argv{PeerProgramPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  // The child reads from in[0] and writes to out[1]. The test closes its copies of those two right
  // after, so a read here sees end of file once the child is gone.
  platform::Result<platform::Process> started = platform::Process::Start(argv, {in[0], out[1], -1});
  ::close(in[0]);
  ::close(out[1]);
  if (!started.ok()) throw std::runtime_error("peer did not start: " + started.status().message());
  *to_child = in[1];
  *from_child = out[0];
  return std::move(started).value();
}

// StartPeer is static because it runs in the member initializer, before process_ exists. to_child_
// and from_child_ are declared before process_, so their -1 defaults are set first and the values
// StartPeer writes stay.
PeerProgram::PeerProgram(const std::vector<std::string>& args)
    : process_(StartPeer(args, &to_child_, &from_child_)) {}

PeerProgram::~PeerProgram() {
  if (!process_.Wait(0)) {
    (void)process_.Terminate(1);
    process_.Wait();
  }
  CloseInput();
  ::close(from_child_);
}

std::string PeerProgram::ReadLine(int timeout_ms) {
  // One deadline covers every poll and read needed to finish the line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::size_t eol = pending_.find('\n');
    if (eol != std::string::npos) {
      std::string line = pending_.substr(0, eol);
      pending_.erase(0, eol + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::string();
    pollfd p{from_child_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(from_child_, buf, sizeof(buf));
    // Zero from read is end of file; a line begun but not ended stays in pending_.
    if (n <= 0) return std::string();  // the peer ended
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

void PeerProgram::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  // Because SIGPIPE is ignored, a write to a peer that exited fails here instead; a short write
  // also counts as failure.
  if (::write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("peer input closed");
  }
}

void PeerProgram::CloseInput() {
  if (to_child_ >= 0) ::close(to_child_);
  to_child_ = -1;
}

int PeerProgram::WaitExit(int timeout_ms) {
  if (!process_.Wait(timeout_ms)) return -1000;
  // -1000 also comes back when the process ended without an exit code.
  return process_.ExitCode().value_or(-1000);
}

}  // namespace test_support
