/*
 * Exercises the cross-process window registry. Each published message window gets socket and owner
 * files named window-… in the runtime folder. FindTopLevelWindow walks those entries and asks
 * each, over its socket, for class and title, so a window can be found by class, title or both.
 * Close and destroy requests return the window's answer or an error code in a Result. Entries
 * whose owner lock is no longer held are removed by lookups and by SweepDeadWindowEntries. Peer
 * programs, raw sockets and forked children play the other processes.
 */
#include "platform/window_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace platform {
namespace {

// Timer id for the close test's fallback; if this timer fires, the loop quits with 99.
constexpr std::uintptr_t kSafetyTimer = 99;

// The registry's files in the folder: with sockets_only, the entries' sockets alone;
// else their owner files too.
std::vector<std::string> WindowSocketFiles(const std::string& dir, bool sockets_only = true) {
  // Keeps names starting with window-, and with sockets_only only those ending in .sock. A staged
  // .sock-new name does not end in .sock, so only the full listing counts it.
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      const bool socket = name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0;
      if (name.rfind("window-", 0) == 0 && (socket || !sockets_only)) names.push_back(dir + "/" + name);
    }
    ::closedir(d);
  }
  return names;
}

sockaddr_un UnixAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most sun_path's size minus one byte. The zeroed struct keeps the last byte NUL, so
  // an overlong path is cut short rather than left unterminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  return addr;
}

// A socket bound at path; listening or not.
int BoundSocket(const std::string& path, bool listening) {
  const sockaddr_un addr = UnixAddress(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Bind creates the socket file at the path; while the socket is not listening, connects to it
  // are refused.
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  if (listening) {
    EXPECT_EQ(::listen(fd, 4), 0);
  }
  return fd;
}

int ConnectedTo(const std::string& path) {
  const sockaddr_un addr = UnixAddress(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  return fd;
}

WindowId Publish(const std::string& class_name, const std::string& title, WindowProcedure proc = nullptr,
                 bool published = true) {
  // With published false, the window is made but not listed in the registry.
  Result<WindowId> w = CreateMessageWindow({class_name, title, std::move(proc), published});
  EXPECT_TRUE(w.ok()) << w.status().message();
  return w.ok() ? *w : kNoWindow;
}

// Lookups by class and title, by title alone and by class alone all find the one published window.
// Class matching is case-sensitive, and the unpublished window is never found. A retitle changes
// what matches at once, and destroying both windows leaves no socket files.
TEST(WindowRegistry, FindsPublishedWindowsByClassAndTheirCurrentTitle) {
  test_support::ScopedRuntimeDir runtime;
  const WindowId w = Publish("OrvaneWnd", "OrvaneMainWnd");
  const WindowId hidden = Publish("OrvaneWnd", "Unlisted", nullptr, false);

  struct Case {
    const char* what;
    std::optional<std::string_view> class_name, title;
    bool found;
  };
  const Case before[] = {
      {"class and title", "OrvaneWnd", "OrvaneMainWnd", true},
      {"title only", std::nullopt, "OrvaneMainWnd", true},
      {"class only", "OrvaneWnd", std::nullopt, true},
      {"other class", "TFileNoteRecver", "OrvaneMainWnd", false},
      {"case differs", "orvanewnd", "OrvaneMainWnd", false},
      {"unpublished window", "OrvaneWnd", "Unlisted", false},
  };
  for (const Case& c : before) {
    SCOPED_TRACE(c.what);
    std::optional<FoundWindow> found = FindTopLevelWindow(c.class_name, c.title);
    ASSERT_EQ(found.has_value(), c.found);
    if (found) {
      EXPECT_EQ(found->window, w);
      EXPECT_EQ(found->pid, ::getpid());
    }
  }

  ASSERT_TRUE(SetWindowTitle(w, "10001"));
  EXPECT_FALSE(FindTopLevelWindow("OrvaneWnd", "OrvaneMainWnd"));
  ASSERT_TRUE(FindTopLevelWindow("OrvaneWnd", "10001"));

  DestroyWindow(w);
  DestroyWindow(hidden);
  EXPECT_FALSE(FindTopLevelWindow("OrvaneWnd", std::nullopt));
  EXPECT_TRUE(WindowSocketFiles(runtime.path()).empty());
}

TEST(WindowRegistry, ASecondProcessFindsTheRetitledWindowAndClosesIt) {
  test_support::ScopedRuntimeDir runtime;
  std::vector<std::uint32_t> seen;
  // The procedure records each message id. kWindowDestroyed quits the loop with 0, so a run that
  // ends with 0 means the peer's close went through.
  const WindowId w = Publish("OrvaneWnd", "OrvaneMainWnd", [&](const WindowMessage& m) -> std::intptr_t {
    seen.push_back(m.id);
    if (m.id == kWindowDestroyed) PostQuit(0);
    if (m.id == kWindowTimer && m.first == kSafetyTimer) PostQuit(99);  // the peer never came
    // The comma expression destroys the window first, then returns 7 as the answer to the close.
    return m.id == kWindowClosing ? (DestroyWindow(m.window), 7) : 0;
  });
  SetWindowTitle(w, "12345");
  // Fallback of 10000 ms: if the peer never arrives, the loop ends with 99 instead of hanging.
  SetWindowTimer(w, kSafetyTimer, 10000);
  test_support::PeerProgram peer({"window-close", "OrvaneWnd", "12345"});
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_EQ(peer.ReadLine(), "found " + std::to_string(::getpid()));
  EXPECT_EQ(peer.ReadLine(), "closed 7");
  EXPECT_EQ(peer.WaitExit(), 0);
  EXPECT_FALSE(IsWindow(w));
  // Exactly these four messages in this order, so the safety timer never fired.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{kWindowCreated, kWindowClosing, kWindowDestroyed, kWindowFinalDestroy}));
}

// Here the other process owns the window and retitles it on command. The found pid is the peer's,
// and a destroy request is answered with 1. A second request to the window that is gone gives
// kErrorInvalidWindowHandle.
TEST(WindowRegistry, DestroysAnotherProgramsWindowAfterItsTitleChanged) {
  test_support::ScopedRuntimeDir runtime;
  test_support::PeerProgram peer({"window-own", "OrvaneWnd", "OrvaneMainWnd"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  peer.WriteLine("title 777");
  ASSERT_EQ(peer.ReadLine(), "titled");
  EXPECT_FALSE(FindTopLevelWindow("OrvaneWnd", "OrvaneMainWnd"));
  std::optional<FoundWindow> found = FindTopLevelWindow("OrvaneWnd", "777");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, peer.process().pid());
  Result<std::intptr_t> destroyed = RequestWindowDestroy(*found);
  ASSERT_TRUE(destroyed.ok()) << destroyed.status().message();
  EXPECT_EQ(*destroyed, 1);
  EXPECT_EQ(peer.ReadLine(), "destroyed");
  EXPECT_EQ(peer.WaitExit(), 0);
  Result<std::intptr_t> again = RequestWindowDestroy(*found);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.status().code(), kErrorInvalidWindowHandle);
}

TEST(WindowRegistry, AnEntryLeftByAProgramThatDiedIsNotFoundAndIsRemoved) {
  test_support::ScopedRuntimeDir runtime;
  test_support::PeerProgram peer({"window-own", "OrvaneWnd", "OrvaneMainWnd"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  ASSERT_EQ(WindowSocketFiles(runtime.path()).size(), 1u);
  // After signal 9 the peer cannot remove its own files. The lookup must skip the dead entry and
  // also delete both of its files.
  ASSERT_TRUE(peer.process().Terminate(9).ok());
  ASSERT_TRUE(peer.process().Wait(test_support::kWaitDeadlineMs));
  EXPECT_FALSE(FindTopLevelWindow("OrvaneWnd", "OrvaneMainWnd"));
  EXPECT_TRUE(WindowSocketFiles(runtime.path(), false).empty());
}

// The owner's lock decides, not the socket: a refusing entry (a window between bind and
// listen, as an older publisher left it visible) of a live owner stays.
TEST(WindowRegistry, AnEntryThatRefusesIsRemovedOnlyOnceItsOwnerHasDied) {
  test_support::ScopedRuntimeDir runtime;
  // Hand-made entry: its owner file is locked by this test, and its socket is bound but not
  // listening, so connects to it are refused while the owner lives.
  const std::string entry = runtime.path() + "/window-4242-1-0123456789abcdef";
  const int owner = ::open((entry + ".owner").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(owner, 0);
  ASSERT_EQ(::flock(owner, LOCK_EX | LOCK_NB), 0);
  const int refusing = BoundSocket(entry + ".sock", false);
  const WindowId live = Publish("OrvaneWnd", "OrvaneMainWnd");

  EXPECT_FALSE(FindTopLevelWindow("Other", std::nullopt));  // walks both entries
  SweepDeadWindowEntries();
  // The refusing entry stays because its lock is held; with the live window's socket that makes
  // two.
  EXPECT_EQ(WindowSocketFiles(runtime.path()).size(), 2u);

  // A publisher that died between binding and renaming left its staged socket.
  const int staged = BoundSocket(runtime.path() + "/window-4243-1-0123456789abcdef.sock-new", false);
  ::close(owner);  // the owner dies
  // With the lock released by close, the sweep removes the refusing entry and the staged .sock-new
  // file, leaving only the live window's files.
  SweepDeadWindowEntries();
  EXPECT_EQ(WindowSocketFiles(runtime.path(), false).size(), 2u);  // the live window's two files
  EXPECT_TRUE(FindTopLevelWindow("OrvaneWnd", "OrvaneMainWnd"));
  ::close(refusing);
  ::close(staged);
  DestroyWindow(live);
}

TEST(WindowRegistry, PeersThatConnectAndSayNothingHoldUpNoLookup) {
  test_support::ScopedRuntimeDir runtime;
  const WindowId w = Publish("OrvaneWnd", "OrvaneMainWnd");
  std::optional<FoundWindow> found = FindTopLevelWindow("OrvaneWnd", "OrvaneMainWnd");
  ASSERT_TRUE(found);
  std::vector<int> silent;
  // The silent connections stay open through the lookup below and are closed only after it.
  for (int i = 0; i < 3; ++i) silent.push_back(ConnectedTo(found->socket_path));
  // Served one at a time, each silent peer held the service for its whole deadline, and
  // this lookup's own deadline ran out behind them.
  EXPECT_TRUE(FindTopLevelWindow("OrvaneWnd", "OrvaneMainWnd"));
  for (int fd : silent) ::close(fd);
  DestroyWindow(w);
}

// A listener that closes with the request still queued gives kErrorInvalidWindowHandle. A peer
// that accepts but never answers gives kErrorTimeout once the 100 ms run out.
TEST(WindowRegistry, AWindowGoneUnderARequestIsAnInvalidWindowAndOnlySilenceATimeOut) {
  test_support::ScopedRuntimeDir runtime;
  struct Case {
    const char* what;
    bool answer_by_closing;  // the listener goes with the request queued, unanswered
    int timeout_ms;          // the closing answers at once: its wait only bounds a failure
    int want;
  };
  const Case cases[] = {{"listener closed", true, test_support::kWaitDeadlineMs, kErrorInvalidWindowHandle},
                        {"silent", false, 100, kErrorTimeout}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The wanted code in the file name keeps the two cases' socket paths apart.
    const std::string path = runtime.path() + "/window-1-7-fake" + std::to_string(c.want) + ".sock";
    const int listener = BoundSocket(path, true);
    std::thread service([&] {
      pollfd p{listener, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, test_support::kWaitDeadlineMs), 1);
      if (c.answer_by_closing) {
        ::close(listener);
        return;
      }
      const int peer = ::accept(listener, nullptr, nullptr);
      // POLLRDHUP wakes the wait when the asker shuts down or closes its end, so the service holds
      // the connection until then.
      pollfd end{peer, POLLRDHUP, 0};
      ::poll(&end, 1, test_support::kWaitDeadlineMs);  // until the asker gives up
      ::close(peer);
      ::close(listener);
    });
    FoundWindow found;
    found.pid = 1;  // not ours: the request goes through the socket
    found.window = WindowId{7};
    found.socket_path = path;
    Result<std::intptr_t> closed = RequestWindowClose(found, c.timeout_ms);
    service.join();
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.status().code(), c.want);
  }
}

// Another user's program is neither answered nor believed. Needs root to be that user.
TEST(WindowRegistry, ProgramsOfAnotherUserCanNeitherCloseNorPoseAsWindows) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  test_support::ScopedRuntimeDir runtime;
  // A uid other than root's, taken by the forked children through setuid.
  const uid_t other = 65534;
  bool closed = false;
  const WindowId w = Publish("OrvaneWnd", "OrvaneMainWnd", [&](const WindowMessage& m) -> std::intptr_t {
    closed |= m.id == kWindowClosing;
    return 0;
  });
  const std::vector<std::string> files = WindowSocketFiles(runtime.path());
  ASSERT_EQ(files.size(), 1u);
  // Folder and socket are both opened to everyone, so what the child sees below comes from the
  // registry's own check, not from file permissions.
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0777), 0);  // let the other user reach the folder
  ASSERT_EQ(::chmod(files[0].c_str(), 0777), 0);

  // As the other user: ask our window to close. The answer must be a closed connection.
  sockaddr_un ours{};
  ours.sun_family = AF_UNIX;
  std::strncpy(ours.sun_path, files[0].c_str(), sizeof(ours.sun_path) - 1);
  // The child takes the other uid, connects and sends a close request. Exit 0 means the send
  // already failed or the connection ended with no byte; 13 means no decision came within 3 s; 14
  // means an answer came.
  const pid_t asker = ::fork();
  if (asker == 0) {
    if (::setuid(other) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&ours), sizeof(ours)) != 0) ::_exit(11);
    const unsigned char close_request[4] = {0, 0, 0, 2};
    // Refused already (our side closed first): not answered either. Without
    // MSG_NOSIGNAL that write killed the child with SIGPIPE.
    if (::send(fd, close_request, 4, MSG_NOSIGNAL) != 4) ::_exit(0);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 3000) != 1) ::_exit(13);  // no decision: it waited for our thread
    char byte;
    ::_exit(::read(fd, &byte, 1) <= 0 ? 0 : 14);  // ended or reset, never answered
  }
  int status = 0;
  ASSERT_EQ(::waitpid(asker, &status, 0), asker);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  // As the other user: serve a socket that looks like a window entry and answers anything.
  const std::string fake = runtime.path() + "/window-1-1-fake.sock";
  sockaddr_un theirs{};
  theirs.sun_family = AF_UNIX;
  std::strncpy(theirs.sun_path, fake.c_str(), sizeof(theirs.sun_path) - 1);
  // Fixed reply the poser sends to every request it receives.
  const unsigned char answer[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                                  0, 0, 0, 4, 'E', 'v', 'i', 'l', 0, 0, 0, 4, 'E', 'v', 'i', 'l'};
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The poser serves the fake entry as the other user. The pipe tells the parent it is listening,
  // so the lookup below cannot run ahead of its bind.
  const pid_t poser = ::fork();
  if (poser == 0) {
    if (::setuid(other) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&theirs), sizeof(theirs)) != 0 || ::listen(fd, 4) != 0) ::_exit(11);
    (void)!::write(ready[1], "r", 1);
    for (;;) {
      const int peer = ::accept(fd, nullptr, nullptr);
      if (peer < 0) ::_exit(12);
      char request[4];
      (void)!::read(peer, request, 4);
      (void)!::send(peer, answer, sizeof(answer), MSG_NOSIGNAL);
      ::close(peer);
    }
  }
  char r;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  // The fake entry's reply must not be taken as a window, so nothing named Evil is found.
  EXPECT_FALSE(FindTopLevelWindow("Evil", "Evil"));
  ::kill(poser, SIGKILL);
  ::waitpid(poser, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  // Dispatches whatever is queued for this thread, so a kWindowClosing that arrived late would
  // still set closed.
  WindowMessage msg;
  while (GetThreadMessage(&msg, 0, 0) == MessageTake::Message) DispatchWindowMessage(msg);
  // The window ignored the other user's close request and still exists.
  EXPECT_FALSE(closed);
  EXPECT_TRUE(IsWindow(w));
  DestroyWindow(w);
}

}  // namespace
}  // namespace platform
