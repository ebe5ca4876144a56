// One blocking TCP connection from a transfer (or the file manager) to a file server: the
// relay, the offline-file server or the picture server. Its owner writes messages on it;
// the answers are read either by the connection's receive thread, which hands each whole
// frame to a callback, or by the owner itself (no-thread mode).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "file/file_packet.h"
#include "platform/BlockingTcpSocket.h"

// Owned by one transfer object or the file manager. Open, Close, StopReceiveThread and
// the destructor belong to the owner's threads and never run on the receive thread,
// except Close, which a callback may call: it then only shuts the socket down, and the
// receive thread ends after the callback. SendAll may come from any thread.
class OvServer2 {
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

  // Closes any old socket (ending its receive thread), connects; with no_thread the
  // caller reads the answers itself (ReadFrame). Else a receive thread is started unless
  // one runs: 1 when connected and read, else 0.
  int Open(bool no_thread);
  int Connect();
  // 1 when exactly length bytes arrived; 0 (connection marked closed) otherwise.
  int RecvExact(void* buffer, std::size_t length);
  // One whole frame into buffer: 1, with its length; 0 when a read failed; -1 when the
  // header claims a length the frame cannot have (nothing of the body is read, and the
  // connection is marked closed, since the stream is out of step).
  int ReadFrame(FrameBuffer& buffer, std::size_t* length);
  // Whole messages, one at a time: 1 when all bytes went out.
  int SendAll(std::span<const std::uint8_t> bytes);
  void Close();
  // Wakes the receive thread and waits for it to end.
  void StopReceiveThread();

  bool IsConnected() const { return connected_.load(); }
  void SetConnected(bool connected) { connected_.store(connected); }
  bool HasReceiveThread() const { return reader_running_.load(); }
  // Whether the caller is this connection's receive thread (inside a callback).
  bool IsReceiveThread() const { return OnReceiveThread(); }

 private:
  void ReceiveLoop();
  bool OnReceiveThread() const { return reader_.joinable() && reader_.get_id() == std::this_thread::get_id(); }
  void JoinFinishedReader();

  const std::string host_;
  const std::uint16_t port_;
  platform::BlockingTcpSocket socket_;
  std::mutex close_mutex_;  // one closer at a time off the receive thread
  std::mutex send_mutex_;  // one whole message at a time on the wire; the descriptor changes under it
  std::atomic<bool> connected_{false};
  std::atomic<bool> reader_running_{false};  // false once the loop has ended: the thread counts as none
  std::thread reader_;
  PacketCallback on_packet_;
  ErrorCallback on_error_;
  FrameBuffer read_buffer_{};  // the receive thread's
};

// The same exact read on a plain socket (a LAN peer's): 1 or 0.
int RecvExactOnSocket(platform::BlockingTcpSocket& socket, void* buffer, std::size_t length);
