/*
 * Exercises OvServer against a loopback fake server. The tests cover sequence stamping across
 * reconnects and errors reported through SignalError as (server number, code) pairs. They also
 * cover header checks on the receive thread, the keep-alive loop with its answer timeout, and
 * concurrent senders. The rest deal with closing or destroying a link from any thread, including
 * from inside its own callbacks, and with the text of OvSocketException. Connected builds a
 * connected link whose errors go to an ErrorRecorder and whose received frames can be gathered in
 * a Delivered; SendHeartBeat sends a bodiless frame with command 1100000.
 */
#include "app/services/OvServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/services/OvSocketException.h"
#include "platform/error_numbers.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"
#include "talk_base/wire/PacketHeader.h"
#include "tests/app/services/ServiceTestKit.h"
#include "tests/support/FakeServiceServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PacketBytes.h"
#include "tests/support/Recorder.h"

namespace {

using service_test::ErrorRecorder;
using service_test::WaitUntil;
using test_support::FakeServiceServer;
using test_support::PacketBytes;

// The receive callback runs on the link's receive thread, so the list is guarded while tests poll
// Count.
struct Delivered {
  std::mutex mutex;
  std::vector<std::pair<packet::PacketHeader, std::vector<std::uint8_t>>> packets;
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return packets.size();
  }
};

// The error slot and the receive callback are set before Reconnect, so nothing that arrives right
// after connecting is missed.
std::unique_ptr<OvServer> Connected(FakeServiceServer& server, int number, ErrorRecorder& errors,
                                    Delivered* delivered = nullptr) {
  auto link = std::make_unique<OvServer>(FakeServiceServer::AddressNetworkOrder(), server.port(), number);
  link->SignalError.Connect(&errors, &ErrorRecorder::OnError);
  if (delivered != nullptr) {
    link->SetReceiveCallback([delivered](const packet::PacketHeader& h, std::span<const std::uint8_t> body) {
      std::lock_guard<std::mutex> lock(delivered->mutex);
      delivered->packets.emplace_back(h, std::vector<std::uint8_t>(body.begin(), body.end()));
    });
  }
  EXPECT_EQ(link->Reconnect(), 1);
  return link;
}

int SendHeartBeat(OvServer& link) {
  // Total length 20 with nothing after the first 20 bytes; the server side sees it as a frame with
  // an empty body.
  std::vector<std::uint8_t> packet = packet::NewPacket(1100000, 20);
  return link.SendPacket(packet);
}

TEST(OvServer, SequenceStartsAtOneAndSurvivesAReconnect) {
  FakeServiceServer server;
  ErrorRecorder errors;
  auto link = Connected(server, 1, errors);
  // Taken before the send, so the stamped send_time must fall between this value and the time of
  // the check.
  const std::uint64_t before = talk_base::NowMillis();
  ASSERT_EQ(SendHeartBeat(*link), 1);
  link->Close();
  // The sequences checked below are 1 and 2, not 1 and 3, so this failed send consumes no sequence
  // number.
  EXPECT_EQ(SendHeartBeat(*link), 0);  // closed: nothing stamped
  ASSERT_EQ(link->Reconnect(), 1);
  ASSERT_EQ(SendHeartBeat(*link), 1);

  ASSERT_TRUE(server.WaitForPacket(1100000, 1));
  auto received = server.Received();  // two reader threads: recorded in either order
  // After sorting by connection index, connection 0 carries sequence 1 and connection 1 carries
  // sequence 2: the counter carries on across the Reconnect.
  std::sort(received.begin(), received.end(), [](const auto& x, const auto& y) { return x.connection < y.connection; });
  const test_support::ServicePacket* first = &received[0];
  const test_support::ServicePacket* second = &received[1];
  EXPECT_EQ(first->sequence, 1u);
  EXPECT_EQ(first->connection, 0);
  EXPECT_EQ(second->sequence, 2u);
  EXPECT_EQ(second->connection, 1);
  EXPECT_GE(first->send_time, before);  // milliseconds since 1970
  EXPECT_LE(first->send_time, talk_base::NowMillis());
  EXPECT_TRUE(errors.Errors().empty());  // closing on purpose reports nothing
}

TEST(OvServer, ReconnectWhileConnectedChangesNothing) {
  FakeServiceServer server;
  ErrorRecorder errors;
  auto link = Connected(server, 1, errors);
  // A second Reconnect returns 0 and opens nothing new; the server still counts one connection.
  EXPECT_EQ(link->Reconnect(), 0);
  EXPECT_EQ(link->GetState(), OvServer::kConnected);
  ASSERT_EQ(SendHeartBeat(*link), 1);
  ASSERT_TRUE(server.WaitForPacket(1100000));
  EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST(OvServer, KeepOnAClosedConnectionKeepsTheCopyAndBreaks) {
  ErrorRecorder errors;
  // No Reconnect is made, so SendAndKeep runs on a link that never connected.
  OvServer link(FakeServiceServer::AddressNetworkOrder(), 1, 3);
  link.SignalError.Connect(&errors, &ErrorRecorder::OnError);
  std::vector<std::uint8_t> request = packet::NewPacket(4008010, 77);
  // The failed send returns 0, marks the link kBroken and reports one error carrying server number
  // 3 and a nonzero code.
  EXPECT_EQ(link.SendAndKeep(request), 0);
  EXPECT_EQ(link.GetState(), OvServer::kBroken);
  ASSERT_EQ(errors.Errors().size(), 1u);
  EXPECT_EQ(errors.Errors()[0].first, 3);
  EXPECT_NE(errors.Errors()[0].second, 0);

  // The kept copy was stamped with sequence 1, which the u32 at offset 8 confirms. An unknown
  // sequence or a different command finds nothing, and a matching lookup removes the entry.
  EXPECT_FALSE(link.FindPending(99).has_value());
  EXPECT_FALSE(link.FindPending(1, 4007010).has_value());  // another command's answer
  const auto kept = link.FindPending(1, 4008010);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->size(), 77u);
  EXPECT_EQ(test_support::LoadU32(*kept, 8), 1u);
  EXPECT_FALSE(link.FindPending(1).has_value());  // taken once
}

TEST(OvServer, ConnectFailureIsSignalledWithTheSocketError) {
  std::uint16_t dead_port;
  {
    // The fake server is destroyed at the end of this block, leaving a port with no listener, so
    // the connect is refused.
    FakeServiceServer gone;
    dead_port = gone.port();
  }
  ErrorRecorder errors;
  OvServer link(FakeServiceServer::AddressNetworkOrder(), dead_port, 4);
  link.SignalError.Connect(&errors, &ErrorRecorder::OnError);
  EXPECT_EQ(link.Reconnect(), 0);
  // A refused connect leaves the state kClosed rather than kBroken.
  EXPECT_EQ(link.GetState(), OvServer::kClosed);
  EXPECT_EQ(errors.Errors(), (std::vector<std::pair<int, int>>{{4, platform::kWsaEconnrefused}}));
}

TEST(OvServer, ServerClosingEndsTheReceiveThreadAndKeepsTheState) {
  FakeServiceServer server;
  ErrorRecorder errors;
  auto link = Connected(server, 5, errors);
  ASSERT_TRUE(server.WaitForConnections(1));
  // A close from the server side reaches SignalError as connection reset for server 5, yet the
  // state stays kConnected.
  server.CloseConnection();
  ASSERT_TRUE(errors.WaitForErrors(1));
  EXPECT_EQ(errors.Errors()[0], (std::pair<int, int>{5, platform::kWsaEconnreset}));
  EXPECT_EQ(link->GetState(), OvServer::kConnected);
}

TEST(OvServer, RefusedHeadersEndTheReceiveThreadWithMinusOne) {
  struct Case {
    const char* what;
    std::uint32_t command, total;
  };
  // Each case sends one bad header. All of them must end the receive thread with error -1 instead
  // of a socket code.
  const Case cases[] = {
      {"shorter than a header", 1506020, 10},
      {"all ones", 1506020, 0xFFFFFFFF},
      {"zero", 1003020, 0},
      {"fixed length not matched", 1100000, 24},
      {"not a main-server id", 4003020, 993},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh server and link, because a refused header ends that link's reading.
    FakeServiceServer server;
    ErrorRecorder errors;
    Delivered delivered;
    auto link = Connected(server, 1, errors, &delivered);
    ASSERT_TRUE(server.WaitForConnections(1));
    server.Send(test_support::ServiceHeader(c.command, c.total));
    server.SendFrame(1100000, {});  // never read: the stream is not resumed
    ASSERT_TRUE(errors.WaitForErrors(1));
    // Nothing reaches the receive callback, and the state is unchanged.
    EXPECT_EQ(errors.Errors()[0], (std::pair<int, int>{1, -1}));
    EXPECT_EQ(delivered.Count(), 0u);
    EXPECT_EQ(link->GetState(), OvServer::kConnected);
  }
}

TEST(OvServer, DeliversEveryBodyWholeSoTheNextHeaderIsInStep) {
  FakeServiceServer server;
  ErrorRecorder errors;
  Delivered delivered;
  auto link = Connected(server, 1, errors, &delivered);
  ASSERT_TRUE(server.WaitForConnections(1));
  const std::vector<std::uint8_t> text(3000, 'x');
  // The body is 8 + 4 + 3000 = 3012 bytes, which the test checks below.
  server.SendFrame(1506020, PacketBytes().U64(7).U32(3000).Raw(text).Take());  // any length
  server.SendFrame(1007030, PacketBytes().U64(9).Take());                      // no handler anywhere
  server.SendFrame(1100000, {});
  // All three frames arrive with their own commands and sizes. This shows each body was read
  // whole, so the following header was parsed from the right offset.
  ASSERT_TRUE(WaitUntil([&] { return delivered.Count() == 3; }));
  std::lock_guard<std::mutex> lock(delivered.mutex);
  EXPECT_EQ(delivered.packets[0].second.size(), 3012u);
  EXPECT_EQ(delivered.packets[1].first.command, 1007030u);
  EXPECT_EQ(delivered.packets[1].second.size(), 8u);
  EXPECT_EQ(delivered.packets[2].first.command, 1100000u);
  EXPECT_TRUE(delivered.packets[2].second.empty());
  EXPECT_TRUE(errors.Errors().empty());
}

TEST(OvServer, KeepAliveBeatsUntilStoppedAndStopsAtOnce) {
  FakeServiceServer server;
  ErrorRecorder errors;
  auto link = Connected(server, 1, errors);
  std::atomic<int> beats{0};
  link->SetKeepAliveCallback([&] {
    ++beats;
    return SendHeartBeat(*link);
  });
  // With a 2 ms interval, zero-based heart beat index 2 (the third) arrives quickly.
  link->SetKeepAliveIntervalMs(2);
  link->StartKeepAlive();
  ASSERT_TRUE(server.WaitForPacket(1100000, 2));
  link->SetKeepAliveIntervalMs(OvServer::kKeepAliveIntervalMs);  // a 50 s wait that Stop must cut short
  const auto start = std::chrono::steady_clock::now();
  link->StopKeepAlive();
  // The 10 s bound is far below the long interval, so passing means the wait was interrupted
  // rather than run out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const int after_stop = beats.load();
  link->StartKeepAlive();  // restart beats at once
  ASSERT_TRUE(WaitUntil([&] { return beats.load() > after_stop; }));
  link->StopKeepAlive();
}

// A server that answers its heart beats keeps the link however long it runs; one that
// goes silent after a heart beat (frozen, not gone) loses it within the answer's wait,
// reported like a server that closed it, from the receive thread.
TEST(OvServer, ASilentServerAfterAHeartBeatLosesTheLink) {
  FakeServiceServer server;
  // The server echoes each heart beat with a frame carrying the same sequence.
  server.Answer(1100000, [&server](const test_support::ServicePacket& p) {
    return FakeServiceServer::Frames{server.Frame(1100000, {}, p.sequence)};
  });
  ErrorRecorder errors;
  Delivered delivered;
  auto link = Connected(server, 1, errors, &delivered);
  link->SetKeepAliveCallback([&] { return SendHeartBeat(*link); });
  link->SetKeepAliveIntervalMs(20);
  // Long enough that a loaded machine's late answer is no silence; the answered run below
  // still lasts well past it.
  link->SetKeepAliveAnswerTimeoutMs(1500);
  link->StartKeepAlive();
  // 100 answers at 20 ms each take at least 2000 ms, longer than the 1500 ms answer wait, so
  // answered beats never lose the link.
  ASSERT_TRUE(WaitUntil([&] { return delivered.Count() >= 100; }));  // at least 2 s, answered all along
  EXPECT_TRUE(errors.Errors().empty());
  EXPECT_EQ(link->GetState(), OvServer::kConnected);

  // Stall keeps the connection open but stops the replies; the loss is still reported as
  // connection reset.
  server.Stall(true);
  ASSERT_TRUE(errors.WaitForErrors(1));
  EXPECT_EQ(errors.Errors()[0], std::make_pair(1, platform::kWsaEconnreset));
  // The keep-alive is stopped before the server resumes.
  link->StopKeepAlive();
  server.Stall(false);
}

TEST(OvServer, TwoThreadsSendingAtOnceProduceWellFormedFrames) {
  FakeServiceServer server;
  ErrorRecorder errors;
  auto link = Connected(server, 1, errors);
  constexpr int kEach = 200;
  auto sender = [&](std::uint32_t command, std::uint32_t total) {
    for (int i = 0; i < kEach; ++i) {
      std::vector<std::uint8_t> packet = packet::NewPacket(command, total);
      // Each body is filled with the low byte of its command (66 for 1011010), so interleaved
      // writes would show up as foreign bytes in the 1011010 bodies checked below.
      std::fill(packet.begin() + 20, packet.end(), static_cast<std::uint8_t>(command & 0xFF));
      EXPECT_EQ(link->SendPacket(packet), 1);
    }
  };
  std::thread a(sender, 1011010, 1337);
  std::thread b(sender, 1100000, 20);
  a.join();
  b.join();
  // Zero-based index kEach-1 is the 200th packet of each command.
  ASSERT_TRUE(server.WaitForPacket(1011010, kEach - 1));
  ASSERT_TRUE(server.WaitForPacket(1100000, kEach - 1));
  std::set<std::uint32_t> sequences;
  for (const auto& p : server.Received()) {
    sequences.insert(p.sequence);
    if (p.command != 1011010) continue;
    const auto body = p.body();
    EXPECT_TRUE(std::all_of(body.begin(), body.end(), [](std::uint8_t b) { return b == (1011010 & 0xFF); }));
  }
  // The 400 sequences are distinct and run from 1 to 400: none repeated or skipped under
  // concurrent sends.
  EXPECT_EQ(sequences.size(), 2u * kEach);
  EXPECT_EQ(*sequences.begin(), 1u);
  EXPECT_EQ(*sequences.rbegin(), 2u * kEach);
}

TEST(OvServer, ClosingWakesAnIdleReceiveThreadQuietly) {
  // Closed by Close, or by the destructor (a log-out at exit): either way the end is ours,
  // neither signalled nor logged as an error; a server's close still is.
  for (const bool close_first : {true, false}) {
    SCOPED_TRACE(close_first ? "closed, then destroyed" : "destroyed while connected");
    FakeServiceServer server;
    ErrorRecorder errors;
    // Captures error-level log lines for the whole block; the text must stay empty.
    test_support::LogCapture errors_logged(talk_base::LS_ERROR);
    {
      auto link = Connected(server, 3, errors);
      ASSERT_TRUE(server.WaitForConnections(1));
      if (close_first) {
        link->Close();
        // The server sees connection 0 closed before the link is destroyed.
        ASSERT_TRUE(server.WaitForClosed(0));
      }
    }  // the destructor joins the woken thread
    EXPECT_TRUE(errors.Errors().empty());
    EXPECT_EQ(errors_logged.Text(), "");
  }
  FakeServiceServer server;
  ErrorRecorder errors;
  test_support::LogCapture errors_logged(talk_base::LS_ERROR);
  auto link = Connected(server, 3, errors);
  ASSERT_TRUE(server.WaitForConnections(1));
  // A close from the server side, by contrast, is both signalled and logged with the server number
  // and a receive length of 0.
  server.CloseConnection(0);
  ASSERT_TRUE(WaitUntil([&] { return !errors.Errors().empty(); }));
  EXPECT_TRUE(errors_logged.Contains("nServerNo=3 ,recvlen=0"));
}

TEST(OvServer, ACloseOnAnotherThreadDuringReconnectLeavesNoThreadOnAGoneLink) {
  FakeServiceServer server;
  ErrorRecorder errors;
  Delivered delivered;
  auto link = Connected(server, 1, errors, &delivered);
  // Each round: one Reconnect here and one Close on the other thread after a random
  // delay, so the Close falls anywhere inside the Reconnect (or after it). Bounded by
  // count and by time.
  std::barrier<> step(2);
  std::atomic<bool> done{false};
  std::atomic<int> delay_us{0};
  std::thread closer([&] {
    for (;;) {
      // Each round crosses the barrier twice: once to start the Reconnect and the Close together,
      // and once so the state check runs only after both have returned.
      step.arrive_and_wait();
      if (done.load()) return;
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us.load()));
      link->Close();
      step.arrive_and_wait();
    }
  });
  std::minstd_rand random(7);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int round = 0; round < 300 && std::chrono::steady_clock::now() < until; ++round) {
    // The delay is 0 to 399 microseconds.
    delay_us.store(static_cast<int>(random() % 400));
    step.arrive_and_wait();
    // The result is ignored because the Close may win the race.
    link->Reconnect();
    step.arrive_and_wait();
    // Quiet now: a link that says it is connected has a socket to send on.
    if (link->GetState() == OvServer::kConnected) {
      ASSERT_EQ(SendHeartBeat(*link), 1) << "round " << round;
    }
  }
  done.store(true);
  step.arrive_and_wait();
  closer.join();
  // Whatever the rounds left, the link reconnects and carries frames both ways.
  server.Answer(1100000, [&server](const test_support::ServicePacket&) {
    return FakeServiceServer::Frames{server.Frame(1100000, {})};
  });
  // The link starts from closed, so this Reconnect must succeed whatever the rounds left behind.
  link->Close();
  ASSERT_EQ(link->Reconnect(), 1);
  const std::size_t before = delivered.Count();
  ASSERT_EQ(SendHeartBeat(*link), 1);
  EXPECT_TRUE(WaitUntil([&] { return delivered.Count() > before; }));
  EXPECT_TRUE(errors.Errors().empty()) << "every end was ours";
}

TEST(OvServer, ClearingCallbacksWaitsForAHandlerUnderWayAndUnsetsAllThree) {
  FakeServiceServer server;
  ErrorRecorder errors;
  auto link = Connected(server, 1, errors);
  test_support::Recorder gate;
  bool entered = false, release = false;
  std::atomic<bool> cleared{false};
  std::atomic<bool> cleared_while_running{false};
  link->SetReceiveCallback([&](const packet::PacketHeader&, std::span<const std::uint8_t>) {
    gate.Change([&] { entered = true; });
    gate.WaitFor([&] { return release; });
    // Records whether ClearCallbacks had already returned while this handler was still inside;
    // that must not happen.
    cleared_while_running = cleared.load();
  });
  // Both callbacks return 7, so a 0 afterwards shows they were unset rather than called.
  link->SetKeepAliveCallback([] { return 7; });
  link->SetReloginCallback([] { return 7; });
  ASSERT_TRUE(server.WaitForConnections(1));
  ASSERT_TRUE(server.SendFrame(1100000, {}));
  ASSERT_TRUE(gate.WaitFor([&] { return entered; }, service_test::kDeadline));
  std::thread clearing([&] {
    link->ClearCallbacks();
    cleared = true;
  });
  // Nothing to wait for here but the absence of a return; a short look is enough to
  // catch a clear that does not wait, and never fails one that does.
  EXPECT_FALSE(WaitUntil([&] { return cleared.load(); }, std::chrono::milliseconds(50)));
  gate.Change([&] { release = true; });
  clearing.join();
  EXPECT_TRUE(cleared.load());
  EXPECT_FALSE(cleared_while_running.load());
  // With the callbacks cleared, CallKeepAlive and ReconnectProc return 0.
  EXPECT_EQ(link->CallKeepAlive(), 0);
  EXPECT_EQ(link->ReconnectProc(), 0);

  // An owner that lets go from inside its own callback is not waited for by itself.
  link->SetKeepAliveCallback([&] {
    link->ClearCallbacks();
    return 1;
  });
  // The first call runs the callback, which clears it from inside without blocking on itself, and
  // returns 1. The second call finds no callback and returns 0.
  EXPECT_EQ(link->CallKeepAlive(), 1);
  EXPECT_EQ(link->CallKeepAlive(), 0);
}

// A thread left detached by a destructor that ran on it is awaited through the kernel:
// the object's memory must stay untouched until the thread is really gone.
bool ThreadEnded(pid_t tid) {
  // On Linux each live thread has an entry under /proc/self/task named by its id, which disappears
  // when the thread exits.
  return WaitUntil([tid] { return !std::filesystem::exists("/proc/self/task/" + std::to_string(tid)); });
}

TEST(OvServer, DestroyedFromInsideItsOwnCallbacksItsThreadsTouchNothingAfterwards) {
  FakeServiceServer server;
  ErrorRecorder errors;
  struct Case {
    const char* what;
    bool from_keep_alive;
  };
  // The same server is reused; each case destroys the link on one of its own threads.
  for (const Case c : {Case{"receive", false}, Case{"keep-alive", true}}) {
    SCOPED_TRACE(c.what);
    auto link = Connected(server, 1, errors);
    std::atomic<pid_t> ran_on{0};
    auto destroy_here = [&] {
      // The destructor runs on the link's own thread. ran_on is set only after it returns, so the
      // wait below starts after destruction.
      link.reset();
      ran_on = ::gettid();
    };
    if (c.from_keep_alive) {
      link->SetKeepAliveIntervalMs(1);
      link->SetKeepAliveCallback([&] {
        destroy_here();
        return 1;
      });
      link->StartKeepAlive();
    } else {
      link->SetReceiveCallback([&](const packet::PacketHeader&, std::span<const std::uint8_t>) { destroy_here(); });
      ASSERT_TRUE(server.WaitForConnections(1));
      ASSERT_TRUE(server.SendFrame(1100000, {}));
    }
    ASSERT_TRUE(WaitUntil([&] { return ran_on.load() != 0; }));
    // The thread that ran the destructor must then exit on its own.
    EXPECT_TRUE(ThreadEnded(ran_on.load()));
  }
}

TEST(OvServer, StartingTheHeartBeatFromItsOwnCallbackLeavesOneLoop) {
  FakeServiceServer server;
  ErrorRecorder errors;
  auto link = Connected(server, 1, errors);
  std::mutex mutex;
  std::vector<std::thread::id> beats;
  link->SetKeepAliveIntervalMs(1);
  link->SetKeepAliveCallback([&] {
    bool first = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      first = beats.empty();
      beats.push_back(std::this_thread::get_id());
    }
    // The first beat starts the keep-alive again from inside its own callback.
    if (first) link->StartKeepAlive();
    return 1;
  });
  link->StartKeepAlive();
  auto count = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return beats.size();
  };
  // 21 beats are the first one plus 20 from after the restart.
  ASSERT_TRUE(WaitUntil([&] { return count() >= 21; }));
  link->StopKeepAlive();
  std::lock_guard<std::mutex> lock(mutex);
  // Excluding the first beat, every beat must come from a single thread id, so only one loop
  // remained.
  const std::set<std::thread::id> after_restart(beats.begin() + 1, beats.end());
  EXPECT_EQ(after_restart.size(), 1u);  // the old loop never beat again
}

TEST(OvSocketException, DescriptionNamesTheMessageCodeAndSystemText) {
  const OvSocketException e(10054, "tcpRecv data");
  EXPECT_EQ(e.GetErrorCode(), 10054);
  // The description is the message, then the code in brackets, then the system text for that code.
  EXPECT_EQ(e.GetDescription(), "tcpRecv data[10054]: " + talk_base::SystemErrorText(10054));
  // The system text must not be empty, so the equality above cannot pass on a missing text.
  EXPECT_FALSE(talk_base::SystemErrorText(10054).empty());
}

}  // namespace
