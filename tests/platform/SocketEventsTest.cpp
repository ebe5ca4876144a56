/*
 * Drives the socket watcher through a message window on the test thread. SelectSocketEvents ties a
 * descriptor to a window, a message id and an event mask, and each ready event is posted as that
 * message: the descriptor is in first, and the event and error are packed in second. Once posted,
 * an event stays quiet until EnableSocketEvents re-arms it. A watch ends through
 * ForgetSocketEvents, an empty mask or the window's destruction. EventLog records what arrives,
 * and WaitFor and NothingPending pump the thread's loop to see arrivals or their absence.
 */
#include "platform/socket_events.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/WaitUntil.h"

namespace platform {
namespace {

// Message id for the notifications, taken from the user range; only messages with this id are
// logged.
constexpr std::uint32_t kNotify = kFirstUserMessage + 50;

// One posted notification. The defaulted == and the << below let EXPECT_EQ compare and print
// single events and whole vectors of them.
struct Event {
  int fd;
  std::uint32_t event;
  int error;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << "{fd " << e.fd << ", event " << e.event << ", error " << e.error << "}";
}

// A window on the test thread that records the socket events it is given.
class EventLog {
 public:
  EventLog() {
    window_ = CreateMessageWindow({"SocketTest", "", [this](const WindowMessage& m) {
                                     if (m.id == kNotify) {
                                       // first carries the descriptor; SocketEventOf and
                                       // SocketErrorOf unpack the event and error from second.
                                       events.push_back({static_cast<int>(m.first), SocketEventOf(m.second),
                                                         SocketErrorOf(m.second)});
                                     }
                                     return std::intptr_t{0};
                                   }})
                  .value();
  }
  ~EventLog() { DestroyWindow(window_); }
  WindowId window() const { return window_; }

  // Runs the loop until n events are recorded; false at the deadline.
  bool WaitFor(std::size_t n) {
    return test_support::WaitUntil([&] { return events.size() >= n; }, test_support::WindowLoopStep(-1));
  }
  // What is ready now is posted by the loop's next look: nothing may be waiting.
  bool NothingPending() {
    // Any message taken, logged or not, makes this false; only three zero-wait timeouts in a row
    // count as nothing pending.
    WindowMessage m;
    for (int i = 0; i < 3; ++i) {
      if (GetThreadMessage(&m, 0, 0) != MessageTake::TimedOut) return false;
    }
    return true;
  }

  std::vector<Event> events;

 private:
  WindowId window_ = kNoWindow;
};

// Connects to the loopback port. A blocking socket connects at once; a nonblocking one may return
// EINPROGRESS, which is also accepted. The caller owns the returned descriptor and closes it.
int ConnectedClient(std::uint16_t port, bool blocking) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  EXPECT_TRUE(rc == 0 || errno == EINPROGRESS);
  return fd;
}

// Takes one connection through write, read and close. Each event arrives once. A re-arm while its
// condition still holds posts it again, and a re-arm after the condition clears posts nothing. The
// peer's close arrives as a single kSocketClose.
TEST(SocketEvents, EachEventIsPostedOnceUntilReArmedAndTheDataComesBeforeOneClose) {
  test_support::LoopbackTcpPeer peer;
  const int fd = ConnectedClient(peer.Listen(), true);
  ASSERT_TRUE(peer.Accept());
  EventLog log;
  // The selection is made after the connection is up, so the first event is write readiness alone,
  // with no connect event.
  ASSERT_TRUE(SelectSocketEvents(fd, log.window(), kNotify, kSocketRead | kSocketWrite | kSocketClose));
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_EQ(log.events.back(), (Event{fd, kSocketWrite, 0}));  // connected and writable

  ASSERT_TRUE(peer.Write("abc"));
  ASSERT_TRUE(log.WaitFor(2));
  EXPECT_EQ(log.events.back(), (Event{fd, kSocketRead, 0}));
  EXPECT_TRUE(log.NothingPending());  // the data is still there, but nobody asked again

  // The three bytes are still unread, so re-arming read posts a second read event.
  EnableSocketEvents(fd, kSocketRead);
  ASSERT_TRUE(log.WaitFor(3));
  EXPECT_EQ(log.events.back(), (Event{fd, kSocketRead, 0}));
  char buffer[8];
  // Draining all 3 bytes clears the read condition, so the re-arm that follows finds nothing to
  // post.
  ASSERT_EQ(::recv(fd, buffer, sizeof buffer, 0), 3);
  EnableSocketEvents(fd, kSocketRead);
  EXPECT_TRUE(log.NothingPending());

  peer.CloseConnection();
  ASSERT_TRUE(log.WaitFor(4));
  EXPECT_EQ(log.events.back(), (Event{fd, kSocketClose, 0}));
  EnableSocketEvents(fd, kSocketRead | kSocketClose);  // the end of stream is no read, the close no repeat
  EXPECT_TRUE(log.NothingPending());
  EXPECT_EQ(log.events.size(), 4u);
  ForgetSocketEvents(fd);
  ::close(fd);
}

// A nonblocking connect watched for connect events. To a listening port it posts kSocketConnect
// with error 0, then kSocketWrite. To a port with no listener it posts only kSocketConnect
// carrying kWsaEconnrefused, and the watch ends, so nothing follows.
TEST(SocketEvents, AConnectIsReportedWithItsErrorAndARefusedOneEndsTheWatch) {
  test_support::LoopbackTcpPeer listening;
  const std::uint16_t open_port = listening.Listen();
  test_support::LoopbackTcpPeer closed;
  // Listening and then stopping yields a loopback port with no listener behind it, so a connect to
  // it is refused.
  const std::uint16_t refused_port = closed.Listen();
  closed.StopListening();
  struct Case {
    std::uint16_t port;
    std::vector<Event> (*expected)(int fd);
  };
  const Case cases[] = {
      {open_port, [](int fd) { return std::vector<Event>{{fd, kSocketConnect, 0}, {fd, kSocketWrite, 0}}; }},
      {refused_port, [](int fd) { return std::vector<Event>{{fd, kSocketConnect, kWsaEconnrefused}}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port == open_port ? "open port" : "refused port");
    EventLog log;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const std::uint32_t all = kSocketRead | kSocketWrite | kSocketConnect | kSocketClose;
    ASSERT_TRUE(SelectSocketEvents(fd, log.window(), kNotify, all));
    EXPECT_TRUE(log.NothingPending());  // no peer yet: an unconnected socket looks hung up to poll
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(c.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    EnableSocketEvents(fd, kSocketConnect);
    const std::vector<Event> expected = c.expected(fd);
    ASSERT_TRUE(log.WaitFor(expected.size()));
    EXPECT_EQ(log.events, expected);
    EXPECT_TRUE(log.NothingPending());
    ForgetSocketEvents(fd);
    ::close(fd);
  }
}

// Two clients queue on the listener, yet one arming yields one accept event. After the first
// accept, a re-arm reports the connection still queued; after the second, a re-arm reports
// nothing.
TEST(SocketEvents, AListenerHearsOneAcceptPerArming) {
  EventLog log;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero, so bind takes a free port; getsockname writes the chosen one back into
  // any.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof(any)), 0);
  ASSERT_EQ(::listen(listener, 5), 0);
  socklen_t length = sizeof(any);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&any), &length);
  ASSERT_TRUE(SelectSocketEvents(listener, log.window(), kNotify, kSocketAccept));
  const int first = ConnectedClient(ntohs(any.sin_port), true);
  const int second = ConnectedClient(ntohs(any.sin_port), true);
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_EQ(log.events.back(), (Event{listener, kSocketAccept, 0}));
  EXPECT_TRUE(log.NothingPending());
  ::close(::accept(listener, nullptr, nullptr));
  EnableSocketEvents(listener, kSocketAccept);
  ASSERT_TRUE(log.WaitFor(2));  // the second connection still waits
  ::close(::accept(listener, nullptr, nullptr));
  EnableSocketEvents(listener, kSocketAccept);
  EXPECT_TRUE(log.NothingPending());
  ForgetSocketEvents(listener);
  for (int fd : {listener, first, second}) ::close(fd);
}

// The selection comes from another thread while the window's thread is blocked in its loop. The
// event still arrives there, so the selection must wake that wait.
TEST(SocketEvents, ASelectionFromAnotherThreadWakesTheOwnersLoop) {
  test_support::LoopbackTcpPeer peer;
  const int fd = ConnectedClient(peer.Listen(), true);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(peer.Write("x"));
  EventLog log;
  std::thread other([&] { SelectSocketEvents(fd, log.window(), kNotify, kSocketRead); });
  ASSERT_TRUE(log.WaitFor(1));  // blocked in the loop's wait when the selection came
  other.join();
  EXPECT_EQ(log.events.back(), (Event{fd, kSocketRead, 0}));
  ForgetSocketEvents(fd);
  ::close(fd);
}

// Each of the three ways to end a watch is tried on a fresh connection; data written afterwards
// must post nothing.
TEST(SocketEvents, TheWatchEndsByForgettingByAnEmptySelectionOrWithTheWindow) {
  const std::function<void(int, WindowId)> enders[] = {
      [](int fd, WindowId) { ForgetSocketEvents(fd); },
      [](int fd, WindowId w) { EXPECT_TRUE(SelectSocketEvents(fd, w, kNotify, 0)); },
      [](int, WindowId w) { DestroyWindow(w); },
  };
  for (const auto& end : enders) {
    test_support::LoopbackTcpPeer peer;
    const int fd = ConnectedClient(peer.Listen(), true);
    ASSERT_TRUE(peer.Accept());
    EventLog log;
    ASSERT_TRUE(SelectSocketEvents(fd, log.window(), kNotify, kSocketRead));
    end(fd, log.window());
    ASSERT_TRUE(peer.Write("x"));
    EXPECT_TRUE(log.NothingPending());
    EXPECT_TRUE(log.events.empty());
    ::close(fd);
  }
}

// Selecting for a destroyed window's id fails instead of registering a watch.
TEST(SocketEvents, NoSelectionForAWindowThatIsGone) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  WindowId gone = CreateMessageWindow({"SocketTest", "", nullptr}).value();
  DestroyWindow(gone);
  EXPECT_FALSE(SelectSocketEvents(fd, gone, kNotify, kSocketRead));
  ::close(fd);
}

}  // namespace
}  // namespace platform
