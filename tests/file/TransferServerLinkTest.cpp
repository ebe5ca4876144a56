#include "file/TransferServerLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FakeFileServer.h"
#include "tests/support/Recorder.h"
#include "tests/support/SilentListener.h"
#include "tests/support/TcpTable.h"
#include "tests/support/WaitUntil.h"

using test_support::FakeFileServer;
using test_support::TcpState;

namespace fp = file_packet;

namespace {

FileServerEndpoint At(std::uint16_t port) { return {FakeFileServer::Host(), port}; }

// Callbacks that hold a token: once it is gone, so is the connection that held them,
// which its receive thread keeps until its very end.
struct Token {
  std::shared_ptr<int> held = std::make_shared<int>(0);
  std::weak_ptr<int> watched = held;
  OvServer2::PacketCallback OnPacket() {
    return [held = held](OvServer2&, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {};
  }
  OvServer2::ErrorCallback OnError() {
    return [held = held](int) {};
  }
  // Lets go of the test's own hold, then waits for every other to go.
  bool WaitAllGone() {
    held.reset();
    return test_support::WaitUntil([&] { return watched.expired(); }, test_support::PollStep());
  }
};

// Busy for a stretch of steady-clock time, yielding between looks: a loaded machine gets
// less done in it, never makes it last longer.
void SpinFor(std::chrono::microseconds stretch) {
  const auto until = std::chrono::steady_clock::now() + stretch;
  while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

// Moments the threads of a test mark, by name, and wait for.
class LinkMoments {
 public:
  void Mark(const std::string& name) {
    recorder_.Change([&] { ++marks_[name]; });
  }
  bool Has(const std::string& name) {
    return recorder_.Read([&] { return marks_.count(name) > 0; });
  }
  // True once any of them is marked; false at the deadline.
  bool WaitFor(std::initializer_list<const char*> names) {
    return recorder_.WaitFor([&] {
      return std::any_of(names.begin(), names.end(), [&](const char* name) { return marks_.count(name) > 0; });
    });
  }

 private:
  test_support::Recorder recorder_;
  std::map<std::string, int> marks_;
};

// Holds every Open of the link that replaces a conversation at the swap, until the test
// marks "go on opening"; a thread about to wait for a callback marks `awaiting`.
void HoldOpensAtTheSwap(TransferServerLink& link, LinkMoments& moments, const std::string& awaiting) {
  link.SetStepHookForTesting([&moments, awaiting](TransferServerLink::Step step) {
    if (step == TransferServerLink::Step::AwaitingCallback) {
      moments.Mark(awaiting);
      return;
    }
    moments.Mark("replaced");
    moments.WaitFor({"go on opening"});
  });
}

// The link opened again, on that server, from a thread of its own.
std::future<bool> ReopenAside(TransferServerLink& link, const FakeFileServer& server, Token& token) {
  return std::async(std::launch::async, [&link, port = server.port(), on_packet = token.OnPacket(),
                                         on_error = token.OnError()] { return link.Open(At(port), on_packet, on_error); });
}

std::vector<std::uint8_t> OfflineListRequest() {
  std::vector<std::uint8_t> out(fp::kBufferSize);
  std::size_t n = 0;
  EXPECT_EQ(fp::WriteOfflineListRequest({5, 0}, out, &n), 0);
  out.resize(n);
  return out;
}

// A Close on one thread while another opens, landing on the steps of the open in turn:
// the name, the connect, the receive thread's start, its first read. Each round closes a
// little later, in steady-clock time, so a busy machine shortens the test rather than
// stretching it.
TEST(TransferServerLink, ClosedWhileItOpensLeavesNoConnectionAndNoThread) {
  FakeFileServer relay(FakeFileServer::Role::Relay);
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Token token;
    std::atomic<bool> go{false};
    {
      TransferServerLink link;
      auto opened = std::async(std::launch::async, [&, on_packet = token.OnPacket(), on_error = token.OnError()] {
        while (!go.load()) std::this_thread::yield();
        return link.Open(At(relay.port()), on_packet, on_error);
      });
      go.store(true);
      SpinFor(round * std::chrono::microseconds(25));
      link.Close();
      EXPECT_EQ(test_support::LoopbackSocketsTo(relay.port(), TcpState::Established), 0)
          << "the connection is shut once Close returned";
      test_support::GetWithin(opened);
      EXPECT_EQ(test_support::LoopbackSocketsTo(relay.port(), TcpState::Established), 0) << "and no open brought one up";
      EXPECT_FALSE(link.Open(At(relay.port()), token.OnPacket(), token.OnError())) << "a closed link stays shut";
    }
    EXPECT_TRUE(token.WaitAllGone()) << "no receive thread is left";
  }
  for (int i = 0; i < relay.ConnectionCount(); ++i) EXPECT_TRUE(relay.WaitForClosed(i)) << "connection " << i;
}

// A server that drops the handshake would hold the connect for the kernel's whole
// time-out; the Close ends it at once and does not wait for it.
TEST(TransferServerLink, CloseEndsAConnectTheServerNeverAnswers) {
  test_support::SilentListener silent;
  Token token;
  TransferServerLink link;
  auto opened = std::async(std::launch::async, [&, on_packet = token.OnPacket(), on_error = token.OnError()] {
    return link.Open(At(silent.port()), on_packet, on_error);
  });
  ASSERT_TRUE(test_support::WaitForConnectsUnderWay(silent.port(), 1, test_support::kWaitDeadline));
  link.Close();
  EXPECT_FALSE(test_support::GetWithin(opened));
  EXPECT_EQ(test_support::LoopbackSocketsTo(silent.port(), TcpState::SynSent), 0);
}

// A transfer may close its link, or be freed with it, from inside the link's callback:
// neither waits for the thread it runs on, and the thread ends once the callback returns.
TEST(TransferServerLink, ItsOwnCallbackMayCloseItOrFreeIt) {
  for (const bool free_it : {false, true}) {
    SCOPED_TRACE(free_it ? "freed" : "closed");
    FakeFileServer pictures(FakeFileServer::Role::Pictures);
    Token token;
    test_support::RecordList<std::uint32_t> handled;
    auto link = std::make_shared<TransferServerLink>();
    std::weak_ptr<TransferServerLink> watched_link = link;
    std::shared_ptr<TransferServerLink> owner = link;  // what the callback lets go of when freeing
    ASSERT_TRUE(link->Open(
        At(pictures.port()),
        [&, held = token.held](OvServer2&, std::uint32_t id, std::uint32_t, std::span<const std::uint8_t>) {
          if (free_it) {
            owner.reset();
          } else {
            owner->Close();
          }
          handled.Add(id);
        },
        token.OnError()));
    link.reset();
    ASSERT_TRUE(pictures.WaitForConnections(1));
    ASSERT_TRUE(pictures.SendControl(fp::kControlComplete));
    ASSERT_TRUE(handled.WaitCount(1)) << "the callback returned";
    EXPECT_TRUE(pictures.WaitForClosed(0));
    if (free_it) {
      EXPECT_TRUE(watched_link.expired());
    } else {
      EXPECT_FALSE(owner->Open(At(pictures.port()), token.OnPacket(), token.OnError()));
      owner.reset();
    }
    EXPECT_TRUE(token.WaitAllGone()) << "the receive thread ended";
  }
}

// A receive turned into an offline download, a send turned offline: the link opens again
// on another server. The new conversation has a connection of its own, and what the old
// one still reads or loses no longer reaches the transfer.
TEST(TransferServerLink, ReopenedItTalksOnANewConnectionAndHearsOnlyThat) {
  FakeFileServer relay(FakeFileServer::Role::Relay);
  FakeFileServer offline(FakeFileServer::Role::OfflineFiles);
  offline.SetOfflineList(77, {});
  test_support::RecordList<std::string> heard;
  Token token;
  auto listen = [&](const std::string& who) {
    return std::make_pair(
        [&heard, who, held = token.held](OvServer2&, std::uint32_t id, std::uint32_t, std::span<const std::uint8_t>) {
          heard.Add(who + " " + std::to_string(id));
        },
        [&heard, who, held = token.held](int) { heard.Add(who + " lost"); });
  };
  {
    TransferServerLink link;
    auto [relay_packet, relay_lost] = listen("relay");
    ASSERT_TRUE(link.Open(At(relay.port()), relay_packet, relay_lost));
    ASSERT_TRUE(relay.WaitForConnections(1));
    auto [offline_packet, offline_lost] = listen("offline");
    ASSERT_TRUE(link.Open(At(offline.port()), offline_packet, offline_lost));
    EXPECT_TRUE(relay.WaitForClosed(0)) << "the ended conversation's connection goes";
    ASSERT_EQ(link.SendAll(OfflineListRequest()), 1);
    ASSERT_TRUE(heard.WaitCount(1));
  }
  ASSERT_TRUE(token.WaitAllGone()) << "both receive threads ended";
  const std::vector<std::string> got = heard.Items();
  EXPECT_EQ(got.at(0), "offline " + std::to_string(fp::kOfflineList));
  EXPECT_EQ(std::count(got.begin(), got.end(), "relay lost"), 0);
  EXPECT_EQ(offline.ConnectionCount(), 1);
}

// Frames the server had sent before the link closed stay unheard: no callback starts once
// Close has returned, and one that was running on the receive thread when another thread
// closed has ended by then. A callback may close the link itself and go on to its end. The
// server never hangs up, so the loss the Close itself causes is never reported either, also
// when it wakes the receive thread from its wait for the next frame.
TEST(TransferServerLink, NoCallbackStartsOnceCloseHasReturned) {
  FakeFileServer pictures(FakeFileServer::Role::Pictures);
  std::vector<std::uint8_t> burst;
  for (int i = 0; i < 64; ++i) {
    const auto frame = test_support::FileFrame(fp::kControl).U8(fp::kControlComplete).U32(0).Take();
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    const bool from_callback = round % 4 == 0;
    const bool all_heard = round % 4 == 2;  // the test closes once the thread waits for more
    SCOPED_TRACE(std::to_string(round) + (from_callback ? " closed by its callback"
                                          : all_heard   ? " closed by the test after the burst"
                                                        : " closed by the test"));
    Token token;
    std::atomic<bool> closed{false};  // a Close has returned
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    std::atomic<int> late{0};  // callbacks begun after that
    std::atomic<int> errors{0};
    {
      TransferServerLink link;
      ASSERT_TRUE(link.Open(
          At(pictures.port()),
          [&, held = token.held](OvServer2&, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
            if (closed.load()) late.fetch_add(1);
            inside.store(true);
            const int call = calls.fetch_add(1) + 1;
            if (!all_heard) SpinFor(std::chrono::microseconds(20));  // a Close may land inside
            if (from_callback && call == 1) {
              link.Close();
              closed.store(true);
            }
            inside.store(false);
          },
          [&, held = token.held](int) {
            if (closed.load()) late.fetch_add(1);
            errors.fetch_add(1);
          }));
      ASSERT_TRUE(pictures.WaitForConnections(round + 1));
      ASSERT_TRUE(pictures.Send(burst));
      if (from_callback) {
        ASSERT_TRUE(test_support::WaitUntil([&] { return closed.load(); }, test_support::PollStep()));
      } else {
        const auto heard_enough = [&] { return all_heard ? calls.load() == 64 && !inside.load() : calls.load() > 0; };
        ASSERT_TRUE(test_support::WaitUntil(heard_enough, test_support::PollStep()));
        SpinFor(round * std::chrono::microseconds(3));
        link.Close();
        EXPECT_FALSE(inside.load()) << "the callback under way had ended";
        closed.store(true);
      }
    }
    ASSERT_TRUE(token.WaitAllGone()) << "the receive thread ended";
    EXPECT_EQ(late.load(), 0);
    EXPECT_EQ(errors.load(), 0);
    if (from_callback) {
      EXPECT_EQ(calls.load(), 1);
    }
  }
}

// A transfer changes road on one thread while another closes it (a log-out, a release):
// the Close lands after the Open made the new conversation the link's and before it shut
// the old one, whose callback is running. Close returns only once that callback has ended.
TEST(TransferServerLink, CloseWaitsForTheCallbackOfAConversationAnOpenReplaces) {
  FakeFileServer pictures(FakeFileServer::Role::Pictures);
  FakeFileServer offline(FakeFileServer::Role::OfflineFiles);
  Token token;
  LinkMoments moments;
  {
    TransferServerLink link;
    HoldOpensAtTheSwap(link, moments, "let the callback go");
    ASSERT_TRUE(link.Open(
        At(pictures.port()),
        [&, held = token.held](OvServer2&, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
          moments.Mark("inside");
          moments.WaitFor({"let the callback go", "close returned"});
          if (moments.Has("close returned")) moments.Mark("left after close returned");
          moments.Mark("left");
        },
        token.OnError()));
    ASSERT_TRUE(pictures.WaitForConnections(1));
    ASSERT_TRUE(pictures.SendControl(fp::kControlComplete));
    ASSERT_TRUE(moments.WaitFor({"inside"}));
    auto reopened = ReopenAside(link, offline, token);
    ASSERT_TRUE(moments.WaitFor({"replaced"}));
    link.Close();
    moments.Mark("close returned");
    moments.Mark("go on opening");
    EXPECT_FALSE(test_support::GetWithin(reopened)) << "an Open on a closed link gives up";
    ASSERT_TRUE(moments.WaitFor({"left"}));
    EXPECT_FALSE(moments.Has("left after close returned"));
  }
  EXPECT_TRUE(token.WaitAllGone()) << "no receive thread is left";
}

// The same race with the thread in Open held up between making the new conversation the
// link's and shutting the old connection: what the old server sends after Close returned
// reaches no callback, and the Close has shut that connection itself.
TEST(TransferServerLink, NoCallbackOfAReplacedConversationStartsOnceCloseHasReturned) {
  FakeFileServer pictures(FakeFileServer::Role::Pictures);
  FakeFileServer offline(FakeFileServer::Role::OfflineFiles);
  Token token;
  LinkMoments moments;
  {
    TransferServerLink link;
    HoldOpensAtTheSwap(link, moments, "awaiting a callback");
    const auto heard = [&] {
      if (moments.Has("close returned")) moments.Mark("late");
    };
    ASSERT_TRUE(link.Open(
        At(pictures.port()),
        [heard, held = token.held](OvServer2&, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) { heard(); },
        [heard, held = token.held](int) { heard(); }));
    ASSERT_TRUE(pictures.WaitForConnections(1));
    auto reopened = ReopenAside(link, offline, token);
    ASSERT_TRUE(moments.WaitFor({"replaced"}));
    link.Close();
    moments.Mark("close returned");
    (void)pictures.SendControl(fp::kControlComplete);  // refused once the connection is shut
    EXPECT_TRUE(pictures.WaitForClosed(0)) << "the Close shut the replaced connection";
    moments.Mark("go on opening");
    EXPECT_FALSE(test_support::GetWithin(reopened));
  }
  EXPECT_TRUE(token.WaitAllGone()) << "no receive thread is left";
  EXPECT_FALSE(moments.Has("late"));
}

// The road changes on the UI thread (the scripts' SendOfflineFile, DownloadOffline) while
// a callback of the old road runs: the Open returns at once. The new conversation's first
// callback waits for the old one to end, and what the old one still sends is refused
// rather than put on the new connection.
TEST(TransferServerLink, AnOpenThatReplacesItDoesNotWaitForTheOldCallback) {
  FakeFileServer pictures(FakeFileServer::Role::Pictures);
  FakeFileServer offline(FakeFileServer::Role::OfflineFiles);
  offline.SetOfflineList(77, {});
  Token token;
  LinkMoments moments;
  std::atomic<int> old_send{-1};
  {
    TransferServerLink link;
    link.SetStepHookForTesting([&](TransferServerLink::Step step) {
      if (step == TransferServerLink::Step::AwaitingCallback) moments.Mark("new callback waits");
    });
    ASSERT_TRUE(link.Open(
        At(pictures.port()),
        [&, held = token.held](OvServer2&, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
          moments.Mark("old inside");
          moments.WaitFor({"let the old callback go"});
          old_send.store(link.SendAll(OfflineListRequest()));
          moments.Mark("old left");
        },
        token.OnError()));
    ASSERT_TRUE(pictures.WaitForConnections(1));
    ASSERT_TRUE(pictures.SendControl(fp::kControlComplete));
    ASSERT_TRUE(moments.WaitFor({"old inside"}));
    ASSERT_TRUE(link.Open(
        At(offline.port()),
        [&, held = token.held](OvServer2&, std::uint32_t id, std::uint32_t, std::span<const std::uint8_t>) {
          moments.Mark("new " + std::to_string(id));
          moments.Mark(moments.Has("old left") ? "new after old" : "new beside old");
        },
        token.OnError()));
    EXPECT_FALSE(moments.Has("old left")) << "the Open waited for the old callback";
    ASSERT_EQ(link.SendAll(OfflineListRequest()), 1);
    ASSERT_TRUE(moments.WaitFor({"new callback waits"})) << "the answer's callback waits for the old one";
    moments.Mark("let the old callback go");
    ASSERT_TRUE(moments.WaitFor({"new after old", "new beside old"}));
    EXPECT_TRUE(moments.Has("new after old"));
    EXPECT_TRUE(moments.Has("new " + std::to_string(fp::kOfflineList)));
    EXPECT_EQ(old_send.load(), 0);
  }
  EXPECT_TRUE(token.WaitAllGone()) << "both receive threads ended";
  EXPECT_EQ(offline.Received().size(), 1u) << "only the new road's request reached the new server";
}

}  // namespace
