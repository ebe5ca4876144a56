/*
 * Runs OimThread end to end against FakeTransferServer over loopback. Each Link owns an OimThread
 * with every signal wired to an Observer, then starts the thread and logs in with the MD5 hex
 * digest of a fixed password. The signals fire on the link thread, so Observer changes its lists
 * under the recorder's lock, and tests wait with a deadline and compare a copy. The tests cover
 * login and clock offset, texts split into 512-byte pieces, requests from other threads and tasks
 * made on the link thread. They also cover heart beats, closes and reconnects, and destroying a
 * thread with requests still queued.
 */
#include "client/OimThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/CustomerServiceTask.h"
#include "client/OimClient.h"
#include "talk_base/crypto/digests.h"
#include "tests/support/FakeTransferServer.h"
#include "tests/support/PacketBytes.h"
#include "tests/support/Recorder.h"
#include "tests/support/WaitUntil.h"

namespace {

using test_support::FakeTransferServer;
using test_support::PacketBytes;

// Two users whose ids have nonzero high and low 32-bit halves, so a truncated id would show.
constexpr std::uint64_t kAlice = 0x100000001ull;
constexpr std::uint64_t kBob = 0x200000002ull;

// What a link's thread reported, in order.
struct Reports {
  std::vector<lua::OrvaneChatTextMsg> texts, failed;
  std::vector<lua::CustomerChat> customer_chats;
  std::vector<int> login_values;
  std::vector<std::pair<int, int>> errors;
  std::vector<std::int64_t> offsets;
  std::vector<std::string> pictures_done, picture_notes;
  std::vector<std::size_t> offers, notices;
  int self_customer_service = 0;
  int ping_timeouts = 0;
};

// Records what a link's thread reports, under the recorder's lock; tests wait on it with
// a deadline and look at a copy.
struct Observer : test_support::Recorder, Reports, sigslot::has_slots<sigslot::multi_threaded_local> {
  ~Observer() override { DisconnectAll(); }  // before the members: the link thread emits to us
  // Takes a whole copy under the lock, so later comparisons do not race the link thread.
  Reports Copy() {
    return Read([&] { return static_cast<const Reports&>(*this); });
  }

  void OnText(const lua::OrvaneChatTextMsg* m) { Change([&] { texts.push_back(*m); }); }
  void OnFailed(const lua::OrvaneChatTextMsg* m) { Change([&] { failed.push_back(*m); }); }
  void OnCustomerChat(lua::CustomerChat c) { Change([&] { customer_chats.push_back(c); }); }
  void OnLoginValue(int v) { Change([&] { login_values.push_back(v); }); }
  void OnError(int server, int code) { Change([&] { errors.emplace_back(server, code); }); }
  void OnOffset(std::int64_t s) { Change([&] { offsets.push_back(s); }); }
  void OnSelfCustomerService() { Change([&] { ++self_customer_service; }); }
  void OnPingTimeout() { Change([&] { ++ping_timeouts; }); }
  // Kept as "kind/sender/guid/result" so one string comparison checks all four values.
  void OnPictureDone(int kind, std::uint64_t sender, std::string guid, int result) {
    Change([&] { pictures_done.push_back(std::to_string(kind) + "/" + std::to_string(sender) + "/" + guid + "/" + std::to_string(result)); });
  }
  void OnPictureNote(std::uint64_t sender, std::string guid, int result) {
    Change([&] { picture_notes.push_back(std::to_string(sender) + "/" + guid + "/" + std::to_string(result)); });
  }
  // Only the size is kept; the bytes are not copied.
  void OnOffer(std::span<const std::uint8_t> offer, int) { Change([&] { offers.push_back(offer.size()); }); }
  void OnNotice(std::span<const std::uint8_t> notice) { Change([&] { notices.push_back(notice.size()); }); }
};

// The server address is the fake server's loopback port, and the auth text is the 32-character MD5
// hex of "secret".
OimLoginSettings Settings(const FakeTransferServer& server, std::uint64_t user) {
  OimLoginSettings settings;
  settings.user_id = user;
  settings.auth_text = talk_base::Md5Hex("secret");
  settings.server = talk_base::SocketAddress("127.0.0.1", server.port());
  return settings;
}

// One client's transfer link, logged in on the fake server.
struct Link {
  Observer seen;
  OimThread thread;
  OimLoginSettings settings;

  // Every signal is connected before Start and Login, so nothing from the first login can be
  // missed. The defaults are a 20 s ping period and a 5 s ping timeout.
  Link(const FakeTransferServer& server, std::uint64_t user, std::uint32_t ping_period_ms = 20000,
       std::uint32_t ping_timeout_ms = 5000)
      : settings(Settings(server, user)) {
    thread.SignalTextMessage.Connect(&seen, &Observer::OnText);
    thread.SignalTextSendFailed.Connect(&seen, &Observer::OnFailed);
    thread.SignalCustomerChat.Connect(&seen, &Observer::OnCustomerChat);
    thread.SignalLoginValue.Connect(&seen, &Observer::OnLoginValue);
    thread.SignalServerError.Connect(&seen, &Observer::OnError);
    thread.SignalClockOffset.Connect(&seen, &Observer::OnOffset);
    thread.SignalSelfCustomerService.Connect(&seen, &Observer::OnSelfCustomerService);
    thread.SignalPingTimeout.Connect(&seen, &Observer::OnPingTimeout);
    thread.SignalPictureDone.Connect(&seen, &Observer::OnPictureDone);
    thread.SignalPictureNote.Connect(&seen, &Observer::OnPictureNote);
    thread.SignalFileOffer.Connect(&seen, &Observer::OnOffer);
    thread.SignalFileNotice.Connect(&seen, &Observer::OnNotice);
    thread.SetPingTimings(ping_period_ms, ping_timeout_ms);
    thread.Start();
    thread.Login(settings);
  }
  // Login values add up across logins, so WaitLoggedIn(2) waits for the login after a reconnect.
  bool WaitLoggedIn(std::size_t logins = 1) {
    return seen.WaitFor([&] { return seen.login_values.size() >= logins; });
  }
  bool WaitErrors(std::size_t n) {
    return seen.WaitFor([&] { return seen.errors.size() >= n; });
  }
};

// The date is fixed so the receiver can check that it comes through unchanged.
lua::OrvaneChatTextMsg TextTo(std::uint64_t peer, std::string text, std::int32_t type = 1) {
  lua::OrvaneChatTextMsg m;
  m.kind = 1;
  m.first_id = peer;
  m.text = std::move(text);
  m.date = 0x1122334455667788ull;
  m.message_type = type;
  return m;
}

// Runs a function on the link's thread, as the chat factory does for its requests.
struct RunOn : talk_base::MessageHandler {
  std::function<void()> body;
  // Frees the message data, then runs body on the thread that dispatches it: the link thread after
  // Post, or the owner thread after Send.
  void OnMessage(talk_base::Message* msg) override {
    delete msg->data;
    body();
  }
};

// Slots for a customer-service task made on the link thread.
struct TaskWatcher : sigslot::has_slots<sigslot::multi_threaded_local> {
  ~TaskWatcher() override { DisconnectAll(); }
  Observer* seen = nullptr;
  // A task's time-out and result are counted in the observer's ping_timeouts and offsets, so the
  // usual waits apply to them.
  void OnTimeout() { seen->Change([&] { ++seen->ping_timeouts; }); }
  void OnResult(std::uint64_t id) { seen->Change([&] { seen->offsets.push_back(static_cast<std::int64_t>(id)); }); }
};

// With login status 3 the thread reports login state 3, login value 61440 and self customer
// service once. The clock offset must be within 2 s of zero. The request on the wire has the
// 72-byte layout with the user, the digest and mode 1.
TEST(OimThread, LogsInWithTheDigestAndReportsItsLoginValue) {
  FakeTransferServer server;
  server.SetLoginStatus(3);
  Link alice(server, kAlice);
  ASSERT_TRUE(alice.WaitLoggedIn());
  EXPECT_EQ(alice.thread.GetLoginState(), 3);
  const Reports seen = alice.seen.Copy();
  EXPECT_EQ(seen.login_values, std::vector<int>{61440});
  EXPECT_EQ(seen.self_customer_service, 1);
  ASSERT_EQ(seen.offsets.size(), 1u);
  EXPECT_LE(std::abs(seen.offsets[0]), 2);
  const auto login = server.server().WaitForPacket(2001010);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->total_length, 72u);
  EXPECT_EQ(login->U64At(20), kAlice);
  EXPECT_EQ(login->TextAt(28, 40), talk_base::Md5Hex("secret"));
  EXPECT_EQ(login->U32At(68), 1u);
}

TEST(OimThread, TwoEnginesChatThroughTheServer) {
  FakeTransferServer server;
  Link alice(server, kAlice), bob(server, kBob);
  ASSERT_TRUE(alice.WaitLoggedIn());
  ASSERT_TRUE(bob.WaitLoggedIn());
  struct Case { std::size_t bytes; int pieces; };
  // Each case pairs a text size with its piece count, which is the size divided by 512 and rounded
  // up: 511 and 512 need 1, 513 and 1024 need 2, and 8192 needs 16.
  const Case cases[] = {{5, 1}, {511, 1}, {512, 1}, {513, 2}, {1024, 2}, {16 * 512, 16}};
  int pieces_so_far = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.bytes);
    std::string text(c.bytes, 'a');
    // Letters vary with both position and case index, so a piece out of place or one left over
    // from an earlier text would change the result.
    for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('a' + (k * 7 + i) % 26);
    ASSERT_TRUE(alice.thread.SendTextChat(TextTo(kBob, text)));
    ASSERT_TRUE(bob.seen.WaitFor([&] { return bob.seen.texts.size() > i; }));
    const lua::OrvaneChatTextMsg got = bob.seen.Read([&] { return bob.seen.texts[i]; });
    EXPECT_EQ(got.text, text);
    EXPECT_EQ(got.first_id, kAlice);
    EXPECT_EQ(got.kind, 1);
    // A received text carries record id -1, and the sender's date and message type.
    EXPECT_EQ(got.record_id, -1);
    EXPECT_EQ(got.date, 0x1122334455667788ull);
    EXPECT_EQ(got.message_type, 1);
    pieces_so_far += c.pieces;
    // The server's 2003010 count adds up across cases, so every text must go in exactly its
    // expected number of pieces.
    EXPECT_EQ(server.server().CountOf(2003010), pieces_so_far);
  }
  // One byte past what sixteen pieces hold: refused whole, nothing sent.
  ASSERT_TRUE(alice.thread.SendTextChat(TextTo(kBob, std::string(16 * 512 + 1, 'z'))));
  // A refused text comes back on SignalTextSendFailed with its full 8193 characters.
  ASSERT_TRUE(alice.seen.WaitFor([&] { return alice.seen.failed.size() == 1; }));
  EXPECT_EQ(alice.seen.Copy().failed[0].text.size(), 16u * 512 + 1);
  // Type 20 goes as 2003011, and a text after the refused one still goes.
  ASSERT_TRUE(alice.thread.SendTextChat(TextTo(kBob, "auto", 20)));
  ASSERT_TRUE(bob.seen.WaitFor([&] { return bob.seen.texts.size() == std::size(cases) + 1; }));
  EXPECT_EQ(bob.seen.Copy().texts.back().message_type, 20);
  EXPECT_EQ(server.server().CountOf(2003011), 1);
  EXPECT_EQ(server.server().CountOf(2003010), pieces_so_far);
}

// Texts sent back to back are written in the turn that takes them, piece after piece:
// each arrives whole and in the order sent.
TEST(OimThread, BackToBackTextsArriveWholeAndInOrder) {
  FakeTransferServer server;
  Link alice(server, kAlice), bob(server, kBob);
  ASSERT_TRUE(alice.WaitLoggedIn());
  ASSERT_TRUE(bob.WaitLoggedIn());
  std::vector<std::string> sent;
  for (char c : {'x', 'y', 'z'}) {
    // Each text is 1000 bytes, so it goes as two pieces, six in all, and pieces from different
    // texts must not mix.
    sent.push_back(std::string(600, c) + std::string(400, static_cast<char>(c - 'a' + 'A')));  // two pieces
    ASSERT_TRUE(alice.thread.SendTextChat(TextTo(kBob, sent.back())));
  }
  ASSERT_TRUE(bob.seen.WaitFor([&] { return bob.seen.texts.size() == sent.size(); }));
  const Reports seen = bob.seen.Copy();
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(seen.texts[i].text, sent[i]) << i;
  EXPECT_EQ(server.server().CountOf(2003010), 6);
}

TEST(OimThread, RequestsFromOtherThreadsReachTheServer) {
  FakeTransferServer server;
  Link alice(server, kAlice), bob(server, kBob);
  ASSERT_TRUE(alice.WaitLoggedIn());
  ASSERT_TRUE(bob.WaitLoggedIn());
  // Each request comes from its own thread, and all four are joined before anything is checked.
  std::vector<std::thread> callers;
  callers.emplace_back([&] { alice.thread.RequestOfflineMessage(); });
  callers.emplace_back([&] { alice.thread.SendCustomerChat({kBob, "help me"}); });
  callers.emplace_back([&] { alice.thread.PostPictureResult(kBob, std::string(37, 'g'), true); });
  callers.emplace_back([&] { alice.thread.PostFileNote(std::vector<std::uint8_t>(841, 3)); });
  for (auto& t : callers) t.join();
  EXPECT_TRUE(server.server().WaitForPacket(2004010));
  // The 841-byte file note goes out as 700410 with a total length of 861, which is its body plus
  // the 20-byte header.
  const auto offer = server.server().WaitForPacket(700410);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->total_length, 861u);
  ASSERT_TRUE(bob.seen.WaitFor([&] { return bob.seen.customer_chats.size() == 1 && bob.seen.pictures_done.size() == 1; }));
  const Reports seen = bob.seen.Copy();
  EXPECT_EQ(seen.customer_chats[0].peer_id, kAlice);
  EXPECT_EQ(seen.customer_chats[0].text, "help me");
  // Bob receives Alice's picture result as kind 1 with result 4.
  EXPECT_EQ(seen.pictures_done[0], "1/" + std::to_string(kAlice) + "/" + std::string(37, 'g') + "/4");
}

TEST(OimThread, TextsBeforeTheLoginAreDropped) {
  FakeTransferServer server;
  // The stalled server sends no login answer. "early" is accepted by the call but dropped while
  // the login is pending, so "late" is the only piece sent. Its text starts at offset 44 of the
  // frame.
  server.server().Stall(true);  // no login answer yet
  Link alice(server, kAlice);
  ASSERT_TRUE(server.server().WaitForConnections(1));
  EXPECT_TRUE(alice.thread.SendTextChat(TextTo(kBob, "early")));
  server.server().Stall(false);
  ASSERT_TRUE(alice.WaitLoggedIn());
  ASSERT_TRUE(alice.thread.SendTextChat(TextTo(kBob, "late")));
  const auto piece = server.server().WaitForPacket(2003010);
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->TextAt(44, 512), "late");
  EXPECT_EQ(server.server().CountOf(2003010), 1);
}

TEST(OimThread, FilePictureAndCustomerServiceTasksTakeTheirPackets) {
  FakeTransferServer server;
  server.SetCustomerServiceId(777);
  TaskWatcher result;  // made before the link, so it outlives the link thread's tasks
  RunOn run;
  Link bob(server, kBob);
  ASSERT_TRUE(bob.WaitLoggedIn());
  auto& s = server.server();
  // The two picture frames differ only in guid and status: the first must show up as a picture
  // note and the second as a picture done.
  s.SendFrame(700420, PacketBytes().U64(kAlice).U64(kBob).Text("guid-1", 37).U32(3).Take());
  s.SendFrame(700420, PacketBytes().U64(kAlice).U64(kBob).Text("guid-2", 37).U32(5).Take());
  s.SendFrame(700420, PacketBytes().U64(kAlice).Take());  // too short: dropped
  s.SendFrame(700410, std::vector<std::uint8_t>(841, 1));
  // An acknowledgement naming 700410 must arrive as one 24-byte notice, its whole body; the one
  // naming 700420 must produce no notice.
  s.SendFrame(2010020, PacketBytes().U32(700410).Zeros(20).Take());
  s.SendFrame(2010020, PacketBytes().U32(700420).Zeros(20).Take());  // about something else
  s.SendFrame(2200000, PacketBytes().U64(0).Take());  // marks the end of the burst
  ASSERT_TRUE(bob.seen.WaitFor([&] { return !bob.seen.picture_notes.empty() && !bob.seen.pictures_done.empty() &&
                                            !bob.seen.offers.empty() && !bob.seen.notices.empty(); }));
  const Reports seen = bob.seen.Copy();
  EXPECT_EQ(seen.picture_notes, std::vector<std::string>{std::to_string(kAlice) + "/guid-1/3"});
  EXPECT_EQ(seen.pictures_done, std::vector<std::string>{"1/" + std::to_string(kAlice) + "/guid-2/5"});
  EXPECT_EQ(seen.offers, std::vector<std::size_t>{841});
  EXPECT_EQ(seen.notices, std::vector<std::size_t>{24});

  // The chat factory's way: a task under the pump's client, made on the link thread.
  result.seen = &bob.seen;
  // The task is made on the link thread under the pump's client. Its result lands in offsets[1],
  // after the login's clock offset in offsets[0].
  run.body = [&] {
    auto* task = new CustomerServiceTask(bob.thread.GetPumpClient());
    task->SignalResult.Connect(&result, &TaskWatcher::OnResult);
    task->SetTimeoutSeconds(5);
    task->Start();
    task->SendRequest();
  };
  // Post returns at once; the test learns of the result only through the observer.
  bob.thread.Post(&run);
  ASSERT_TRUE(bob.seen.WaitFor([&] { return bob.seen.offsets.size() == 2; }));
  EXPECT_EQ(bob.seen.Copy().offsets[1], 777);
  const auto request = s.WaitForPacket(2006010);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->U64At(20), kBob);
}

TEST(OimThread, ATaskTimeOutFiresWithoutAnyTraffic) {
  FakeTransferServer server;
  // Request 2006010 gets no answer frames, so the task can end only through its time-out.
  server.server().Answer(2006010, [](const test_support::ServicePacket&) { return test_support::FakeServiceServer::Frames{}; });
  TaskWatcher waiter;  // made before the link, so it outlives the link thread's tasks
  RunOn run;
  Link bob(server, kBob);
  ASSERT_TRUE(bob.WaitLoggedIn());
  waiter.seen = &bob.seen;
  run.body = [&] {
    auto* task = new CustomerServiceTask(bob.thread.GetPumpClient());
    task->SignalTimeout.Connect(&waiter, &TaskWatcher::OnTimeout);
    task->SetTimeoutSeconds(1);  // the shortest a task can have
    task->Start();
    task->SendRequest();
  };
  const auto started = std::chrono::steady_clock::now();
  bob.thread.Post(&run);
  ASSERT_TRUE(bob.seen.WaitFor([&] { return bob.seen.ping_timeouts == 1; }));
  // The 900 ms lower bound leaves slack under the 1 s time-out, yet shows the task did not time
  // out at once.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
}

TEST(OimThread, HeartBeatsAndAPingTimeout) {
  FakeTransferServer server;
  // A time-out needs six wakes past an unanswered ping's deadline: with the wait as long
  // as the period, six periods (1.5 s) without any answer, which a loaded machine that
  // delays answers from a server still answering does not fake.
  Link alice(server, kAlice, /*ping_period_ms=*/250, /*ping_timeout_ms=*/250);
  ASSERT_TRUE(alice.WaitLoggedIn());
  // Waits for the third 2200000 heart beat, which carries Alice's id at offset 20.
  ASSERT_TRUE(server.server().WaitForPacket(2200000, 3));
  EXPECT_EQ(server.server().WaitForPacket(2200000)->U64At(20), kAlice);
  EXPECT_EQ(alice.seen.Copy().ping_timeouts, 0);
  // From here on no heart beat is answered, so the pings go unanswered until the ping time-out is
  // reported.
  server.SetAnswerHeartBeats(false);
  ASSERT_TRUE(alice.seen.WaitFor([&] { return alice.seen.ping_timeouts >= 1; }));
  EXPECT_EQ(alice.thread.GetLoginState(), 3);  // the link stays up
}

TEST(OimThread, ClosingIsReportedOnceAndAReconnectMakesFreshTasks) {
  FakeTransferServer server;
  Link alice(server, kAlice), bob(server, kBob);
  ASSERT_TRUE(alice.WaitLoggedIn());
  ASSERT_TRUE(bob.WaitLoggedIn());
  // A local Disconnect is reported as server error (2, 0), and the server sees the connection
  // close.
  alice.thread.Disconnect();
  ASSERT_TRUE(alice.WaitErrors(1));
  EXPECT_EQ(alice.seen.Copy().errors[0], std::make_pair(2, 0));
  EXPECT_TRUE(server.server().WaitForClosed(server.ConnectionOf(kAlice)));
  // A text to a closed link is dropped; message 6 to 8 without tasks are harmless.
  EXPECT_TRUE(alice.thread.SendTextChat(TextTo(kBob, "lost")));
  alice.thread.PostRemoteAssist(kBob);
  alice.thread.PostAudioNote(kBob, 1);
  // A reconnect with the same settings logs in again, which gives a second login value.
  alice.thread.Reconnect(alice.settings);
  ASSERT_TRUE(alice.WaitLoggedIn(2));
  ASSERT_TRUE(alice.thread.SendTextChat(TextTo(kBob, "again")));
  ASSERT_TRUE(bob.seen.WaitFor([&] { return bob.seen.texts.size() == 1; }));
  EXPECT_EQ(bob.seen.Copy().texts[0].text, "again");
  // The link thread writes it again soon.
  EXPECT_EQ(alice.seen.Read([&] { return alice.seen.errors.size(); }), 1u);

  // The server drops the link: reported as the same error, once.
  server.server().CloseConnection(server.ConnectionOf(kAlice));
  ASSERT_TRUE(alice.WaitErrors(2));
  EXPECT_EQ(alice.seen.Copy().errors[1], std::make_pair(2, 0));
  // After the server drops the link, the login state is 4.
  EXPECT_EQ(alice.thread.GetLoginState(), 4);
}

TEST(OimThread, ABadFrameLengthClosesTheLink) {
  FakeTransferServer server;
  Link alice(server, kAlice);
  ASSERT_TRUE(alice.WaitLoggedIn());
  // The header claims a total of 12, shorter than the header itself, so the link closes with error
  // (2, 0). The server then sees connection 0, Alice's only one, closed.
  server.server().Send(test_support::ServiceHeader(2003010, 12));
  ASSERT_TRUE(alice.WaitErrors(1));
  EXPECT_EQ(alice.seen.Copy().errors[0], std::make_pair(2, 0));
  EXPECT_EQ(alice.thread.GetLoginState(), 4);
  EXPECT_TRUE(server.server().WaitForClosed(0));
}

// Asks for a new login from the close signal itself, as the application shell may.
struct ReconnectOnClose : sigslot::has_slots<sigslot::multi_threaded_local> {
  OimThread* thread = nullptr;
  OimLoginSettings settings;
  // Calls Reconnect from inside the error signal on the link thread, which is the re-entry the
  // next test exercises.
  void OnError(int, int) { thread->Reconnect(settings); }
};

TEST(OimThread, AReconnectFromTheCloseSignalLogsInAgain) {
  FakeTransferServer server;
  Link alice(server, kAlice);
  ReconnectOnClose again;
  again.thread = &alice.thread;
  again.settings = alice.settings;
  alice.thread.SignalServerError.Connect(&again, &ReconnectOnClose::OnError);
  ASSERT_TRUE(alice.WaitLoggedIn());
  // Twenty-four rounds alternate a bad frame and a server drop, and each must end in one more
  // login.
  for (std::size_t round = 1; round <= 24; ++round) {
    SCOPED_TRACE(round);
    const int connection = server.ConnectionOf(kAlice);
    if (round % 2 == 1) {
      server.server().Send(test_support::ServiceHeader(2003010, 12), connection);  // a bad frame
    } else {
      server.server().CloseConnection(connection);  // a drop
    }
    ASSERT_TRUE(alice.WaitLoggedIn(round + 1)) << "login state " << alice.thread.GetLoginState();
  }
  // Disconnects the slot before again goes out of scope, so the link thread cannot call it later.
  alice.thread.SignalServerError.Disconnect(&again);
}

// A listener that hands the closing on to its owner thread and waits for it there.
struct ForwardToOwner : sigslot::has_slots<sigslot::multi_threaded_local>, talk_base::MessageHandler {
  ~ForwardToOwner() override { DisconnectAll(); }
  // Send blocks the link thread inside the error signal until the owner thread has run OnMessage.
  void OnError(int, int) {
    reporting = true;
    owner->Send(this, 1);
  }
  void OnMessage(talk_base::Message* msg) override {
    delete msg->data;
    ++served;
  }
  talk_base::Thread* owner = nullptr;
  std::atomic<bool> reporting{false};
  std::atomic<int> served{0};
};

// The owner ends the link (as a new login replaces it) while the link's closing waits
// for the owner: the end serves that wait, and the link's client is not destroyed under
// the frames that reported it.
TEST(OimThread, EndingTheLinkWhileItsClosingWaitsForTheEnderServesThatWait) {
  FakeTransferServer server;
  Link alice(server, kAlice);
  ASSERT_TRUE(alice.WaitLoggedIn());
  talk_base::Thread owner;
  owner.Start();
  ForwardToOwner forward;
  forward.owner = &owner;
  alice.thread.SignalServerError.Connect(&forward, &ForwardToOwner::OnError);
  RunOn end;
  bool reported = false;
  // Runs on the owner thread. It disconnects, waits until the link thread is inside OnError
  // blocked on its Send to this thread, then shuts the link down with that Send still pending. The
  // wait must be served once and the thread stopped.
  end.body = [&] {
    alice.thread.Disconnect();
    reported = test_support::WaitUntil([&] { return forward.reporting.load(); }, test_support::PollStep());
    alice.thread.Shutdown();
  };
  // owner.Send blocks the test until the body has run on the owner thread.
  ASSERT_TRUE(owner.Send(&end));
  EXPECT_TRUE(reported);
  EXPECT_EQ(forward.served.load(), 1);
  EXPECT_FALSE(alice.thread.started());
  owner.Stop();
}

TEST(OimThread, ARefusedLoginEndsInTheClosedState) {
  FakeTransferServer server;
  // Login status 2 is refused: the thread reports error (2, 0) with no login value, and the server
  // sees the connection close.
  server.SetLoginStatus(2);
  Link alice(server, kAlice);
  ASSERT_TRUE(alice.WaitErrors(1));
  const Reports seen = alice.seen.Copy();
  EXPECT_EQ(seen.errors[0], std::make_pair(2, 0));
  EXPECT_TRUE(seen.login_values.empty());
  EXPECT_TRUE(server.server().WaitForClosed(0));
}

TEST(OimThread, RequestsQueuedAtDestructionAreDropped) {
  FakeTransferServer server;
  for (int round = 0; round < 5; ++round) {
    // A distinct user each round keeps the rounds' connections apart on the shared server.
    auto alice = std::make_unique<Link>(server, kAlice + round);
    ASSERT_TRUE(alice->WaitLoggedIn());
    // Still queued when the destructor's shutdown runs: they must find no pump.
    alice->thread.Disconnect();
    alice->thread.RequestOfflineMessage();
    alice->thread.Login(alice->settings);
    alice.reset();
  }
}

TEST(OimThread, LoginRequestsQueuedBeforeTheFirstStepStartTheClientOnce) {
  FakeTransferServer server;
  Observer seen;
  {
    auto thread = std::make_unique<OimThread>();
    thread->SignalLoginValue.Connect(&seen, &Observer::OnLoginValue);
    const OimLoginSettings settings = Settings(server, kAlice);
    // Queued before the thread runs, so all three come before the runner's first pass.
    thread->Login(settings);
    thread->Reconnect(settings);
    thread->Login(settings);
    thread->Start();
    ASSERT_TRUE(seen.WaitFor([&] { return !seen.login_values.empty(); }));
    EXPECT_EQ(thread->GetLoginState(), 3);
    // The text is sent only after the login has finished.
    ASSERT_TRUE(thread->SendTextChat(TextTo(kBob, "flush")));  // a round trip on the link thread
  }
  // After the thread is destroyed, the three queued login requests have produced one login value
  // and one login request on the wire.
  EXPECT_EQ(seen.login_values.size(), 1u);
  EXPECT_EQ(server.server().CountOf(2001010), 1);
}

TEST(OimThread, DeletingTheThreadWithRequestsStillQueuedDropsThem) {
  FakeTransferServer server;
  struct Case {
    const char* what;
    bool logged_in;
    std::function<void(OimThread&, const OimLoginSettings&)> requests;
  };
  // Each case queues requests and then destroys the link at once, either after the login or while
  // it is still pending. The only expectation is that destruction finishes with these requests
  // dropped.
  const Case cases[] = {
      {"log-out", true, [](OimThread& t, const OimLoginSettings&) { t.Disconnect(); }},
      {"log-out before the login ended", false, [](OimThread& t, const OimLoginSettings&) { t.Disconnect(); }},
      {"login", false, [](OimThread& t, const OimLoginSettings& s) { t.Login(s); }},
      {"reconnect and requests", true,
       [](OimThread& t, const OimLoginSettings& s) {
         t.Reconnect(s);
         t.RequestOfflineMessage();
         t.PostFileNote(std::vector<std::uint8_t>(841));
         t.Disconnect();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto link = std::make_unique<Link>(server, kAlice);
    if (c.logged_in) {
      ASSERT_TRUE(link->WaitLoggedIn());
    }
    c.requests(link->thread, link->settings);
    // Destroying the Link stops its thread while the requests may still be queued.
    link.reset();
  }
}

}  // namespace
