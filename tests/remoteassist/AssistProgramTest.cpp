// The controller with the fake assistance program as a real process: the program's
// words and start record, its messages, the pipe's stop, a program found running, and
// the connect time-out.
#include <gtest/gtest.h>

#include <signal.h>

#include <semaphore>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "remoteassist/RemoteAssistPipe.h"
#include "talk_base/base/hex_encoding.h"
#include "talk_base/pipe/DataOutputStream.h"
#include "talk_base/pipe/PipeClient.h"
#include "talk_base/thread/MessageHandler.h"
#include "tests/remoteassist/AssistRig.h"
#include "tests/support/PacketBytes.h"
#include "tests/support/WaitUntil.h"

namespace assist_test {
namespace {

using A = OrvaneRemoteAssist;
using Strings = std::vector<std::string>;

bool Alive(int pid) { return pid > 0 && kill(pid, 0) == 0; }

bool WaitGone(int pid) {
  return test_support::WaitUntil([&] { return !Alive(pid) || platform::ProgramFileOf(pid).empty(); },
                                 test_support::PollStep());
}

bool ProgramRuns(const std::string& path) {
  for (int pid : platform::FindProgramsByFileName(kAssistProgramName)) {
    if (platform::ProgramFileOf(pid) == path) return true;
  }
  return false;
}

std::string RecordHex(std::uint64_t helped, std::uint32_t side) {
  const auto bytes = test_support::PacketBytes().Text("tandrik4", 8).U32(0).U32(side).U32(0).U64(helped).Take();
  return talk_base::HexEncode(bytes.data(), bytes.size());
}

// Makes the fake program send a message on the client's pipe.
void ProgramSays(const char16_t* test_pipe, std::vector<std::uint8_t> bytes) {
  auto pipe = talk_base::PipeClient::connect(test_pipe);
  talk_base::DataOutputStream(pipe.get()).writeExactly(bytes.data(), bytes.size());
}

TEST(AssistProgram, TheHelpedSideRunsItsProgramUntilThatSideDisconnects) {
  Rig rig(true);
  ASSERT_EQ(rig.assist().SendAssistApply(kPeer), 1);
  rig.assist().OnAssistReply(kPeer, A::kAccept);
  ASSERT_TRUE(rig.WaitState(A::kConnected));
  rig.Flush();
  EXPECT_EQ(rig.TakeEvents(), Strings{"OnAssistConnect:0"});
  ASSERT_TRUE(WaitForRecord(rig.record(), "server start"));
  EXPECT_EQ(RecordLines(rig.record()),
            (Strings{"server argv [-server]", "server serving",
                     "server start assist.test::19999 0 " + RecordHex(kSelf, 20003)}));
  const int pid = rig.assist().snapshot().pid;
  ASSERT_TRUE(Alive(pid));

  ProgramSays(u"OrvaneServer_Control_Pipe_Test", {0, 0, 0, 39, 0, 0, 0, 0});
  ASSERT_TRUE(rig.WaitState(A::kIdle));
  rig.Flush();
  EXPECT_EQ(rig.TakeEvents(), (Strings{"OnAssistError:对方停止远程协助", "OnAssistDisconnect:0"}));
  EXPECT_TRUE(WaitGone(pid));
  EXPECT_EQ(rig.TakeSent(), Strings{"apply " + std::to_string(kPeer)});
}

TEST(AssistProgram, TheViewerGetsThePeersNameAsOneWordAndItsStopEndsTheProgram) {
  Rig rig(true);
  rig.assist().OnAssistIncoming(kFriend);
  rig.assist().SendAssistCommand(kFriend, A::kAccept);
  ASSERT_TRUE(rig.WaitState(A::kConnected));
  ASSERT_TRUE(WaitForRecord(rig.record(), "viewer start"));
  EXPECT_EQ(RecordLines(rig.record()),
            (Strings{"viewer argv [-viewer] [777] [Ann \"the\" helper; rm -rf]", "viewer serving",
                     "viewer start assist.test::19999 0 " + RecordHex(kFriend, 20001)}));
  const int pid = rig.assist().snapshot().pid;
  rig.assist().SendAssistCommand(kFriend, A::kStopCode);
  ASSERT_TRUE(rig.WaitState(A::kIdle));  // the stop on the pipe is followed by the end of the program at once
  EXPECT_TRUE(WaitGone(pid));
  rig.Flush();
  EXPECT_EQ(rig.TakeSent(), (Strings{"reply 777 0", "reply 777 2"}));
  EXPECT_EQ(rig.TakeEvents(), (Strings{"OnAssistIncoming:777", "OnAssistConnect:0", "OnAssistDisconnect:0"}));
}

// Holds the controller's thread at a message until let go.
struct Hold : talk_base::MessageHandler {
  void OnMessage(talk_base::Message*) override { go.acquire(); }
  std::binary_semaphore go{0};
};

// On a busy machine the program may end before the controller's thread has run the
// session's stop: its end must not tell the peer a second time that the session is over,
// nor tell it at all when the end was the peer's own.
TEST(AssistProgram, AProgramEndingBeforeTheStopRunsDoesNotStopThePeerAgain) {
  struct Case {
    const char* what;
    bool ours;  // our stop; else the peer's
    Strings sent;
  };
  const Case cases[] = {
      {"our stop", true, {"reply 777 0", "reply 777 2"}},
      {"the peer's stop", false, {"reply 777 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(true);
    rig.assist().OnAssistIncoming(kFriend);
    rig.assist().SendAssistCommand(kFriend, A::kAccept);
    ASSERT_TRUE(rig.WaitState(A::kConnected));
    const std::uint64_t session = rig.assist().snapshot().session;
    Hold hold;
    rig.assist().Post(&hold);
    if (c.ours) {
      rig.assist().SendAssistCommand(kFriend, A::kStopCode);
    } else {
      rig.assist().OnAssistReply(kFriend, A::kStopCode);
    }
    // What the program's pipe and watcher say as it ends, the stop still queued.
    rig.assist().OnViewerDisconnected(session, !c.ours);
    rig.assist().OnProgramEnded(session);
    hold.go.release();
    ASSERT_TRUE(rig.WaitState(A::kIdle));
    rig.Flush();
    EXPECT_EQ(rig.TakeSent(), c.sent);
  }
}

TEST(AssistProgram, AProgramFoundRunningIsAskedWhoHoldsIt) {
  struct Case {
    const char* occupant;
    int applied;
    Strings events;
    bool left_running;
  };
  const Case cases[] = {
      {"4242", 0, {"OnAssistError:远程协助程序已被(4242)占用", "OnAssistDisconnect:0"}, true},
      {"0", 1, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.occupant);
    Rig rig;
    setenv("ORVANE_FAKE_ASSIST_OCCUPANT", c.occupant, 1);
    auto running = platform::Process::Start({rig.program(), "-server"});
    ASSERT_TRUE(running.ok());
    ASSERT_TRUE(WaitForRecord(rig.record(), "server serving"));
    EXPECT_EQ(rig.assist().SendAssistApply(kPeer), c.applied);
    rig.Flush();
    EXPECT_EQ(rig.TakeEvents(), c.events);
    EXPECT_TRUE(WaitForRecord(rig.record(), "server ask"));
    EXPECT_EQ(!running->Wait(0), c.left_running);
    (void)running->Terminate(0);
    running->Wait();
  }
}

TEST(AssistProgram, NoConnectedMessageInTimeStopsBothSides) {
  Rig rig(false, 500);
  rig.assist().SendAssistApply(kPeer);
  rig.assist().OnAssistReply(kPeer, A::kAccept);
  ASSERT_TRUE(rig.WaitState(A::kIdle));
  rig.Flush();
  EXPECT_EQ(rig.TakeSent(), (Strings{"apply " + std::to_string(kPeer), "reply " + std::to_string(kPeer) + " 2"}));
  // The time-out is armed once the program has started, so this error also says it started.
  EXPECT_EQ(rig.TakeEvents(), (Strings{"OnAssistError:连接超时，请稍后再试。", "OnAssistDisconnect:0"}));
  EXPECT_TRUE(test_support::WaitUntil([&] { return !ProgramRuns(rig.program()); }, test_support::PollStep()));
}

TEST(AssistProgram, AMissingProgramStopsTheApplyBeforeAnythingIsSent) {
  Rig rig;
  ASSERT_TRUE(platform::RemoveFile(rig.program()).ok());
  EXPECT_EQ(rig.assist().SendAssistApply(kPeer), 0);
  rig.Flush();
  EXPECT_TRUE(rig.TakeSent().empty());
  EXPECT_EQ(rig.TakeEvents(),
            (Strings{"OnAssistError:无法找到远程协助程序!\r\n请检查安装程序是否完整", "OnAssistDisconnect:0"}));
}

}  // namespace
}  // namespace assist_test
