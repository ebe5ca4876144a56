#include "talk_base/socket/PhysicalSocketServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "talk_base/thread/Message.h"

namespace {

using talk_base::PhysicalSocketServer;

// One end of a socket pair, registered as a dispatcher that records its events.
class PairDispatcher : public talk_base::Dispatcher {
 public:
  PairDispatcher(PhysicalSocketServer* server, std::vector<std::string>* log, std::string name)
      : server_(server), log_(log), name_(std::move(name)) {
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_);
    server_->AddDispatcher(this);
  }
  ~PairDispatcher() override {
    server_->RemoveDispatcher(this);
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  void MakeReadable() { ASSERT_EQ(::write(fds_[1], "x", 1), 1); }
  void ClosePeer() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  // A close is reported only to a dispatcher that asks for it.
  std::uint32_t GetRequestedEvents() override { return talk_base::DE_READ | talk_base::DE_CLOSE; }
  void OnPreEvent(std::uint32_t) override {}
  void OnEvent(std::uint32_t flags, int error) override {
    char buffer[16];
    while (::recv(fds_[0], buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    log_->push_back(name_ + ":" + std::to_string(flags) + "/" + std::to_string(error));
    if (action) action();
  }
  int GetEventDescriptor() override { return -1; }
  int GetSocket() override { return fds_[0]; }
  bool CheckSignalClose() override { return false; }
  std::function<void()> action;

 private:
  PhysicalSocketServer* server_;
  std::vector<std::string>* log_;
  std::string name_;
  int fds_[2] = {-1, -1};
};

TEST(PhysicalSocketServer, WakeUpFromAnotherThreadEndsAForeverWait) {
  PhysicalSocketServer server;
  std::thread waker([&] { server.WakeUp(); });
  EXPECT_TRUE(server.Wait(talk_base::kForever, true));
  waker.join();
  EXPECT_TRUE(server.Wait(0, true));  // nothing pending: returns at once
}

TEST(PhysicalSocketServer, WaitReportsSocketEventsOnlyWhenAskedTo) {
  PhysicalSocketServer server;
  std::vector<std::string> log;
  PairDispatcher a(&server, &log, "a");
  a.MakeReadable();
  EXPECT_TRUE(server.Wait(0, false));  // a send's wait: sockets are left alone
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(server.Wait(0, true));
  EXPECT_EQ(log, (std::vector<std::string>{"a:1/0"}));
  log.clear();
  a.ClosePeer();
  EXPECT_TRUE(server.Wait(0, true));
  EXPECT_EQ(log, (std::vector<std::string>{"a:9/0"}));  // read (the end of the stream) and close, no error
}

// A handler that closes a dispatcher, before or after its own place in the list,
// neither makes the walk skip the next one nor reach the closed one.
TEST(PhysicalSocketServer, WalkSurvivesHandlersRemovingDispatchers) {
  struct Case {
    const char* what;
    int remover, removed;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"a later one", 0, 1, {"a:1/0", "c:1/0"}},
      {"an earlier one", 1, 0, {"a:1/0", "b:1/0", "c:1/0"}},
      {"itself", 1, 1, {"a:1/0", "b:1/0", "c:1/0"}},
      {"the first, itself", 0, 0, {"a:1/0", "b:1/0", "c:1/0"}},
      {"the last, from the first", 0, 2, {"a:1/0", "b:1/0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhysicalSocketServer server;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<PairDispatcher>> d;
    for (const char* name : {"a", "b", "c"}) {
      d.push_back(std::make_unique<PairDispatcher>(&server, &log, name));
      d.back()->MakeReadable();
    }
    const int removed = c.removed;
    d[c.remover]->action = [&d, removed] {
      auto& slot = d[removed];
      slot.reset();  // may free this very closure's owner: nothing is touched after it
    };
    EXPECT_TRUE(server.Wait(0, true));  // exactly one round
    EXPECT_EQ(log, c.want);
  }
}

}  // namespace
