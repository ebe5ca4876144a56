// One blocking TCP connection from a transfer (or the file manager) to a file server: the
// relay, the offline-file server or the picture server. Its owner writes messages on it;
// the answers are read by the connection's receive thread, which hands each whole frame
// to a callback.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "file/file_packet.h"
#include "platform/BlockingTcpSocket.h"

// Close and SendAll may come from any thread, Close also from a callback on the receive
// thread. Close never waits, for a connect, a read, a send or a thread: it shuts the
// socket down, which wakes whatever runs on it, and the descriptor is closed by the last
// thread to leave a call on it, so no thread ever reads, sends or connects on a number
// that was closed (and may already be another connection's). Open and the destruction
// belong to the owner's threads.
//
// Owned through a std::shared_ptr, the connection is kept alive by its receive thread
// too, so its last owner may let go of it anywhere, even inside a callback; owned
// otherwise, the owner must not destroy it from inside a callback.
class OvServer2 : public std::enable_shared_from_this<OvServer2> {
 public:
  using FrameBuffer = std::array<std::uint8_t, file_packet::kBufferSize>;
  // (connection, id, total length, the whole message): a view valid during the call.
  using PacketCallback = std::function<void(OvServer2&, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>)>;
  // Called with 0 once, when a read fails or a frame is refused; the thread then ends.
  using ErrorCallback = std::function<void(int)>;

  OvServer2(std::string host, std::uint16_t port);
  virtual ~OvServer2();
  OvServer2(const OvServer2&) = delete;
  OvServer2& operator=(const OvServer2&) = delete;

  // Before Open; the receive thread reads them without a lock.
  void SetCallbacks(PacketCallback on_packet, ErrorCallback on_error);

  // Connects and starts the receive thread: 1 when connected and reading, else 0. Once
  // only: a connection is not made again (its owner makes a new one), and a second Open
  // does nothing and returns 0. A Close from another thread while it runs makes it give
  // up (checked after the name lookup and after the connect, and a connect under way is
  // woken); a Close before the Open makes it give up too, since the one who closed may
  // have been on another thread, just ahead of it.
  int Open();
  // 1 when exactly length bytes arrived; 0 (connection marked closed) otherwise.
  int RecvExact(void* buffer, std::size_t length);
  // Whole messages, one at a time: 1 when all bytes went out.
  int SendAll(std::span<const std::uint8_t> bytes);
  // Marks the connection closed and shuts its socket down; returns at once.
  void Close();

  bool IsConnected() const { return connected_.load(); }
  void SetConnected(bool connected) { connected_.store(connected); }

 private:
  int Connect();
  bool StartReceiveThread();
  void ReceiveLoop();
  // One whole frame into buffer: 1, with its length; 0 when a read failed; -1 when the
  // header claims a length the frame cannot have (nothing of the body is read, and the
  // connection is marked closed, since the stream is out of step).
  int ReadFrame(FrameBuffer& buffer, std::size_t* length);
  // A thread about to use the descriptor: false when the connection is not connected.
  bool Enter();
  void Leave();
  void LeaveLocked();
  // Shuts the socket down (a read, send or connect under way wakes) and closes it when no
  // one uses it, else leaves that to the last user. The connected flag is the caller's.
  void ShutLocked();
  void CloseDescriptorLocked();

  const std::string host_;
  const std::uint16_t port_;
  std::mutex send_mutex_;  // one whole message at a time on the wire; taken before mutex_
  std::mutex mutex_;  // guards the socket's making and closing and the fields below
  platform::BlockingTcpSocket socket_;  // used outside the lock only by a thread counted in users_
  int users_ = 0;  // threads inside a connect, read or send on the descriptor (the receive thread all along)
  bool shut_ = false;  // shut down while used: the last user closes it
  bool opened_ = false;  // the Open has begun
  bool closed_ = false;  // a Close came: the Open gives up
  std::thread reader_;
  std::atomic<bool> connected_{false};
  PacketCallback on_packet_;
  ErrorCallback on_error_;
  FrameBuffer read_buffer_{};  // the receive thread's
};
