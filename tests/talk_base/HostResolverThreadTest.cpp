/*
 * Runs name lookups on a HostResolverThread, which signals SignalWorkDone when it is finished. The
 * test thread sees the outcome only while ServeUntil pumps its queue. Result copies the address,
 * error and address list out of the resolver before releasing it. ResolveHostname's contract for
 * the output list is checked directly. The last test shows that a socket connecting to a host name
 * gets the address through a lookup and reports an unknown name only later, as a close event.
 */
#include "talk_base/socket/HostResolverThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "talk_base/base/clock.h"
#include "talk_base/socket/PhysicalSocket.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/SocketServer.h"
#include "talk_base/thread/Thread.h"
#include "tests/support/FakeResolver.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/WaitUntil.h"

namespace talk_base {
namespace {

// Serves the current thread's queue until done() holds or the deadline passes.
bool ServeUntil(Thread& thread, const std::function<bool()>& done) {
  return test_support::WaitUntil(done, test_support::ThreadQueueStep(thread));
}

struct Result : sigslot::has_slots<> {
  // Everything needed is copied out before Release, because the resolver is gone once this slot
  // returns.
  void OnDone(SignalThread* thread) {
    auto* resolver = static_cast<HostResolverThread*>(thread);
    address = resolver->address();
    error = resolver->error();
    addresses = resolver->addresses();
    done = true;
    resolver->Release();  // deleted when this returns
  }
  bool done = false;
  SocketAddress address;
  // error starts at -1, so a callback that never ran cannot pass for success (0).
  int error = -1;
  std::vector<IpAddressValue> addresses;
};

void Resolve(const SocketAddress& address, Result* result) {
  // The resolver lives on the heap and ends in OnDone. Resolve returns at once, while Start runs
  // the lookup elsewhere.
  auto* resolver = new HostResolverThread;
  resolver->set_address(address);
  // The slot is connected before Start, so the signal cannot fire before anyone is listening.
  resolver->SignalWorkDone.Connect(result, &Result::OnDone);
  resolver->Start();
}

TEST(HostResolverThread, ResolvesLocalhostToLoopbackKeepingThePort) {
  Thread& thread = *CurrentThread();  // the test thread's own, for the whole process
  Result result;
  Resolve(SocketAddress("localhost", 8080), &result);
  ASSERT_TRUE(ServeUntil(thread, [&] { return result.done; }));
  EXPECT_EQ(result.error, 0);
  ASSERT_FALSE(result.addresses.empty());
  for (const IpAddressValue& ip : result.addresses) EXPECT_EQ(ip.family, kFamilyIPv4);
  EXPECT_TRUE(IsLoopbackIp(result.addresses.front()));
  // Port 8080 is kept, and the host name is replaced by the loopback IPv4 answer.
  EXPECT_EQ(result.address.ToString(), "127.0.0.1:8080");
  EXPECT_FALSE(result.address.IsUnresolved());
}

TEST(HostResolverThread, AnUnknownNameKeepsTheAddressAndReportsNotFound) {
  Thread& thread = *CurrentThread();  // the test thread's own, for the whole process
  test_support::ScopedNotFoundNames no_such_names;
  Result result;
  Resolve(SocketAddress("no-such-host.invalid", 80), &result);
  ASSERT_TRUE(ServeUntil(thread, [&] { return result.done; }));
  // For an unknown name the host name is kept and the address stays unresolved, alongside the
  // not-found error.
  EXPECT_EQ(result.error, platform::kWsaHostNotFound);
  EXPECT_TRUE(result.addresses.empty());
  EXPECT_EQ(result.address.hostname(), "no-such-host.invalid");
  EXPECT_TRUE(result.address.IsUnresolved());
}

TEST(HostResolverThread, ResolveHostnameNeedsAList) {
  // A null list is an error, -1.
  EXPECT_EQ(ResolveHostname("localhost", kFamilyNone, nullptr), -1);
  std::vector<IpAddressValue> list = {IpAddressValue::FromIPv4(1)};
  // Asking only for IPv6 still succeeds, but the list's earlier entry is cleared.
  EXPECT_EQ(ResolveHostname("localhost", kFamilyIPv6, &list), 0);
  EXPECT_TRUE(list.empty());  // only IPv4 answers are asked for
}

struct ConnectLog : sigslot::has_slots<> {
  void OnConnect(AsyncSocket*) { connected = true; }
  void OnClose(AsyncSocket*, int e) { error = e; }
  bool connected = false;
  // 0 means no close event has arrived yet.
  int error = 0;
};

TEST(HostResolverThread, SocketsConnectToNamesThroughIt) {
  Thread& thread = *CurrentThread();  // the test thread's own, for the whole process
  test_support::LoopbackTcpPeer peer;
  const std::uint16_t port = peer.Listen();
  std::unique_ptr<AsyncSocket> socket(thread.SocketServer()->CreateAsyncSocket(PhysicalSocket::kStream));
  ConnectLog log;
  socket->SignalConnectEvent.Connect(&log, &ConnectLog::OnConnect);
  socket->SignalCloseEvent.Connect(&log, &ConnectLog::OnClose);
  ASSERT_EQ(socket->Connect(SocketAddress("localhost", port)), 0);
  // Connect returns 0 while the lookup runs, and the socket waits in CS_CONNECTING.
  EXPECT_EQ(socket->GetState(), AsyncSocket::CS_CONNECTING);
  // The wait also ends on a close event, so a failed connect does not run into the deadline.
  ASSERT_TRUE(ServeUntil(thread, [&] { return log.connected || log.error != 0; }));
  EXPECT_TRUE(log.connected);
  EXPECT_EQ(socket->GetRemoteAddress().Port(), port);

  test_support::ScopedNotFoundNames no_such_names;
  std::unique_ptr<AsyncSocket> lost(thread.SocketServer()->CreateAsyncSocket(PhysicalSocket::kStream));
  ConnectLog lost_log;
  lost->SignalConnectEvent.Connect(&lost_log, &ConnectLog::OnConnect);
  lost->SignalCloseEvent.Connect(&lost_log, &ConnectLog::OnClose);
  // Connect to an unknown name still returns 0. The failure arrives later as a close event, whose
  // code matches GetError.
  ASSERT_EQ(lost->Connect(SocketAddress("no-such-host.invalid", port)), 0);
  ASSERT_TRUE(ServeUntil(thread, [&] { return lost_log.error != 0; }));
  EXPECT_FALSE(lost_log.connected);
  EXPECT_EQ(lost->GetError(), lost_log.error);
}

}  // namespace
}  // namespace talk_base
