// The voice client's sockets: one TCP connection to the voice server for control records,
// one UDP socket for speech and ping datagrams, a TCP send backlog, and a network thread
// that polls both, hands records and datagrams to the handler and sends the keep-alive.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "sonavel/JThread.h"
#include "talk_base/pipe/WindowsEvent.h"

namespace sonavel {

class VoiceConsole;

// Called on the network thread, except HandleNetworkError, which comes on whichever
// thread found the connection broken (a queue send runs on its caller's thread).
class NetIOHandler {
 public:
  virtual ~NetIOHandler() = default;
  virtual void HandleControlRecord(const std::uint8_t* bytes, std::size_t length) = 0;
  virtual void HandleDatagram(const std::uint8_t* bytes, std::size_t length) = 0;
  // A Winsock number, kServerClosed or kServerOutOfStep; once per connection.
  virtual void HandleNetworkError(int code) = 0;
};

struct NetIOTimings {
  int connect_timeout_ms = 4000;
  int keepalive_period_ms = 5000;  // also the poll period
};

// Owned by the conference task. Initialise, Start, Stop and the destructor belong to the
// owner; QueueSend, SendDatagram and Close may come from any thread. The destructor stops
// the network thread before anything else goes, so no callback runs after it.
class AsyncNetIO : public jthread::JThread {
 public:
  static constexpr int kServerClosed = -100;
  static constexpr int kServerOutOfStep = -101;  // a record length no buffer can hold
  static constexpr std::size_t kReceiveBufferSize = 8192;
  static constexpr std::size_t kBacklogSize = 4096;
  static constexpr std::size_t kDatagramBufferSize = 40960;

  // handler and console are borrowed and must outlive this object.
  AsyncNetIO(NetIOHandler* handler, VoiceConsole* console, std::uint32_t own_id, NetIOTimings timings = {});
  ~AsyncNetIO() override;

  // 0 ready (also when already initialised); -1 the TCP connection failed; -2 the UDP
  // socket failed. The host is dotted IPv4 text: no name is looked up.
  int Initialise(const std::string& host, std::uint16_t port);
  // Ends the network thread and waits for it; the sockets stay as they are.
  void Stop();
  // 0 sent; -1 closed; -2 the send failed.
  int SendDatagram(const std::uint8_t* bytes, std::size_t length);
  // 0 sent or queued; -1 closed, backlog full or connection failed.
  int QueueSend(const std::uint8_t* bytes, std::size_t length);
  // Both sockets stop; nothing is reported. Once closed the object is not reopened.
  void Close();
  bool IsClosed() const { return closed_.load(); }

 protected:
  void* Thread() override;

 private:
  bool Poll();  // false: the loop cannot go on
  void ReceiveTcp();
  void ReceiveUdp();
  void Flush();
  void SendKeepAlive();
  int SendBacklogLocked(int* error);  // bytes sent, or -1 with *error
  int SendQueuedLocked(const char* line_format) __attribute__((format(printf, 2, 0)));
  // Marks closed and reports once; callers hold no lock.
  void CloseAndReport(int code);
  bool CloseLocked();  // true when this call closed it
  void Console(const std::string& line);

  NetIOHandler* handler_;  // borrowed: the task outlives us
  VoiceConsole* console_;  // borrowed
  const std::uint32_t own_id_;
  const NetIOTimings timings_;
  talk_base::WindowsEvent wake_;  // ends a poll: stop, close, new write interest

  std::atomic<bool> initialised_{false};
  std::atomic<bool> closed_{true};
  std::atomic<bool> stop_{false};
  // Open from Initialise to the destructor, so no other thread's call can hit a reused
  // descriptor; closing only shuts them down and stops polling them.
  int tcp_ = -1;
  int udp_ = -1;
  std::uint32_t server_ip_ = 0;  // network order
  std::uint16_t server_port_ = 0;

  std::recursive_mutex backlog_lock_;  // over the backlog and write interest
  std::uint8_t backlog_[kBacklogSize];
  std::size_t backlog_fill_ = 0;
  bool want_write_ = false;

  // Network thread only.
  std::uint8_t receive_[kReceiveBufferSize];
  std::size_t receive_fill_ = 0;
  std::uint8_t datagram_[kDatagramBufferSize];
  std::uint32_t keepalive_due_ms_ = 0;
  std::uint32_t ping_id_ = 0;
};

}  // namespace sonavel
