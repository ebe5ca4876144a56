/*
 * Drives OimEngineImpl through in-memory handlers: Recorder stands in for both the socket output
 * and the session, Handler objects receive dispatched packets, and Listener catches what the login
 * task reports. OpenEngine builds an engine that skips the login, and LoginFixture builds one that
 * is waiting on the login answer. The tests cover splitting the stream into frames whatever the
 * input pieces, refusing bad length fields, dispatch by level, and gathering the writes made
 * during one input into a single write. They also cover when configuration and close are allowed
 * and the TransServerLoginTask exchange with its accepted and refused answers.
 */
#include "client/OimEngineImpl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "client/OimLoginListener.h"
#include "client/TransServerLoginTask.h"
#include "tests/support/PacketBytes.h"

namespace {

using test_support::LoadU32;
using test_support::LoadU64;
using test_support::PacketBytes;
using test_support::ServiceFrame;
using test_support::ServiceHeader;

// One object serves as both output and session handler. Each write is kept as its own chunk so
// tests can count writes, and write_error is returned from every write to make the socket fail.
struct Recorder : OimOutputHandler, OimSessionHandler {
  std::vector<std::vector<std::uint8_t>> writes;
  std::vector<int> states;
  int closes = 0;
  int write_error = 0;
  int WriteOutput(const std::uint8_t* bytes, std::size_t length) override {
    writes.emplace_back(bytes, bytes + length);
    return write_error;
  }
  void CloseConnection() override { ++closes; }
  void OnStateChange(int state) override { states.push_back(state); }
  std::vector<std::uint8_t> AllBytes() const {
    std::vector<std::uint8_t> all;
    for (const auto& w : writes) all.insert(all.end(), w.begin(), w.end());
    return all;
  }
};

struct Handler : OimResponseHandler {
  std::vector<std::uint32_t> seen;
  std::vector<std::size_t> body_sizes;
  bool accept = false;
  std::function<void(Packet*)> on_packet;
  // Records the command and body size before the optional callback runs. It returns accept, and
  // DispatchesByLevel shows that true stops the packet being offered to any handler after this
  // one.
  bool HandlePacket(Packet* packet) override {
    seen.push_back(packet->command);
    body_sizes.push_back(packet->body().size());
    if (on_packet) on_packet(packet);
    return accept;
  }
};

// Counts the self customer service reports and keeps every clock offset in arrival order.
struct Listener : OimLoginListener {
  int customer_service = 0;
  std::vector<std::int64_t> offsets;
  void OnSelfCustomerService() override { ++customer_service; }
  void OnClockOffset(std::int64_t offset) override { offsets.push_back(offset); }
};

// An engine already past its login, as the tasks see it.
struct OpenEngine {
  Recorder io;
  OimEngineImpl engine;
  // Connect followed by LoginDone(7), with no login task set, leaves the engine open for packets
  // without any login exchange.
  OpenEngine() {
    engine.SetOutputHandler(&io);
    engine.SetSessionHandler(&io);
    engine.Connect();
    engine.LoginDone(7);
  }
  void Feed(const std::vector<std::uint8_t>& bytes) { engine.HandleInput(bytes.data(), bytes.size()); }
};

// Joins frames into one byte stream, in the order given.
std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The stream is 320 + 20 + 25 bytes. Pieces of 19 and 20 bytes straddle the 20-byte header, and a
// piece of 1 splits every field, so both header and body must be reassembled across calls.
TEST(OimEngine, FramesTheStreamWhateverItsPieces) {
  const std::vector<std::uint8_t> body(300, 0x41);
  const auto stream = Concat({ServiceFrame(501, body), ServiceFrame(502, {}), ServiceFrame(503, std::vector<std::uint8_t>(5, 1))});
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{19}, std::size_t{20}, stream.size()}) {
    SCOPED_TRACE(piece);
    OpenEngine e;
    Handler h;
    e.engine.AddPacketHandler(&h, 1);
    // min keeps the last piece inside the stream when its length is not a multiple of piece.
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      const std::size_t n = std::min(piece, stream.size() - at);
      e.engine.HandleInput(stream.data() + at, n);
    }
    EXPECT_EQ(h.seen, (std::vector<std::uint32_t>{501, 502, 503}));
    EXPECT_EQ(h.body_sizes, (std::vector<std::size_t>{300, 0, 5}));
  }
}

// total is the whole frame length, including the 20-byte header. 12 and 0 are below a header,
// kMaxBodyBytes + 21 is one byte over the cap, and 0xFFFFFFFF is the largest a u32 holds. Each
// must end the link with ERROR_BAD_FRAME and subcode 0.
TEST(OimEngine, ABadLengthClosesTheLinkWithItsError) {
  struct Case { const char* what; std::uint32_t total; };
  const Case cases[] = {{"shorter than a header", 12}, {"zero", 0}, {"over the cap", 20 + OimEngineImpl::kMaxBodyBytes + 1},
                        {"huge", 0xFFFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenEngine e;
    Handler h;
    e.engine.AddPacketHandler(&h, 1);
    // A good packet first: it is still delivered, nothing after the bad header is.
    e.Feed(Concat({ServiceFrame(501, {}), ServiceHeader(502, c.total), ServiceFrame(503, {})}));
    EXPECT_EQ(h.seen, std::vector<std::uint32_t>{501});
    int subcode = -1;
    EXPECT_EQ(e.engine.GetError(&subcode), OimEngine::ERROR_BAD_FRAME);
    EXPECT_EQ(subcode, 0);
    EXPECT_EQ(e.engine.GetState(), OimEngine::STATE_CLOSED);
    EXPECT_EQ(e.io.closes, 1);
    EXPECT_EQ(e.io.states.back(), OimEngine::STATE_CLOSED);
    // Once closed, HandleInput answers RETURN_BAD_STATE even for empty input, so nothing more is
    // parsed.
    EXPECT_EQ(e.engine.HandleInput(nullptr, 0), OimEngine::RETURN_BAD_STATE);
  }
}

// Handlers are added out of level order. Level 0 is never offered anything, and level 1 sees the
// packet although a level-2 handler accepts it. Within level 2 the first one added accepts, so
// neither the second nor the level-4 handler sees it.
TEST(OimEngine, DispatchesByLevel) {
  OpenEngine e;
  Handler never, all, first, second, later;
  first.accept = true;
  second.accept = true;
  e.engine.AddPacketHandler(&never, 0);
  e.engine.AddPacketHandler(&later, 4);
  e.engine.AddPacketHandler(&first, 2);
  e.engine.AddPacketHandler(&second, 2);
  e.engine.AddPacketHandler(&all, 1);
  e.Feed(ServiceFrame(9, {}));
  EXPECT_TRUE(never.seen.empty());
  EXPECT_EQ(all.seen.size(), 1u);
  EXPECT_EQ(first.seen.size(), 1u);
  EXPECT_TRUE(second.seen.empty());
  EXPECT_TRUE(later.seen.empty());

  // After first is removed, second receives the next packet. Removing the same handler again gives
  // RETURN_BAD_ARGUMENT, and a level of 6 is refused.
  EXPECT_EQ(e.engine.RemovePacketHandler(&first), OimEngine::RETURN_OK);
  EXPECT_EQ(e.engine.RemovePacketHandler(&first), OimEngine::RETURN_BAD_ARGUMENT);
  e.Feed(ServiceFrame(9, {}));
  EXPECT_EQ(second.seen.size(), 1u);
  EXPECT_EQ(e.engine.AddPacketHandler(&later, 6), OimEngine::RETURN_BAD_ARGUMENT);
}

// Each answer is a SendPacket made from inside HandleInput. Both answers must come out in exactly
// one new write after the input is handled.
TEST(OimEngine, AnswersWrittenDuringOneInputLeaveInOneWrite) {
  OpenEngine e;
  Handler h;
  h.accept = true;
  h.on_packet = [&](Packet* p) {
    const Packet answer(p->command + 1, p->body().data(), p->body().size());
    e.engine.SendPacket(&answer);
  };
  e.engine.AddPacketHandler(&h, 4);
  const std::size_t writes_before = e.io.writes.size();
  e.Feed(Concat({ServiceFrame(10, std::vector<std::uint8_t>(3, 9)), ServiceFrame(20, {})}));
  ASSERT_EQ(e.io.writes.size(), writes_before + 1);
  const auto& out = e.io.writes.back();
  // 23 is the 20-byte header plus the 3-byte body echoed for command 10, and the bare answer to 20
  // adds another 20. Command, total length and sequence sit at offsets 0, 4 and 8 of each frame.
  ASSERT_EQ(out.size(), 23u + 20u);
  EXPECT_EQ(LoadU32(out, 0), 11u);
  EXPECT_EQ(LoadU32(out, 4), 23u);
  EXPECT_EQ(LoadU32(out, 23), 21u);
  EXPECT_EQ(LoadU32(out, 23 + 8), LoadU32(out, 8) + 1);  // sequences follow the counter
}

// NextSequence counts from 0 even before Connect. SetUser and Connect are accepted only before the
// link opens, and Disconnect may be repeated but closes the output once. A closed engine refuses
// sends and new handlers.
TEST(OimEngine, ConfigurationOnlyBeforeConnectAndCloseOnlyOnce) {
  Recorder io;
  OimEngineImpl engine;
  EXPECT_EQ(engine.NextSequence(), 0u);
  EXPECT_EQ(engine.NextSequence(), 1u);
  EXPECT_EQ(engine.SetUser(5), OimEngine::RETURN_OK);
  engine.SetOutputHandler(&io);
  engine.SetSessionHandler(&io);
  EXPECT_EQ(engine.Connect(), OimEngine::RETURN_OK);
  EXPECT_EQ(engine.SetUser(6), OimEngine::RETURN_BAD_STATE);
  EXPECT_EQ(engine.GetUser(), 5u);
  EXPECT_EQ(engine.Connect(), OimEngine::RETURN_BAD_STATE);
  EXPECT_EQ(engine.Disconnect(), OimEngine::RETURN_OK);
  EXPECT_EQ(engine.Disconnect(), OimEngine::RETURN_OK);
  EXPECT_EQ(io.closes, 1);
  // There is no STATE_OPEN between these two states, because no login ever finished.
  EXPECT_EQ(io.states, (std::vector<int>{OimEngine::STATE_OPENING, OimEngine::STATE_CLOSED}));
  const Packet p(1, nullptr, 0);
  EXPECT_EQ(engine.SendPacket(&p), OimEngine::RETURN_BAD_STATE);
  Handler h;
  EXPECT_EQ(engine.AddPacketHandler(&h, 4), OimEngine::RETURN_BAD_STATE);
}

// A close_subcode of 0 is an orderly close and gives ERROR_CONNECTION_CLOSED, while a nonzero one
// gives ERROR_CONNECTION_DROPPED with that code as subcode. A close_subcode of -1 takes the write
// path instead: SendPacket itself still returns RETURN_OK, and the failure shows only as the link
// error with the write's 10054 as subcode.
TEST(OimEngine, SocketCloseAndWriteFailureEndTheLinkWithTheirErrors) {
  struct Case { const char* what; int close_subcode; int write_error; OimEngine::Error error; int subcode; };
  const Case cases[] = {
      {"orderly close", 0, 0, OimEngine::ERROR_CONNECTION_CLOSED, 0},
      {"reset", 10054, 0, OimEngine::ERROR_CONNECTION_DROPPED, 10054},
      {"send refused", -1, 10054, OimEngine::ERROR_CONNECTION_DROPPED, 10054},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenEngine e;
    if (c.close_subcode >= 0) {
      e.engine.ConnectionClosed(c.close_subcode);
    } else {
      e.io.write_error = c.write_error;
      const Packet p(1, nullptr, 0);
      EXPECT_EQ(e.engine.SendPacket(&p), OimEngine::RETURN_OK);
    }
    int subcode = -1;
    EXPECT_EQ(e.engine.GetError(&subcode), c.error);
    EXPECT_EQ(subcode, c.subcode);
    EXPECT_EQ(e.io.closes, 1);
    EXPECT_EQ(e.io.states.back(), OimEngine::STATE_CLOSED);
  }
}

// The login as the engine runs it: request on Connect, held-back sends, the answer.
struct LoginFixture {
  Recorder io;
  Listener listener;
  OimEngineImpl engine;
  // Connect sends the login task's request at once, so io.writes[0] is that request. A 64-bit user
  // with distinct bytes shows that all eight bytes reach the wire.
  LoginFixture() {
    engine.SetOutputHandler(&io);
    engine.SetSessionHandler(&io);
    engine.SetUser(0x1122334455667788ull);
    engine.SetAuthText("0123456789abcdef0123456789abcdef");
    engine.SetLoginTask(new TransServerLoginTask(&engine, &listener));
    engine.Connect();
  }
  void Answer(const std::vector<std::uint8_t>& frame) { engine.HandleInput(frame.data(), frame.size()); }
};

// The request is 72 bytes: the 20-byte header with command 2001010, the user at offset 20, 40
// bytes of auth text at 28, and the mode u32 at 68, which is 1 without the login flag.
TEST(TransServerLoginTask, SendsTheDigestAndHoldsBackSendsUntilTheAnswer) {
  LoginFixture f;
  ASSERT_EQ(f.io.writes.size(), 1u);
  const auto request = f.io.writes[0];
  ASSERT_EQ(request.size(), 72u);
  EXPECT_EQ(LoadU32(request, 0), 2001010u);
  EXPECT_EQ(LoadU32(request, 4), 72u);
  EXPECT_EQ(LoadU64(request, 20), 0x1122334455667788ull);
  EXPECT_EQ(test_support::LoadText(request, 28, 40), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(LoadU32(request, 68), 1u);
  EXPECT_EQ(f.io.states, std::vector<int>{OimEngine::STATE_OPENING});

  // Sends made while the login answer is awaited are held back, so the write count stays at the
  // single request.
  const Packet first(30, "ab", 2), second(31, nullptr, 0);
  f.engine.SendPacket(&first);
  f.engine.SendPacket(&second);
  EXPECT_EQ(f.io.writes.size(), 1u);

  // The answer carries status 3 and a server time 100 s ahead of local. The offset reported is
  // local minus server time, about -100, and the range of -101 to -99 allows for a second boundary
  // passing between the two clocks.
  const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));
  f.Answer(ServiceFrame(2001020, PacketBytes().U32(3).U64(now + 100).Take()));
  EXPECT_EQ(f.engine.GetState(), OimEngine::STATE_OPEN);
  EXPECT_EQ(f.listener.customer_service, 1);
  ASSERT_EQ(f.listener.offsets.size(), 1u);
  EXPECT_LE(f.listener.offsets[0], -99);
  EXPECT_GE(f.listener.offsets[0], -101);
  ASSERT_EQ(f.io.writes.size(), 2u);
  const auto& flushed = f.io.writes[1];
  // Both held packets leave in one flushed write: 22 is the 20-byte header plus the body "ab",
  // then a bare 20-byte header. Their sequences are taken after the request's, so they are
  // consecutive and higher.
  ASSERT_EQ(flushed.size(), 22u + 20u);
  EXPECT_EQ(LoadU32(flushed, 0), 30u);
  EXPECT_EQ(LoadU32(flushed, 22), 31u);
  EXPECT_EQ(LoadU32(flushed, 22 + 8), LoadU32(flushed, 8) + 1);
  EXPECT_GT(LoadU32(flushed, 8), LoadU32(request, 8));
  EXPECT_EQ(f.engine.GetLoginTask(), nullptr);
  EXPECT_EQ(f.io.states.back(), OimEngine::STATE_OPEN);
}

// Each bad answer must close the link and drop the held packet, leaving the request as the only
// write. The cases are: command 100000 as an error acknowledgement, 2001030 as an unexpected
// command, 2001040 with a 4-byte body as too short, and 2001040 with status 2.
TEST(TransServerLoginTask, RefusedAnswersCloseTheLinkAndDropHeldSends) {
  struct Case { const char* what; std::vector<std::uint8_t> answer; OimEngine::Error error; };
  const Case cases[] = {
      {"error acknowledgement", ServiceFrame(100000, PacketBytes().U32(1).U32(4).Take()), OimEngine::ERROR_SERVER_REFUSED},
      {"other command", ServiceFrame(2001030, PacketBytes().U32(1).U64(0).Take()), OimEngine::ERROR_UNEXPECTED_ANSWER},
      {"short answer", ServiceFrame(2001040, PacketBytes().U32(1).Take()), OimEngine::ERROR_UNEXPECTED_ANSWER},
      {"bad status", ServiceFrame(2001040, PacketBytes().U32(2).U64(0).Take()), OimEngine::ERROR_LOGIN_STATUS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginFixture f;
    const Packet held(30, "ab", 2);
    f.engine.SendPacket(&held);
    f.Answer(c.answer);
    EXPECT_EQ(f.engine.GetError(nullptr), c.error);
    EXPECT_EQ(f.engine.GetState(), OimEngine::STATE_CLOSED);
    EXPECT_EQ(f.io.writes.size(), 1u);  // the request only
    EXPECT_EQ(f.io.closes, 1);
    EXPECT_EQ(f.listener.customer_service, 0);
    EXPECT_TRUE(f.listener.offsets.empty());
  }
}

// With the login flag set, the mode at offset 68 becomes 2, and the 45-character text is cut to
// its first 40 bytes at offset 28. The task is also given a null listener.
TEST(TransServerLoginTask, LoginFlagSelectsModeTwoAndALongTextIsCutAtForty) {
  Recorder io;
  OimEngineImpl engine;
  engine.SetOutputHandler(&io);
  engine.SetLoginFlag(true);
  engine.SetAuthText(std::string(45, 'x'));
  engine.SetLoginTask(new TransServerLoginTask(&engine, nullptr));
  engine.Connect();
  ASSERT_EQ(io.writes.size(), 1u);
  EXPECT_EQ(test_support::LoadText(io.writes[0], 28, 40), std::string(40, 'x'));
  EXPECT_EQ(LoadU32(io.writes[0], 68), 2u);
}

}  // namespace
