// The session manager against the loopback rendezvous server, on a queue whose clock
// the test moves while the sockets are real.
#include "p2p/SessionManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "p2p/PacketSocketFactory.h"
#include "talk_base/base/clock.h"
#include "talk_base/socket/HostResolverThread.h"
#include "talk_base/socket/PhysicalSocketServer.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/MessageQueue.h"
#include "talk_base/thread/Thread.h"
#include "tests/support/FakeRendezvousServer.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/WaitUntil.h"

namespace p2p {
namespace {

constexpr std::uint32_t kLoopback = 0x7F000001u;

// A queue over a physical socket server, with a clock that moves only when told.
struct Loop {
  Loop() {
    queue.SetClock([this] { return now; });
  }
  // Serves sockets and due messages until done() holds; the deadline bounds a failure.
  bool RunUntil(const std::function<bool()>& done, int deadline_ms = test_support::kWaitDeadlineMs) {
    const std::uint32_t start = talk_base::ClockMilliseconds();
    while (!done()) {
      if (talk_base::MillisecondsSince(start) > static_cast<std::uint32_t>(deadline_ms)) return false;
      RunDue();
      sockets.Wait(10, true);  // real time passes here; the queue's clock stays put
    }
    return true;
  }
  void RunDue() {
    talk_base::Message msg;
    while (queue.Get(&msg, 0)) queue.Dispatch(&msg);
  }
  // Moves the clock on in steps, serving what falls due at each.
  void Advance(std::uint32_t ms, std::uint32_t step = 50) {
    for (std::uint32_t moved = 0; moved < ms; moved += step) {
      now += step;
      RunDue();
    }
  }

  std::uint32_t now = 5000;
  talk_base::PhysicalSocketServer sockets;
  talk_base::MessageQueue queue{&sockets};
};

std::unique_ptr<SessionManager> NewManager(Loop& loop, std::uint64_t user, const test_support::FakeRendezvousServer& server,
                                           talk_base::PacketSocketFactory* factory = nullptr) {
  return std::make_unique<SessionManager>(user, talk_base::SocketAddress(kLoopback, server.port()),
                                          SessionManagerSeams{&loop.queue, factory, kLoopback});
}

struct Listener : PeerAddressListener {
  void OnPeerAddressReply(const _tagOrvanePacket& answer) override {
    ++replies;
    if (manager != nullptr) chosen = manager->OnPeerAddress(answer);
  }
  void OnPeerAddressTimeout(UdpRequest*) override { ++timeouts; }
  SessionManager* manager = nullptr;
  talk_base::SocketAddress chosen;
  int replies = 0;
  int timeouts = 0;
};

struct Datagrams : sigslot::has_slots<> {
  void OnDatagram(const char* data, unsigned length, const talk_base::SocketAddress& from) {
    received.emplace_back(data, length);
    senders.push_back(from);
  }
  std::vector<std::string> received;
  std::vector<talk_base::SocketAddress> senders;
};

// Sends one more registration and waits until the server has it: loopback datagrams from
// one socket arrive in the order sent, so whatever the manager sent before has arrived
// too. It is a new request, so no registration that came before carries its id.
void WaitUntilAllSentArrived(Loop& loop, SessionManager& manager, test_support::FakeRendezvousServer& server) {
  std::set<std::uint32_t> earlier;
  for (const auto& d : server.Received()) {
    if (d.command_id == kAddressRegistrationId) earlier.insert(d.request_id);
  }
  manager.SendAddressRegistration();  // posted: it goes out while the loop runs
  ASSERT_TRUE(loop.RunUntil(
      [&] {
        for (const auto& d : server.Received()) {
          if (d.command_id == kAddressRegistrationId && earlier.count(d.request_id) == 0) return true;
        }
        return false;
      },
      test_support::kWaitDeadlineMs));
}

TEST(SessionManager, RegistersAndLearnsItsPublicAddress) {
  test_support::FakeRendezvousServer server;
  Loop loop;
  auto manager = NewManager(loop, 0x0000000A0000000Bull, server);
  ASSERT_TRUE(manager->has_socket());
  ASSERT_TRUE(loop.RunUntil([&] { return !manager->public_address().IsEmpty(); }));
  EXPECT_EQ(manager->public_address(), manager->local_address());  // one host: seen as it is
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].command_id, kAddressRegistrationId);
  EXPECT_EQ(received[0].user_id, 0x0000000A0000000Bull);
  EXPECT_EQ(received[0].bytes.size(), kAddressRegistrationSize);
}

TEST(SessionManager, KeepsAliveEveryTwentySecondsInOneCycleHoweverOftenRegistered) {
  test_support::FakeRendezvousServer server;
  Loop loop;
  auto manager = NewManager(loop, 1, server);
  ASSERT_TRUE(loop.RunUntil([&] { return manager->outstanding_requests() == 0; }));
  for (int i = 0; i < 3; ++i) manager->SendAddressRegistration();
  ASSERT_TRUE(loop.RunUntil([&] { return server.CountOf(kAddressRegistrationId) == 4 && manager->outstanding_requests() == 0; }));
  loop.Advance(19950);
  EXPECT_EQ(server.CountOf(kKeepAliveId), 0);
  loop.Advance(50);
  ASSERT_TRUE(server.WaitForCount(kKeepAliveId, 1));
  loop.Advance(20000);
  ASSERT_TRUE(server.WaitForCount(kKeepAliveId, 2));
  loop.Advance(20000);
  ASSERT_TRUE(server.WaitForCount(kKeepAliveId, 3));
  WaitUntilAllSentArrived(loop, *manager, server);  // an extra keep-alive would be there by now
  EXPECT_EQ(server.CountOf(kKeepAliveId), 3);
  for (const auto& d : server.Received()) {
    if (d.command_id == kKeepAliveId) {
      EXPECT_EQ(d.bytes.size(), kAddressRegistrationSize);
    }
  }
}

TEST(SessionManager, AnUnansweredRegistrationIsRetriedWithTheDelaysThenGivenUp) {
  test_support::FakeRendezvousServer server;
  server.DropNext(100);
  Loop loop;
  auto manager = NewManager(loop, 1, server);
  loop.RunDue();  // the first send, at 0 ms
  loop.Advance(9400, 10);
  ASSERT_TRUE(server.WaitForCount(kAddressRegistrationId, 9));
  EXPECT_EQ(manager->outstanding_requests(), 1u);
  loop.Advance(100, 10);
  EXPECT_EQ(manager->outstanding_requests(), 0u);  // timed out at 9,500 ms
  loop.Advance(30000);
  WaitUntilAllSentArrived(loop, *manager, server);
  EXPECT_EQ(server.CountOf(kAddressRegistrationId), 9 + 1) << "the nine tries and the one sent to see them all";
  EXPECT_EQ(server.CountOf(kKeepAliveId), 0);
  EXPECT_TRUE(manager->public_address().IsEmpty());
}

TEST(SessionManager, AnAnswerFromAnotherAddressIsRefused) {
  test_support::FakeRendezvousServer server;
  server.DropNext(1);
  Loop loop;
  auto manager = NewManager(loop, 1, server);
  loop.RunDue();
  ASSERT_TRUE(server.WaitForCount(kAddressRegistrationId, 1));
  const std::uint32_t request_id = server.Received()[0].request_id;
  // A forged answer with the right request id, from a port that is not the server's.
  _tagOrvanePacket forged(kAddressAnswerId, kAddressAnswerSize, 0);
  forged.SetRequestId(request_id);
  PutAddressInNetworkOrder(forged, 28, 32, talk_base::SocketAddress(0x01020304u, 9));
  test_support::LoopbackUdpPeer intruder;
  intruder.SendTo(manager->local_address().Port(), std::string(forged.bytes().begin(), forged.bytes().end()));
  loop.RunUntil([] { return false; }, 200);
  EXPECT_TRUE(manager->public_address().IsEmpty());
  EXPECT_EQ(manager->outstanding_requests(), 1u);
  loop.Advance(100, 10);  // the retry reaches the server, whose answer is taken
  ASSERT_TRUE(loop.RunUntil([&] { return !manager->public_address().IsEmpty(); }));
  EXPECT_EQ(manager->public_address().Port(), manager->local_address().Port());
}

TEST(SessionManager, ShortAndUnmatchedDatagramsAreDroppedOthersGoToFileTransfer) {
  test_support::FakeRendezvousServer server;
  Loop loop;
  auto manager = NewManager(loop, 1, server);
  Datagrams datagrams;
  manager->SignalDatagram.Connect(&datagrams, &Datagrams::OnDatagram);
  ASSERT_TRUE(loop.RunUntil([&] { return !manager->public_address().IsEmpty(); }));
  test_support::LoopbackUdpPeer peer;
  const std::uint16_t port = manager->local_address().Port();
  server.SendRaw(port, std::string(5, '\x01'));  // from the server, too short to read
  peer.SendTo(port, std::string(7, '\x02'));     // from a peer, too short to read
  _tagOrvanePacket stray_answer(kAddressAnswerId, 19, 0);  // a peer's 100400 nobody asked for
  peer.SendTo(port, std::string(stray_answer.bytes().begin(), stray_answer.bytes().end()));
  _tagOrvanePacket offer(700410, 64, 2);
  const std::string offer_bytes(offer.bytes().begin(), offer.bytes().end());
  peer.SendTo(port, offer_bytes);
  ASSERT_TRUE(loop.RunUntil([&] { return !datagrams.received.empty(); }));
  loop.RunUntil([] { return false; }, 100);
  ASSERT_EQ(datagrams.received.size(), 1u);
  EXPECT_EQ(datagrams.received[0], offer_bytes);
  EXPECT_EQ(datagrams.senders[0].Port(), peer.port());
}

TEST(SessionManager, PeerAddressIsTheLocalOneOnlyBehindTheSamePublicIp) {
  Loop loop;
  test_support::FakeRendezvousServer server;
  auto manager = NewManager(loop, 1, server);
  struct Case {
    const char* what;
    std::uint32_t peer_local, own_public, peer_public;
    bool local;
  };
  const Case cases[] = {
      {"same LAN behind one public IP", 0xC0A80107u, 0x01020304u, 0x01020304u, true},
      {"different public IPs", 0xC0A80107u, 0x01020304u, 0x01020305u, false},
      {"a public peer address is not a LAN", 0x08080808u, 0x01020304u, 0x01020304u, false},
      {"10/8 behind one public IP", 0x0A000001u, 0x01020304u, 0x01020304u, true},
  };
  std::uint64_t peer = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _tagOrvanePacket answer(kPeerAddressAnswerId, kPeerAddressAnswerSize, 0);
    answer.PutU64(28, ++peer);
    PutAddressInNetworkOrder(answer, 40, 44, talk_base::SocketAddress(c.own_public, 4000));
    PutAddressInHostOrder(answer, 48, 52, talk_base::SocketAddress(c.peer_local, 5000));
    PutAddressInNetworkOrder(answer, 56, 60, talk_base::SocketAddress(c.peer_public, 6000));
    const talk_base::SocketAddress chosen = manager->OnPeerAddress(answer);
    if (c.local) {
      EXPECT_EQ(chosen, talk_base::SocketAddress(c.peer_local, 5000));
      EXPECT_NE(manager->FindClient(peer), nullptr);
    } else {
      EXPECT_TRUE(chosen.IsEmpty());
      EXPECT_EQ(manager->FindClient(peer), nullptr);
    }
  }
  EXPECT_TRUE(manager->OnPeerAddress(_tagOrvanePacket(kPeerAddressAnswerId, 61, 0)).IsEmpty());
}

TEST(SessionManager, RememberedPeersLastTwentyMinutesToTheMillisecond) {
  Loop loop;
  test_support::FakeRendezvousServer server;
  auto manager = NewManager(loop, 1, server);
  const talk_base::SocketAddress address(0xC0A80107u, 5000);
  manager->AddClient(7, address);
  manager->AddClient(8, address);
  loop.now += 1200000;
  ASSERT_NE(manager->FindClient(7), nullptr);
  EXPECT_EQ(*manager->FindClient(7), address);
  loop.now += 1;
  EXPECT_EQ(manager->FindClient(8), nullptr);
  manager->AddClient(8, address);  // a removed entry comes back fresh
  EXPECT_NE(manager->FindClient(8), nullptr);
  manager->RemoveClient(8);
  EXPECT_EQ(manager->FindClient(8), nullptr);
}

// Makes no sockets, as a machine without a usable address would.
class NoSockets : public talk_base::PacketSocketFactory {
 public:
  talk_base::AsyncPacketSocket* CreateUdpSocket(const talk_base::SocketAddress&, int, int) override { return nullptr; }
  talk_base::AsyncPacketSocket* CreateServerTcpSocket(const talk_base::SocketAddress&, int, int, bool) override {
    return nullptr;
  }
  talk_base::AsyncPacketSocket* CreateClientTcpSocket(const talk_base::SocketAddress&, const talk_base::SocketAddress&,
                                                      const talk_base::ProxySettings&, const std::string&,
                                                      bool) override {
    return nullptr;
  }
};

TEST(SessionManager, AQueryThatCannotBeSentTimesOutSoFileTransferMovesOn) {
  Loop loop;
  test_support::FakeRendezvousServer server;
  NoSockets no_sockets;
  auto manager = NewManager(loop, 1, server, &no_sockets);
  EXPECT_FALSE(manager->has_socket());
  Listener listener;
  manager->RequestPeerAddress(2, &listener);
  EXPECT_EQ(listener.timeouts, 0);  // not inside the caller's call
  loop.RunDue();
  EXPECT_EQ(listener.timeouts, 1);
  EXPECT_EQ(server.Received().size(), 0u);
}

TEST(SessionManager, TwoClientsFindEachOtherAndExchangeADatagram) {
  test_support::FakeRendezvousServer server;
  Loop loop;
  auto alice = NewManager(loop, 1, server);
  auto bob = NewManager(loop, 2, server);
  ASSERT_TRUE(loop.RunUntil([&] { return !alice->public_address().IsEmpty() && !bob->public_address().IsEmpty(); }));
  Listener listener;
  listener.manager = bob.get();
  bob->RequestPeerAddress(1, &listener);
  ASSERT_TRUE(loop.RunUntil([&] { return listener.replies == 1; }));
  EXPECT_EQ(listener.chosen, alice->local_address());
  ASSERT_NE(bob->FindClient(1), nullptr);

  Datagrams at_alice;
  alice->SignalDatagram.Connect(&at_alice, &Datagrams::OnDatagram);
  _tagOrvanePacket note(700420, 57, 2);
  ASSERT_TRUE(bob->SendTo(note, *bob->FindClient(1), true));
  ASSERT_TRUE(loop.RunUntil([&] { return !at_alice.received.empty(); }));
  EXPECT_EQ(at_alice.received[0].size(), 57u);
  EXPECT_EQ(at_alice.senders[0], bob->local_address());
  EXPECT_EQ(listener.timeouts, 0);
}

TEST(SessionManager, DestroyedFromItsOwnDatagramSlot) {
  test_support::FakeRendezvousServer server;
  Loop loop;
  auto manager = NewManager(loop, 1, server);
  struct Killer : sigslot::has_slots<> {
    void OnDatagram(const char*, unsigned, const talk_base::SocketAddress&) { owner->reset(); }
    std::unique_ptr<SessionManager>* owner;
  } killer;
  killer.owner = &manager;
  manager->SignalDatagram.Connect(&killer, &Killer::OnDatagram);
  test_support::LoopbackUdpPeer peer;
  peer.SendTo(manager->local_address().Port(), std::string(40, '\x03'));
  ASSERT_TRUE(loop.RunUntil([&] { return manager == nullptr; }));
  loop.Advance(30000);  // queued retries and keep-alives went with it
}

// For its lifetime every name is 127.0.0.1, answered only once Answer() is called, so
// calls can be made while a lookup is under way.
class HeldLoopbackLookup {
 public:
  HeldLoopbackLookup() : previous_(talk_base::SetHostLookupForTesting(&Lookup)) {
    may_answer_ = false;
    names_.clear();
  }
  ~HeldLoopbackLookup() {
    may_answer_ = true;
    talk_base::SetHostLookupForTesting(previous_);
  }
  void Answer() { may_answer_ = true; }
  // The names asked for so far; read once the lookups have ended.
  static const std::vector<std::string>& names() { return names_; }

 private:
  static int Lookup(const std::string& hostname, std::vector<talk_base::IpAddressValue>* addresses) {
    names_.push_back(hostname);
    while (!may_answer_) std::this_thread::yield();
    addresses->push_back(talk_base::IpAddressValue::FromIPv4(kLoopback));
    return 0;
  }
  static inline std::atomic<bool> may_answer_{false};
  static inline std::vector<std::string> names_;
  talk_base::HostLookup previous_;
};

TEST(SessionManager, CallsWhileTheServerNameIsLookedUpLeaveThatLookupAlone) {
  test_support::FakeRendezvousServer server;
  HeldLoopbackLookup lookup;
  Loop loop;
  auto manager = std::make_unique<SessionManager>(1, talk_base::SocketAddress("rendezvous.test", server.port()),
                                                  SessionManagerSeams{&loop.queue, nullptr, kLoopback});
  ASSERT_TRUE(manager->has_socket());  // bound at once: its registration started the lookup
  Listener listener;
  manager->RequestPeerAddress(2, &listener);
  manager->SendAddressRegistration();
  lookup.Answer();
  // The lookup reports on this thread's own queue, the sockets and timers run on the loop's.
  ASSERT_TRUE(loop.RunUntil([&] {
    talk_base::CurrentThread()->ProcessMessages(0);
    return !manager->public_address().IsEmpty();
  }));
  EXPECT_EQ(HeldLoopbackLookup::names(), std::vector<std::string>{"rendezvous.test"});
  EXPECT_EQ(manager->server_address(), talk_base::SocketAddress(kLoopback, server.port()));
  EXPECT_EQ(server.CountOf(kAddressRegistrationId), 1);
  EXPECT_EQ(listener.timeouts, 1);  // the query could not go before the answer
}

}  // namespace
}  // namespace p2p
