// Every session state against every event: where the controller goes, what it sends to
// the peer, what the UI hears, and whether the assistance program runs. Events that no
// one asked for (an accept without a request, answers from a user outside the session,
// reports of a stopped session) change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/remoteassist/AssistRig.h"
#include "tests/support/WaitUntil.h"

namespace assist_test {
namespace {

using Strings = std::vector<std::string>;
using A = OrvaneRemoteAssist;

// The controller's state together with its role. Helped is the side that sent the request and runs
// the server program; Viewer is the side that received it and runs the viewer program.
enum class From { Idle, WaitingHelped, WaitingViewer, StartingHelped, StartingViewer, ConnectedHelped, ConnectedViewer };

// The decimal forms of the two ids, as they appear in sent lines and UI events.
const std::string P = std::to_string(kPeer);
const std::string S = std::to_string(kStranger);

// Only these two states build their Rig with true and wait for the controller to report
// kConnected.
bool Connected(From from) { return from == From::ConnectedHelped || from == From::ConnectedViewer; }

// Clears what reaching the state produced, so a row compares only what its own event causes.
void Settle(Rig& rig) {
  rig.Flush();
  rig.TakeSent();
  rig.TakeEvents();
}

// Drives a fresh controller into the state.
bool Reach(Rig& rig, From from) {
  // Each state is reached by real calls on a fresh controller. Starting and Connected share the
  // steps and differ only in whether kConnected is awaited. A false return means the fake program
  // or the controller did not get there in time, and the row stops on ASSERT.
  A& a = rig.assist();
  switch (from) {
    case From::Idle:
      return true;
    case From::WaitingHelped:
      a.SendAssistApply(kPeer);
      break;
    case From::WaitingViewer:
      a.OnAssistIncoming(kPeer);
      break;
    case From::StartingHelped:
    case From::ConnectedHelped:
      a.SendAssistApply(kPeer);
      a.OnAssistReply(kPeer, A::kAccept);
      // This record line shows the fake program came up on the helped side, as its server.
      if (!WaitForRecord(rig.record(), "server serving")) return false;
      break;
    case From::StartingViewer:
    case From::ConnectedViewer:
      a.OnAssistIncoming(kPeer);
      a.SendAssistCommand(kPeer, A::kAccept);
      if (!WaitForRecord(rig.record(), "viewer serving")) return false;
      break;
  }
  // Settle runs only after the wait, so a connect event from reaching the state is not taken for
  // the row's own.
  if (Connected(from) && !rig.WaitState(A::kConnected)) return false;
  Settle(rig);
  return true;
}

// One row of the table: the start state, the event, and what must follow it.
struct Row {
  From from;
  const char* event;
  std::function<void(Rig&)> act;
  int state;         // after the event has been handled
  Strings sent;      // to the peer, through the link
  Strings events;    // to the UI
  const char* program;  // "" none, else the side whose program runs
};

// The controller's current session id, which the program callbacks must carry to be acted on.
std::uint64_t SessionOf(Rig& rig) { return rig.assist().snapshot().session; }

std::function<void(Rig&)> Apply() { return [](Rig& r) { r.assist().SendAssistApply(kPeer); }; }
std::function<void(Rig&)> Incoming(std::uint64_t who) { return [who](Rig& r) { r.assist().OnAssistIncoming(who); }; }
std::function<void(Rig&)> Reply(std::uint64_t who, int code) {
  return [who, code](Rig& r) { r.assist().OnAssistReply(who, code); };
}
std::function<void(Rig&)> Command(std::uint64_t who, int code) {
  return [who, code](Rig& r) { r.assist().SendAssistCommand(who, code); };
}
std::function<void(Rig&)> PipeConnected(bool stale) {
  return [stale](Rig& r) {
    // A stale report carries one less than the current session, for example 4 while 5 runs, and
    // the rows expect it to change nothing. The role chooses which connect callback is called.
    const std::uint64_t s = SessionOf(r) - (stale ? 1 : 0);
    if (r.assist().snapshot().role == A::kViewer) {
      r.assist().OnViewerConnected(s);
    } else {
      r.assist().OnServerConnected(s);
    }
  };
}
std::function<void(Rig&)> ServerGone() { return [](Rig& r) { r.assist().OnServerDisconnected(SessionOf(r)); }; }
std::function<void(Rig&)> ViewerGone(bool stopped_there) {
  return [stopped_there](Rig& r) { r.assist().OnViewerDisconnected(SessionOf(r), stopped_there); };
}
std::function<void(Rig&)> ProgramEnded(bool stale) {
  return [stale](Rig& r) { r.assist().OnProgramEnded(SessionOf(r) - (stale ? 1 : 0)); };
}
// Every notice uses type 2 and kPeer; the last test shows a type-1 notice raises nothing.
std::function<void(Rig&)> Notice(std::uint32_t command) {
  return [command](Rig& r) { r.assist().OnServerNotice({command, 2, kPeer}); };
}

// Expected UI event texts, in the form event name, colon, argument. kDisc is the disconnect event
// with 0. kHelpedStopped is what the helped side hears when the peer or its program stops;
// kViewerStopped is the viewer side's text.
const std::string kMulti = "OnAssistError:您不能同时请求多人协助";
const std::string kDisc = "OnAssistDisconnect:0";
const std::string kHelpedStopped = "OnAssistError:对方停止远程协助";
const std::string kViewerStopped = "OnAssistError:对方停止了远程协助";

// Points easy to miss in the table. Refusing while we wait as the helped side, or while starting
// as the viewer, goes out as a stop with code 2. A client problem sends code 6 even when idle. A
// stranger's request during a session is answered with 4 and nothing else changes. A viewer whose
// program ends sends a stop to the peer, and it adds the stop text only when the viewer dropped
// rather than ended there.
std::vector<Row> Rows() {
  using F = From;
  return {
      // Idle: only a request of our own or from a peer opens a session.
      {F::Idle, "apply", Apply(), A::kWaiting, {"apply " + P}, {}, ""},
      {F::Idle, "request", Incoming(kPeer), A::kWaiting, {}, {"OnAssistIncoming:" + P}, ""},
      {F::Idle, "request from a blocked user", Incoming(kBlocked), A::kIdle, {}, {}, ""},
      {F::Idle, "unsolicited accept", Reply(kPeer, A::kAccept), A::kIdle, {}, {}, ""},
      {F::Idle, "unsolicited refuse", Reply(kPeer, A::kRefuse), A::kIdle, {}, {}, ""},
      {F::Idle, "unsolicited stop", Reply(kPeer, A::kStopCode), A::kIdle, {}, {}, ""},
      {F::Idle, "unsolicited busy", Reply(kPeer, A::kBusy), A::kIdle, {}, {}, ""},
      {F::Idle, "accept with no request", Command(kPeer, A::kAccept), A::kIdle, {}, {}, ""},
      {F::Idle, "refuse with no request", Command(kPeer, A::kRefuse), A::kIdle, {}, {}, ""},
      {F::Idle, "client problem", Command(kPeer, A::kClientProblem), A::kIdle, {"reply " + P + " 6"}, {}, ""},
      {F::Idle, "pipe connected", PipeConnected(false), A::kIdle, {}, {}, ""},
      {F::Idle, "stale program end", ProgramEnded(true), A::kIdle, {}, {}, ""},
      {F::Idle, "offline notice", Notice(2007010), A::kIdle, {}, {"OnAssistError:对方不在线，请稍后再试。"}, ""},
      {F::Idle, "notice about another command", Notice(2008000), A::kIdle, {}, {}, ""},

      // Waiting for the viewer's answer.
      {F::WaitingHelped, "second apply", Apply(), A::kWaiting, {}, {kMulti}, ""},
      {F::WaitingHelped, "request meanwhile", Incoming(kStranger), A::kWaiting, {"reply " + S + " 4"}, {}, ""},
      {F::WaitingHelped, "accept", Reply(kPeer, A::kAccept), A::kStarting, {}, {}, "server"},
      {F::WaitingHelped, "accept from a stranger", Reply(kStranger, A::kAccept), A::kWaiting, {}, {}, ""},
      {F::WaitingHelped, "stop from a stranger", Reply(kStranger, A::kStopCode), A::kWaiting, {}, {}, ""},
      {F::WaitingHelped, "refused", Reply(kPeer, A::kRefuse), A::kIdle, {}, {"OnAssistError:对方拒绝您的请求", kDisc}, ""},
      {F::WaitingHelped, "peer stops", Reply(kPeer, A::kStopCode), A::kIdle, {}, {kDisc}, ""},
      {F::WaitingHelped, "peer busy", Reply(kPeer, A::kBusy), A::kIdle, {}, {"OnAssistError:对方暂时繁忙,请稍后再试", kDisc}, ""},
      {F::WaitingHelped, "peer's client fails", Reply(kPeer, A::kClientProblem), A::kIdle, {},
       {"OnAssistError:对方客户端异常,请稍后再试。", kDisc}, ""},
      {F::WaitingHelped, "our own accept", Command(kPeer, A::kAccept), A::kWaiting, {}, {}, ""},
      {F::WaitingHelped, "we refuse: sent as stop", Command(kPeer, A::kRefuse), A::kIdle, {"reply " + P + " 2"}, {kDisc}, ""},
      {F::WaitingHelped, "we stop", Command(kPeer, A::kStopCode), A::kIdle, {"reply " + P + " 2"}, {kDisc}, ""},
      {F::WaitingHelped, "pipe connected", PipeConnected(false), A::kWaiting, {}, {}, ""},
      {F::WaitingHelped, "offline notice", Notice(2007010), A::kWaiting, {}, {"OnAssistError:对方不在线，请稍后再试。"}, ""},

      // A request is waiting for our answer.
      {F::WaitingViewer, "apply", Apply(), A::kWaiting, {}, {kMulti}, ""},
      {F::WaitingViewer, "another request", Incoming(kStranger), A::kWaiting, {"reply " + S + " 4"}, {}, ""},
      {F::WaitingViewer, "accept from the requester", Reply(kPeer, A::kAccept), A::kWaiting, {}, {}, ""},
      {F::WaitingViewer, "requester stops", Reply(kPeer, A::kStopCode), A::kIdle, {}, {kViewerStopped, kDisc}, ""},
      {F::WaitingViewer, "stop from a stranger", Reply(kStranger, A::kStopCode), A::kWaiting, {}, {}, ""},
      {F::WaitingViewer, "we accept", Command(kPeer, A::kAccept), A::kStarting, {"reply " + P + " 0"}, {}, "viewer"},
      {F::WaitingViewer, "we accept a stranger", Command(kStranger, A::kAccept), A::kWaiting, {}, {}, ""},
      {F::WaitingViewer, "we refuse", Command(kPeer, A::kRefuse), A::kIdle, {"reply " + P + " 1"}, {kDisc}, ""},
      {F::WaitingViewer, "link down at accept", [](Rig& r) { r.SetLinkState(4); r.assist().SendAssistCommand(kPeer, A::kAccept); },
       A::kIdle, {}, {"OnAssistError:网络异常，远程协助终止。", kViewerStopped, kDisc}, ""},

      // The program is starting.
      {F::StartingHelped, "accept again", Reply(kPeer, A::kAccept), A::kStarting, {}, {}, "server"},
      {F::StartingHelped, "request meanwhile", Incoming(kStranger), A::kStarting, {"reply " + S + " 4"}, {}, "server"},
      {F::StartingHelped, "stop from a stranger", Reply(kStranger, A::kStopCode), A::kStarting, {}, {}, "server"},
      {F::StartingHelped, "connected", PipeConnected(false), A::kConnected, {}, {"OnAssistConnect:0"}, "server"},
      {F::StartingHelped, "stale connected", PipeConnected(true), A::kStarting, {}, {}, "server"},
      {F::StartingHelped, "stale program end", ProgramEnded(true), A::kStarting, {}, {}, "server"},
      {F::StartingHelped, "peer stops", Reply(kPeer, A::kStopCode), A::kIdle, {}, {kHelpedStopped, kDisc}, ""},
      {F::StartingHelped, "we stop", Command(kPeer, A::kStopCode), A::kIdle, {"reply " + P + " 2"}, {kDisc}, ""},
      {F::StartingHelped, "program ends", ProgramEnded(false), A::kIdle, {}, {kHelpedStopped, kDisc}, ""},
      {F::StartingViewer, "connected", PipeConnected(false), A::kConnected, {}, {"OnAssistConnect:0"}, "viewer"},
      {F::StartingViewer, "we refuse: sent as stop", Command(kPeer, A::kRefuse), A::kIdle, {"reply " + P + " 2"}, {kDisc}, ""},
      {F::StartingViewer, "helped side stops", Reply(kPeer, A::kStopCode), A::kIdle, {}, {kViewerStopped, kDisc}, ""},
      {F::StartingViewer, "program ends", ProgramEnded(false), A::kIdle, {"reply " + P + " 2"}, {kDisc}, ""},

      // Connected.
      {F::ConnectedHelped, "request meanwhile", Incoming(kStranger), A::kConnected, {"reply " + S + " 4"}, {}, "server"},
      {F::ConnectedHelped, "accept again", Reply(kPeer, A::kAccept), A::kConnected, {}, {}, "server"},
      {F::ConnectedHelped, "stop from a stranger", Reply(kStranger, A::kStopCode), A::kConnected, {}, {}, "server"},
      {F::ConnectedHelped, "peer stops", Reply(kPeer, A::kStopCode), A::kIdle, {}, {kHelpedStopped, kDisc}, ""},
      {F::ConnectedHelped, "we stop", Command(kPeer, A::kStopCode), A::kIdle, {"reply " + P + " 2"}, {kDisc}, ""},
      {F::ConnectedHelped, "server side gone", ServerGone(), A::kIdle, {}, {kHelpedStopped, kDisc}, ""},
      {F::ConnectedViewer, "helped side stops", Reply(kPeer, A::kStopCode), A::kIdle, {}, {kViewerStopped, kDisc}, ""},
      {F::ConnectedViewer, "we stop", Command(kPeer, A::kStopCode), A::kIdle, {"reply " + P + " 2"}, {kDisc}, ""},
      {F::ConnectedViewer, "viewer ended there", ViewerGone(true), A::kIdle, {"reply " + P + " 2"}, {kDisc}, ""},
      {F::ConnectedViewer, "viewer dropped", ViewerGone(false), A::kIdle, {"reply " + P + " 2"}, {kViewerStopped, kDisc}, ""},
  };
}

// Gives readable state names for the trace of a failing row.
const char* Name(From from) {
  switch (from) {
    case From::Idle: return "idle";
    case From::WaitingHelped: return "waiting (helped)";
    case From::WaitingViewer: return "waiting (viewer)";
    case From::StartingHelped: return "starting (helped)";
    case From::StartingViewer: return "starting (viewer)";
    case From::ConnectedHelped: return "connected (helped)";
    case From::ConnectedViewer: return "connected (viewer)";
  }
  return "?";
}

// Each state's rows in a test of its own, so that one slow machine's run of a table
// never meets the suite's time limit.
void RunRows(std::initializer_list<From> states) {
  // Rows() builds the whole table each call, and rows for other states are skipped.
  for (const Row& row : Rows()) {
    if (std::find(states.begin(), states.end(), row.from) == states.end()) continue;
    SCOPED_TRACE(std::string(Name(row.from)) + ": " + row.event);
    // Each row gets a fresh Rig, so nothing from an earlier row's session reaches it.
    Rig rig(Connected(row.from));
    ASSERT_TRUE(Reach(rig, row.from));
    row.act(rig);
    // Runs what the event queued, so its sends and UI events are collected before the checks.
    rig.Flush();
    const OrvaneRemoteAssist::Snapshot after = rig.assist().snapshot();
    EXPECT_EQ(after.state, row.state);
    EXPECT_EQ(rig.TakeSent(), row.sent);
    EXPECT_EQ(rig.TakeEvents(), row.events);
    // The side flag sits at argv[1], such as "-server". A snapshot with fewer than two entries
    // counts as no program running.
    const std::string side = after.program_argv.size() > 1 ? after.program_argv[1] : "";
    // An empty row.program expects no flag; "viewer" expects "-viewer".
    EXPECT_EQ(side, row.program[0] == '\0' ? "" : std::string("-") + row.program);
  }
}

TEST(RemoteAssistSession, IdleAgainstEveryEvent) { RunRows({From::Idle}); }
TEST(RemoteAssistSession, WaitingAgainstEveryEvent) { RunRows({From::WaitingHelped, From::WaitingViewer}); }
TEST(RemoteAssistSession, StartingAgainstEveryEvent) { RunRows({From::StartingHelped, From::StartingViewer}); }
TEST(RemoteAssistSession, ConnectedAgainstEveryEvent) { RunRows({From::ConnectedHelped, From::ConnectedViewer}); }

}  // namespace
}  // namespace assist_test

namespace assist_test {
namespace {

// Every case starts from a request of ours that is still waiting. A failed send of our own request
// ends the session, while a failed answer to a stranger only raises an error and leaves the
// session waiting. The customer-service check changes the text of the offline notice, and a type-1
// notice raises nothing.
TEST(RemoteAssistSession, FailedSendsAndUndeliveredRequestsReachTheUi) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> act;
    int state;
    Strings events;
  };
  const Case cases[] = {
      {"our request did not leave", [](Rig& r) { r.assist().OnSendFailed(2007010, kPeer, 0); }, A::kIdle,
       {"OnAssistError:网络异常，远程协助终止。", "OnAssistDisconnect:0"}},
      {"an answer to someone else did not leave", [](Rig& r) { r.assist().OnSendFailed(2007020, kStranger, 4); },
       A::kWaiting, {"OnAssistError:网络异常，远程协助指令发送失败。"}},
      {"the peer is customer service",
       [](Rig& r) {
         // The check gets the notice's receiver. Because it returns true for kPeer, the UI hears
         // the customer-service text instead of the offline text the table expects for the same
         // notice.
         r.assist().SetCustomerServiceCheck([](std::uint64_t id) { return id == kPeer; });
         r.assist().OnServerNotice({2007010, 2, kPeer});
       },
       A::kWaiting, {"OnAssistError:客服繁忙，请稍后再试。"}},
      {"a notice of another type", [](Rig& r) { r.assist().OnServerNotice({2007010, 1, kPeer}); }, A::kWaiting, {}},
  };
  // Each case runs on a fresh Rig, so one case's error or ended session cannot leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    ASSERT_TRUE(Reach(rig, From::WaitingHelped));
    c.act(rig);
    rig.Flush();
    EXPECT_EQ(rig.assist().snapshot().state, c.state);
    EXPECT_EQ(rig.TakeEvents(), c.events);
  }
}

}  // namespace
}  // namespace assist_test
