// The other program's end of one of our pipes, in memory: a connected pair of Unix stream
// sockets (what our named pipes are), one end handed to the code under test as its
// NamedPipe, the other holding the program's bytes and then their end, as when the
// program writes them and exits. What our side writes waits on the program's end.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "talk_base/pipe/NamedPipe.h"

namespace fuzz {

// Inputs up to this size fit the socket's buffer whole, so one thread can write them all
// before our side reads.
inline constexpr std::size_t kMaxPipeInput = 64 * 1024;

class PipePeer {
 public:
  // Our end, ready to read `bytes` and then the end of the pipe.
  explicit PipePeer(const std::uint8_t* bytes, std::size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) Die("socketpair");
    ours_ = std::make_unique<talk_base::NamedPipe>(fds[0], false);
    theirs_ = fds[1];
    for (std::size_t at = 0; at < size;) {
      const ssize_t n = ::write(theirs_, bytes + at, size - at);
      if (n <= 0) Die("write");
      at += static_cast<std::size_t>(n);
    }
    ::shutdown(theirs_, SHUT_WR);
  }
  ~PipePeer() { ::close(theirs_); }
  PipePeer(const PipePeer&) = delete;
  PipePeer& operator=(const PipePeer&) = delete;

  std::unique_ptr<talk_base::NamedPipe> TakeOurEnd() { return std::move(ours_); }

  // Everything our side has written so far.
  std::vector<std::uint8_t> Written() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(theirs_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
  }

 private:
  [[noreturn]] static void Die(const char* what) {
    std::perror(what);
    std::abort();
  }

  std::unique_ptr<talk_base::NamedPipe> ours_;
  int theirs_ = -1;
};

// Reads the program's bytes as an independent check of the readers: big-endian numbers,
// and whether they ran out.
class ProgramBytes {
 public:
  ProgramBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Take(std::size_t n) {
    if (size_ - at_ < n) {
      at_ = size_;
      return false;
    }
    at_ += n;
    return true;
  }
  bool U32(std::uint32_t* value) {
    if (size_ - at_ < 4) return Take(4);
    *value = 0;
    for (int i = 0; i < 4; ++i) *value = (*value << 8) | data_[at_ + i];
    at_ += 4;
    return true;
  }
  bool U64(std::uint64_t* value) {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    if (size_ - at_ < 8) return Take(8);
    U32(&high);
    U32(&low);
    *value = (std::uint64_t{high} << 32) | low;
    return true;
  }
  bool U8(std::uint8_t* value) {
    if (at_ == size_) return false;
    *value = data_[at_++];
    return true;
  }
  std::size_t at() const { return at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace fuzz
