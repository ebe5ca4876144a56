/*
 * Runs the voice client's network thread. Each Poll waits on a wake event and both sockets. It
 * reads TCP bytes into a buffer and hands each complete length-prefixed record to the handler,
 * hands the server's datagrams to it too, flushes the send backlog and sends a ping when the
 * keep-alive is due. Any thread may queue TCP bytes: QueueSend tries to send at once, keeps the
 * rest in the backlog and tells the poll of new write interest through the wake event. Every
 * failure path ends in CloseAndReport, which shuts the connection and tells the handler once.
 */
#include "sonavel/AsyncNetIO.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/error_numbers.h"
#include "platform/inet_socket.h"
#include "platform/local_socket.h"
#include "sonavel/AudioProtocol.h"
#include "sonavel/VoiceConsole.h"
#include "sonavel/VoiceLog.h"
#include "talk_base/base/clock.h"

namespace sonavel {
namespace {

// A send that starts with exactly this many bytes writes no console line, which covers a lone
// keep-alive.
constexpr std::size_t kKeepAliveSize = kPingSize;  // the send lines leave it out
constexpr std::uint16_t kMaxRecordLength = 65000;
constexpr std::uint8_t kMaxRecordClass = 4;
constexpr int kMaxDatagramsPerWake = 64;

// Dotted IPv4 text only; 0 for anything else.
std::uint32_t ParseDottedIPv4(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 ? address.s_addr : 0;
}

// The value is big-endian, e.g. bytes 0x01 0x2C give 300.
std::uint16_t GetU16(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }

}  // namespace

AsyncNetIO::AsyncNetIO(NetIOHandler* handler, VoiceConsole* console, std::uint32_t own_id, NetIOTimings timings)
    : handler_(handler), console_(console), own_id_(own_id), timings_(timings) {}

AsyncNetIO::~AsyncNetIO() {
  Stop();
  Close();
  platform::CloseDescriptor(tcp_);
  platform::CloseDescriptor(udp_);
}

void AsyncNetIO::Console(const std::string& line) { console_->AppendLine(line); }

int AsyncNetIO::Initialise(const std::string& host, std::uint16_t port) {
  // A second call returns 0 without touching the sockets, and its host and port are ignored.
  if (initialised_.load()) return 0;
  server_ip_ = ParseDottedIPv4(host);
  server_port_ = port;
  // 0.0.0.0 would reach this machine: a host that is no dotted address reaches nothing.
  platform::Result<int> tcp = server_ip_ != 0
                                  ? platform::ConnectTcpIPv4(server_ip_, port, timings_.connect_timeout_ms)
                                  : platform::Result<int>(platform::Status::Error(platform::kWsaEinval, "host"));
  if (!tcp.ok()) {
    // The -3 or -2 value only goes to the log; the caller gets -1 for any TCP failure.
    const int ret = tcp.status().code() == platform::kWsaEtimedout ? -3 : -2;
    SONAVEL_LOG(kLogError, "create tcp sock fail, ret=%d", ret);
    return -1;
  }
  platform::Result<int> udp = platform::OpenUdpIPv4();
  if (!udp.ok()) {
    // The connected TCP descriptor is closed so a failed Initialise leaves tcp_ at -1 and holds
    // nothing open.
    platform::CloseDescriptor(tcp.value());
    SONAVEL_LOG(kLogError, "dis here");
    return -2;
  }
  tcp_ = tcp.value();
  udp_ = udp.value();
  // The first keep-alive falls one period after Initialise.
  keepalive_due_ms_ = talk_base::ClockMilliseconds() + static_cast<std::uint32_t>(timings_.keepalive_period_ms);
  stop_.store(false);
  closed_.store(false);
  initialised_.store(true);
  return 0;
}

void AsyncNetIO::Stop() {
  stop_.store(true);
  // The notify ends a poll that could otherwise block for up to a keep-alive period before it sees
  // stop_.
  wake_.notify();
  Wait();
}

void* AsyncNetIO::Thread() {
  ThreadStarted();
  while (!stop_.load() && Poll()) {
  }
  return nullptr;
}

bool AsyncNetIO::Poll() {
  const bool open = !closed_.load();
  bool want_write;
  {
    std::lock_guard<std::recursive_mutex> guard(backlog_lock_);
    want_write = want_write_;
  }
  // Once closed, only the wake event is polled, with the full period as timeout.
  int timeout_ms = timings_.keepalive_period_ms;
  if (open) {
    // Unsigned subtraction: the millisecond clock may wrap between two polls.
    const std::int32_t left = talk_base::ClockDifference(keepalive_due_ms_, talk_base::ClockMilliseconds());
    // Example: with the keep-alive due at 5000 and the clock at 3200, the poll waits 1800 ms; if
    // it is past due, it waits 0.
    timeout_ms = left < 0 ? 0 : left;
  }
  platform::PollEntry entries[3];
  entries[0] = {wake_.getHandle(), true, false};
  entries[1] = {open ? tcp_ : -1, true, want_write};
  entries[2] = {open ? udp_ : -1, true, false};
  platform::Result<int> ready = platform::PollSockets(entries, 3, timeout_ms);
  if (!ready.ok()) {  // poll itself failing would fail again at once: end the thread
    CloseAndReport(ready.status().code());
    return false;
  }
  // Consumes the wake signal with a zero wait so it does not end the next poll at once.
  if (entries[0].readable) wake_.waitForEvent(0);
  // closed_ is checked again before each step because any earlier step may have closed the
  // connection.
  if (entries[1].readable && !closed_.load()) ReceiveTcp();
  if (entries[1].writable && !closed_.load()) Flush();
  if (entries[2].readable && !closed_.load()) ReceiveUdp();
  if (!closed_.load() && talk_base::ClockDifference(talk_base::ClockMilliseconds(), keepalive_due_ms_) >= 0) {
    keepalive_due_ms_ = talk_base::ClockMilliseconds() + static_cast<std::uint32_t>(timings_.keepalive_period_ms);
    SendKeepAlive();
  }
  return true;
}

void AsyncNetIO::SendKeepAlive() {
  PingPacket ping;
  ping.user = own_id_;
  ping.ping_id = ++ping_id_;
  ping.time_s = static_cast<std::uint32_t>(std::time(nullptr));
  std::uint8_t record[kPingSize];
  std::size_t length = 0;
  // If encoding fails, this ping is skipped and the next one comes a period later.
  if (EncodePingPacket(ping, record, sizeof record, &length) == 0) QueueSend(record, length);
}

void AsyncNetIO::ReceiveTcp() {
  // With the buffer full, nothing is read and only the buffered records are parsed.
  if (receive_fill_ < kReceiveBufferSize) {
    platform::Result<std::size_t> got =
        platform::ReceiveSocket(tcp_, receive_ + receive_fill_, kReceiveBufferSize - receive_fill_);
    if (!got.ok()) {
      Console("data recv error\n");
      // A would-block leaves the connection open; any other error closes it.
      if (got.status().code() != platform::kWsaEwouldblock) CloseAndReport(got.status().code());
      return;
    }
    if (got.value() == 0) {
      CloseAndReport(kServerClosed);
      return;
    }
    Console("data recv success\n");
    receive_fill_ += got.value();
  }
  std::size_t start = 0;
  while (receive_fill_ - start >= 4) {
    const std::uint8_t* record = receive_ + start;
    const std::uint16_t length = GetU16(record);
    // Example: a length of 65100 or a class byte of 5 drops everything buffered.
    if (length > kMaxRecordLength || record[2] > kMaxRecordClass) {
      SONAVEL_LOG(kLogWarn, "dropped %zu bytes of a malformed stream", receive_fill_ - start);
      start = receive_fill_;  // out of step: what is buffered is lost, the connection stays
      break;
    }
    // A length of 2, or 9000 with a buffer of 8192, can never complete as a record.
    if (length < 4 || length > kReceiveBufferSize) {
      // Such a record never completes: waiting for it would stall the connection for good.
      receive_fill_ = 0;
      CloseAndReport(kServerOutOfStep);
      return;
    }
    // A partial record waits for more bytes.
    if (receive_fill_ - start < length) break;
    handler_->HandleControlRecord(record, length);
    // The handler may have closed the connection; nothing more is parsed then.
    if (closed_.load()) return;
    start += length;
  }
  // Moves the unparsed tail to the front, e.g. with 10 bytes buffered and one 6-byte record
  // handled, 4 bytes move and the fill becomes 4.
  std::memmove(receive_, receive_ + start, receive_fill_ - start);
  receive_fill_ -= start;
}

void AsyncNetIO::ReceiveUdp() {
  // Caps the datagrams per wake so a UDP flood cannot starve TCP and the keep-alive.
  for (int i = 0; i < kMaxDatagramsPerWake && !closed_.load(); ++i) {
    std::uint32_t from_ip = 0;
    std::uint16_t from_port = 0;
    platform::Result<std::size_t> got =
        platform::ReceiveDatagram(udp_, datagram_, sizeof datagram_, &from_ip, &from_port);
    if (!got.ok() || got.value() == 0) return;
    if (from_ip != server_ip_ || from_port != server_port_) continue;  // only the voice server speaks here
    handler_->HandleDatagram(datagram_, got.value());
  }
}

int AsyncNetIO::SendDatagram(const std::uint8_t* bytes, std::size_t length) {
  if (closed_.load()) return -1;
  return platform::SendDatagram(udp_, server_ip_, server_port_, bytes, length).ok() ? 0 : -2;
}

int AsyncNetIO::SendBacklogLocked(int* error) {
  platform::Result<std::size_t> sent = platform::SendSocket(tcp_, backlog_, backlog_fill_);
  if (!sent.ok()) {
    *error = sent.status().code();
    return -1;
  }
  const std::size_t n = sent.value();
  // A partial send keeps the rest at the front, e.g. with 100 bytes queued and 60 sent, 40 remain.
  std::memmove(backlog_, backlog_ + n, backlog_fill_ - n);
  backlog_fill_ -= n;
  return static_cast<int>(n);
}

// One send of the backlog from QueueSend: its console lines, and the error that must
// close the connection (0 when none; a full kernel buffer only keeps the bytes queued).
int AsyncNetIO::SendQueuedLocked(const char* line_format) {
  const std::size_t before = backlog_fill_;
  int error = 0;
  if (SendBacklogLocked(&error) < 0) {
    Console("data send error\n");
    // A full kernel buffer is not a failure: the bytes stay queued for Flush.
    return error == platform::kWsaEwouldblock ? 0 : error;
  }
  if (before != kKeepAliveSize) {
    char line[96];
    std::snprintf(line, sizeof line, line_format, tcp_, before);
    Console(line);
  }
  return 0;
}

int AsyncNetIO::QueueSend(const std::uint8_t* bytes, std::size_t length) {
  int failure = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(backlog_lock_);
    if (closed_.load()) {
      Console("data send error\n");
      return -1;
    }
    // Older backlog bytes go first, so the bytes reach the server in the order they were queued.
    if (backlog_fill_ > 0) failure = SendQueuedLocked("send 1111111socket: %d  send_pos: %zu  \n");
    if (failure == 0) {
      // Bytes that do not fit are refused without closing, e.g. 200 bytes when 4000 of 4096 are
      // queued.
      if (length > kBacklogSize - backlog_fill_) {
        Console("data send error\n");
        return -1;
      }
      std::memcpy(backlog_ + backlog_fill_, bytes, length);
      backlog_fill_ += length;
      failure = SendQueuedLocked("send sucess      socket: %d    send_pos: %zu\n");
      if (failure == 0) {
        // Write interest follows a non-empty backlog; the poll is woken only when it changes.
        const bool want = backlog_fill_ > 0;
        if (want != want_write_) {
          want_write_ = want;
          wake_.notify();  // the poll must learn of the new write interest
        }
        return 0;
      }
    }
  }
  // Runs outside the lock because CloseAndReport takes the lock itself and then calls the handler.
  CloseAndReport(failure);
  return -1;
}

void AsyncNetIO::Flush() {
  int failure = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(backlog_lock_);
    int error = 0;
    if (backlog_fill_ > 0 && SendBacklogLocked(&error) < 0) {
      if (error == platform::kWsaEwouldblock) return;
      failure = error;
    } else {
      // An empty backlog or a successful send updates the write interest; a would-block leaves it
      // set.
      want_write_ = backlog_fill_ > 0;
      return;
    }
  }
  CloseAndReport(failure);
}

bool AsyncNetIO::CloseLocked() {
  // The exchange lets only the first caller close the connection and report it.
  if (closed_.exchange(true)) return false;
  platform::ShutdownSocket(tcp_);
  backlog_fill_ = 0;
  want_write_ = false;
  wake_.notify();
  return true;
}

void AsyncNetIO::Close() {
  std::lock_guard<std::recursive_mutex> guard(backlog_lock_);
  CloseLocked();
}

void AsyncNetIO::CloseAndReport(int code) {
  bool closed_here;
  {
    std::lock_guard<std::recursive_mutex> guard(backlog_lock_);
    closed_here = CloseLocked();
  }
  // The handler hears of the failure only from the call that closed the connection, and with no
  // lock held.
  if (closed_here) handler_->HandleNetworkError(code);
}

}  // namespace sonavel
