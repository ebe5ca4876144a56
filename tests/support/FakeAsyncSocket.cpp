/*
 * Send, Recv and Accept of the fake socket: each either serves from what the test has put in its
 * fields or fails with -1 (nullptr for Accept) after setting error to would-block.
 */
#include "tests/support/FakeAsyncSocket.h"

#include <algorithm>
#include <cstring>

#include "platform/error_numbers.h"

namespace test_support {

int FakeAsyncSocket::Send(const void* data, std::size_t length) {
  // With the default npos limit every byte is taken; with a limit of 3, a Send of 5 bytes takes 3
  // and returns 3. A zero-length Send returns 0 rather than failing.
  const std::size_t taken = std::min(length, send_limit);
  if (taken == 0 && length > 0) {
    error = platform::kWsaEwouldblock;
    return -1;
  }
  sent.append(static_cast<const char*>(data), taken);
  return static_cast<int>(taken);
}

int FakeAsyncSocket::Recv(void* buffer, std::size_t capacity) {
  // recv_error wins over any queued input and stays set, so every later Recv fails too.
  if (recv_error != 0) {
    error = recv_error;
    return -1;
  }
  if (input.empty()) {
    if (end_of_stream) return 0;
    error = platform::kWsaEwouldblock;
    return -1;
  }
  std::string& chunk = input.front();
  // Chunks are never merged: with capacity 4 and a chunk "abcdef", this Recv gives "abcd" and the
  // next gives "ef".
  const std::size_t n = std::min(capacity, chunk.size());
  std::memcpy(buffer, chunk.data(), n);
  chunk.erase(0, n);
  if (chunk.empty()) input.pop_front();
  return static_cast<int>(n);
}

talk_base::AsyncSocket* FakeAsyncSocket::Accept(talk_base::SocketAddress* from) {
  if (pending_accepts.empty()) {
    error = platform::kWsaEwouldblock;
    return nullptr;
  }
  talk_base::AsyncSocket* next = pending_accepts.front();
  pending_accepts.pop_front();
  if (from != nullptr) *from = remote;
  return next;
}

}  // namespace test_support
