// One blocking TCP connection to a service server (main, group, enterprise or discussion
// server): connects with Nagle off, stamps and sends packets, keeps copies of requests
// whose answers are matched later, reads and checks every frame on a receive thread and
// hands it whole to the owning service, and calls the service's heart beat from a
// keep-alive thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "talk_base/base/sigslot.h"
#include "talk_base/wire/PacketHeader.h"

namespace platform {
class BlockingTcpSocket;
}

// Used from the client thread (requests, connect, close), its own receive thread (the
// service's dispatcher) and its keep-alive thread. Sends, the sequence counter and the
// kept requests are serialised by one lock; the socket is swapped under another. The
// owner may destroy it from any thread, also from inside one of its own callbacks on
// the receive or keep-alive thread: that thread then touches nothing of it afterwards.
class OvServer {
 public:
  enum State { kClosed = 0, kConnected = 1, kBroken = 2 };

  static constexpr std::uint32_t kKeepAliveIntervalMs = 50000;
  // Requests kept for an answer that never came are dropped oldest first past this.
  static constexpr std::size_t kMaxPending = 1024;

  // Runs on the receive thread with the accepted header and its whole body (total
  // length minus the header), read before the call whatever the handler does.
  using ReceiveCallback = std::function<void(const packet::PacketHeader&, std::span<const std::uint8_t> body)>;
  using KeepAliveCallback = std::function<int()>;
  using ReloginCallback = std::function<int()>;

  // Address in network order, port in host order, server number 1 to 5.
  OvServer(std::uint32_t ipv4_network_order, std::uint16_t port, int server_number);
  ~OvServer();
  OvServer(const OvServer&) = delete;
  OvServer& operator=(const OvServer&) = delete;

  // (server number, error): the Winsock number of a socket failure, or -1 for a refused
  // header. Emitted on whichever thread met the failure, never for a socket the owner
  // closed on purpose.
  sigslot::signal2<int, int, sigslot::multi_threaded_local> SignalError;

  // Set by the owner before the first connect; an unset callback is skipped.
  void SetReceiveCallback(ReceiveCallback callback);
  void SetKeepAliveCallback(KeepAliveCallback callback);
  void SetReloginCallback(ReloginCallback callback);
  // Unsets all three and waits until none of them runs on another thread, so the object
  // they call can be destroyed while this connection and its threads live on.
  void ClearCallbacks();
  // Tests: heart beats in milliseconds instead of 50 s.
  void SetKeepAliveIntervalMs(std::uint32_t interval_ms) { keep_alive_interval_ms_ = interval_ms; }
  // How long the server may stay silent after a heart beat (no frame at all) before the
  // link counts as dead and is dropped as if the server had closed it; 0 (the default):
  // never. A frozen server otherwise keeps the client "logged in" for as long as it is.
  void SetKeepAliveAnswerTimeoutMs(std::uint32_t timeout_ms) { keep_alive_answer_timeout_ms_ = timeout_ms; }

  // New socket, TCP_NODELAY, blocking connect. 1 or 0; the state is not changed.
  int Connect();
  // Only when closed or broken: close, connect, state connected, new receive thread on
  // the link just made. A Close on another thread while it connects wins: 0, closed.
  int Reconnect();
  // Logged-in flag 0, socket shut down and closed, state closed. A receive thread
  // still running ends quietly; the keep-alive thread is left to StopKeepAlive. Any
  // thread, also while another one is inside Reconnect.
  void Close();

  // The packet's command id and total length are filled and its size is that total.
  // 1 sent, 0 not sent (not connected: nothing stamped; a socket failure: broken state
  // and the error signal).
  int SendPacket(std::span<std::uint8_t> packet);
  // Keeps a stamped copy for FindPending, then sends whatever the state; a failed send
  // leaves the copy kept.
  int SendAndKeep(std::span<std::uint8_t> packet);
  // Takes back the kept copy with this sequence, and with this command id when one is
  // given; nullopt when there is none (a copy of another command stays kept).
  std::optional<std::vector<std::uint8_t>> FindPending(std::uint32_t sequence,
                                                       std::optional<std::uint32_t> command = std::nullopt);

  // Reads exactly `count` bytes from the connection: 1, or 0 (not connected, or a socket
  // failure, reported with the error signal).
  int RecvExact(void* buffer, std::size_t count);
  // Reads one header and checks it against this server's size table: 1 accepted, 0 not
  // (a refused header is logged and signalled with -1).
  int Server(packet::PacketHeader* header);

  int ReconnectProc();
  void CallReceive(const packet::PacketHeader& header, std::span<const std::uint8_t> body);
  int CallKeepAlive();
  // Replaces a running heart-beat loop (also when called from inside its callback).
  void StartKeepAlive();
  void StopKeepAlive();

  int GetState() const { return state_.load(); }
  int GetServerNumber() const { return server_number_; }
  int IsLoggedIn() const { return logged_in_.load(); }
  void SetLoggedIn(int value) { logged_in_.store(value); }

  // The size tables of servers 1 to 5.
  static int UserSizeTable(std::uint32_t command, std::uint32_t total_length);
  static int AnySizeTable(std::uint32_t command, std::uint32_t total_length);
  static int GroupSizeTable(std::uint32_t command, std::uint32_t total_length);
  static int EnterpriseSizeTable(std::uint32_t command, std::uint32_t total_length);
  static int DiscussSizeTable(std::uint32_t command, std::uint32_t total_length);

 private:
  struct Link;  // one connected socket; shared with the receive thread reading it

  std::shared_ptr<Link> CurrentLink() const;
  std::uint64_t ClosesSoFar() const;
  // A connected socket, or null (a failed connect is signalled).
  std::shared_ptr<Link> ConnectLink();
  // Makes link the current one (and the state connected when asked) unless Close ran
  // since `closes` was read; false then, and the link is dropped.
  bool PublishLink(std::shared_ptr<Link> link, std::uint64_t closes, bool connected);
  int Send(std::span<std::uint8_t> packet, bool keep);
  int RecvExactOn(Link& link, void* buffer, std::size_t count);
  int ReadHeaderOn(Link& link, packet::PacketHeader* header);
  void ReceiveLoop(std::shared_ptr<Link> link);
  void KeepAliveLoop(std::uint64_t generation);
  // Shuts the socket down without marking it closed by us: the receive thread then meets
  // its end and reports it as the server's, on the road every dropped link takes.
  void DropSilentLink(std::int64_t silent_ms);
  // Joins a finished or woken thread, or keeps it for the destructor when it is the
  // calling thread itself.
  void EndThread(std::thread& thread);

  const std::uint32_t address_;  // network order
  const std::uint16_t port_;     // host order
  const int server_number_;
  // Set first by the destructor and shared with every call under way: a thread whose
  // callback destroyed the object sees it once the callback returns and leaves at once.
  const std::shared_ptr<std::atomic<bool>> destroyed_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<int> state_{kClosed};
  std::atomic<int> logged_in_{0};

  // A callback is copied under callbacks_mutex_ and run outside it; the threads inside
  // one are counted so ClearCallbacks can wait for them.
  template <class Callback, class... Args>
  auto Invoke(const Callback& member, Args&&... args);

  std::mutex callbacks_mutex_;
  std::condition_variable callbacks_idle_;
  std::vector<std::thread::id> in_callback_;  // one entry per call under way
  ReceiveCallback receive_callback_;
  KeepAliveCallback keep_alive_callback_;
  ReloginCallback relogin_callback_;
  std::atomic<std::uint32_t> keep_alive_interval_ms_{kKeepAliveIntervalMs};
  std::atomic<std::uint32_t> keep_alive_answer_timeout_ms_{0};
  // When the receive thread last read a header, on the steady clock in milliseconds.
  std::atomic<std::int64_t> last_frame_ms_{0};

  mutable std::mutex link_mutex_;  // guards link_ and closes_; never held across a socket call
  std::shared_ptr<Link> link_;     // null while closed
  std::uint64_t closes_ = 0;       // Close calls so far

  std::recursive_mutex send_mutex_;  // stamping, sending and the kept list
  std::uint32_t sequence_ = 0;       // the last sequence sent; never reset
  std::vector<std::vector<std::uint8_t>> pending_;  // kept requests, oldest first

  std::mutex threads_mutex_;  // the thread handles below
  std::thread receive_thread_;
  std::thread keep_alive_thread_;
  std::vector<std::thread> retired_;  // ended from inside themselves; joined at destruction

  std::mutex keep_alive_mutex_;
  std::condition_variable keep_alive_wake_;
  bool keep_alive_stop_ = false;          // under keep_alive_mutex_
  std::uint64_t keep_alive_generation_ = 0;  // under keep_alive_mutex_: only this loop beats
};
