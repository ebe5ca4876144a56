/*
 * Checks RemoteAssistPipe against a pipe end that the test serves itself. It covers the byte
 * layout of the start record and the start handshake: a two-word header, a one-word answer, then
 * the length-prefixed address, one more byte and the record. It also covers how messages and their
 * payloads are read in step, the stop command, and the end report when the program closes its
 * side. The last test covers how QueryOccupant treats an answer, a broken pipe and silence. Owner
 * guards its lines with a mutex because the pipe calls it from another thread while the test polls
 * Heard().
 */
#include "remoteassist/RemoteAssistPipe.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remoteassist/RemoteAssistOwner.h"
#include "talk_base/pipe/AutoLock.h"
#include "talk_base/pipe/PipeClient.h"
#include "talk_base/pipe/PipeServer.h"
#include "tests/support/PacketBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using test_support::PacketBytes;

// Every byte differs, so a byte-order or truncation slip shows up in the compared bytes.
constexpr std::uint64_t kHelped = 0x0102030405060708ull;

// Turns each owner callback into one text line, with the session id. The message callbacks are
// labelled with the message numbers the test writes on the pipe, so "38 9" means message 38 for
// session 9.
struct Owner : RemoteAssistOwner {
  std::mutex mutex;
  std::vector<std::string> heard;
  void Hear(std::string line) {
    std::lock_guard<std::mutex> lock(mutex);
    heard.push_back(std::move(line));
  }
  // Returns a copy taken under the lock, so a WaitUntil predicate can poll while the pipe's thread
  // keeps appending.
  std::vector<std::string> Heard() {
    std::lock_guard<std::mutex> lock(mutex);
    return heard;
  }
  void OnProcessStarted(std::uint64_t s, int) override { Hear("started " + std::to_string(s)); }
  void OnStartFailed(std::uint64_t s, int code) override { Hear("failed " + std::to_string(s) + " " + std::to_string(code)); }
  void OnProgramEnded(std::uint64_t s) override { Hear("ended " + std::to_string(s)); }
  void OnServerConnected(std::uint64_t s) override { Hear("38 " + std::to_string(s)); }
  void OnServerDisconnected(std::uint64_t s) override { Hear("39 " + std::to_string(s)); }
  void OnViewerConnected(std::uint64_t s) override { Hear("40 " + std::to_string(s)); }
  // In the step test, a 41 with no payload and a 41 with payload byte 0 both give false, and
  // payload byte 7 gives true.
  void OnViewerDisconnected(std::uint64_t s, bool flag) override {
    Hear("41 " + std::to_string(s) + (flag ? " true" : " false"));
  }
};

// The program's end of the pipe, served by the test.
struct ProgramEnd {
  // Members are built in declaration order and destroyed in reverse, so the runtime folder exists
  // before the server is created and outlives the pipes.
  test_support::ScopedRuntimeDir runtime;
  talk_base::PipeServer server{kServerControlPipe};
  std::unique_ptr<talk_base::NamedPipe> pipe;

  // Both calls run on the test thread, connect first and accept after. The client end goes to the
  // RemoteAssistPipe and the accepted end stays in pipe.
  std::unique_ptr<talk_base::NamedPipe> Connect() {
    auto client = talk_base::PipeClient::connect(kServerControlPipe);
    pipe = server.accept();
    return client;
  }
  // Blocks until exactly n bytes have come from the RemoteAssistPipe side.
  std::vector<std::uint8_t> Read(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    talk_base::DataInputStream(pipe.get()).readExactly(bytes.data(), n);
    return bytes;
  }
  void Write(const std::vector<std::uint8_t>& bytes) {
    talk_base::DataOutputStream(pipe.get()).writeExactly(bytes.data(), bytes.size());
  }
};

// Writes each word high byte first; for example 8 becomes 00 00 00 08.
std::vector<std::uint8_t> BigEndian(std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t w : words) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(w >> shift));
  }
  return out;
}

// The record is an 8-byte text tag, then three words and the 64-bit helped id: 8+4+4+4+8 = 28
// bytes. Bytes 12 to 16 hold the role word, 20003 for true and 20001 for false.
TEST(RemoteAssistPipe, StartRecordBytes) {
  const auto record = BuildStartRecord(kHelped, true);
  EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.end()), PacketBytes().Text("tandrik4", 8).U32(0).U32(20003).U32(0).U64(kHelped).Take());
  const auto viewer = BuildStartRecord(kHelped, false);
  EXPECT_EQ(std::vector<std::uint8_t>(viewer.begin() + 12, viewer.begin() + 16), PacketBytes().U32(20001).Take());
}

TEST(RemoteAssistPipe, StartsThenReadsEveryMessageInStepAndReportsTheEnd) {
  ProgramEnd program;
  Owner owner;
  // The session id 9 shows up in every line the owner hears.
  RemoteAssistPipe pipe(&owner, 9, program.Connect(), PipeStartCommand{"assist.test::19999", 0, kHelped, true});
  pipe.Start();
  EXPECT_EQ(program.Read(8), BigEndian({8, 0}));
  // A zero answer lets the start go on; the refused-start test answers 5 and nothing more follows.
  program.Write(BigEndian({0}));
  const std::string address = "assist.test::19999";
  // The length word counts the address plus its terminator: 18 characters + 1 = 19.
  std::vector<std::uint8_t> want = BigEndian({static_cast<std::uint32_t>(address.size() + 1)});
  want.insert(want.end(), address.begin(), address.end());
  want.push_back(0);  // the string's terminator
  want.push_back(0);  // the byte after the address
  const auto record = BuildStartRecord(kHelped, true);
  want.insert(want.end(), record.begin(), record.end());
  EXPECT_EQ(program.Read(want.size()), want);

  // Message 38 has no payload, then 99 declares 5 payload bytes. Those five bytes of 41 must be
  // skipped as payload, since the owner's first line is "38 9" with no 41 before it.
  std::vector<std::uint8_t> messages = BigEndian({38, 0, 99, 5});
  for (int i = 0; i < 5; ++i) messages.push_back(41);  // a stray payload that looks like a message
  // Three 41s, with payload 0, payload 7 and no payload, then 40 and 39, each with a zero length
  // word.
  for (auto part : {BigEndian({41, 1}), std::vector<std::uint8_t>{0}, BigEndian({41, 1}), std::vector<std::uint8_t>{7},
                    BigEndian({41, 0}), BigEndian({40, 0}), BigEndian({39, 0})}) {
    messages.insert(messages.end(), part.begin(), part.end());
  }
  program.Write(messages);
  // The six lines are 38, three 41s, 40 and 39; message 99 adds none.
  ASSERT_TRUE(test_support::WaitUntil([&] { return owner.Heard().size() == 6; }, test_support::PollStep()));
  pipe.SendStopCommand();
  EXPECT_EQ(program.Read(8), BigEndian({48, 0}));
  // Closing the program's end makes the pipe report the end as the seventh line, "ended 9".
  program.pipe->close();
  ASSERT_TRUE(test_support::WaitUntil([&] { return owner.Heard().size() == 7; }, test_support::PollStep()));
  EXPECT_EQ(owner.Heard(), (std::vector<std::string>{"38 9", "41 9 false", "41 9 true", "41 9 false", "40 9", "39 9",
                                                      "ended 9"}));
}

// After a nonzero answer the pipe writes no address or record. So the next eight bytes the program
// reads are exactly the stop command's two words.
TEST(RemoteAssistPipe, ARefusedStartSendsNoMoreOfItAndTheStopFollowsWhole) {
  ProgramEnd program;
  Owner owner;
  RemoteAssistPipe pipe(&owner, 1, program.Connect(), PipeStartCommand{"a::1", 0, kHelped, false});
  pipe.Start();
  EXPECT_EQ(program.Read(8), BigEndian({8, 0}));
  program.Write(BigEndian({5}));
  ASSERT_TRUE(test_support::WaitUntil([&] { return pipe.start_finished(); }, test_support::PollStep()));
  pipe.SendStopCommand();
  EXPECT_EQ(program.Read(8), BigEndian({48, 0}));
}

TEST(RemoteAssistPipe, WhoHoldsTheProgram) {
  // A program that answers, or breaks the pipe, is waited for however slow it is; only the
  // silent one meets the deadline, and any deadline gives its answer.
  constexpr int kAnswerBound = static_cast<int>(test_support::kWaitDeadline.count());
  struct Case {
    const char* what;
    std::function<void(ProgramEnd&)> program;
    int deadline_ms;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"answers", [](ProgramEnd& p) { p.Read(8); p.Write(PacketBytes().U32(0x04030201).U32(0x08070605).Take()); },
       kAnswerBound, 0x0102030405060708ull},  // big-endian on the pipe
      {"breaks", [](ProgramEnd& p) { p.Read(8); p.pipe->close(); }, kAnswerBound, 0},
      {"never answers", [](ProgramEnd& p) { p.Read(8); }, 200, 0},
  };
  // Each case gets a fresh program end. QueryOccupant sends eight bytes, which the script reads,
  // and then waits for up to deadline_ms.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramEnd program;
    auto client = program.Connect();
    // The script runs on its own thread because QueryOccupant blocks the test thread. It is joined
    // before program leaves scope.
    std::thread serve([&] { c.program(program); });
    EXPECT_EQ(RemoteAssistPipe::QueryOccupant(*client, c.deadline_ms), c.want);
    serve.join();
  }
}

}  // namespace
