// The rules of a voice call, state by state and event by event: who may start what, and
// which news is refused.
#include "audio/VoiceCallMachine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "audio/voice_codes.h"
#include "talk_base/pipe/voice_pipe.h"

namespace OrvaneAudio {
namespace {

using Kind = VoiceEffect::Kind;
// A peer id with bits set above the low 32, so every expected effect that carries it would fail to
// match if the machine ever cut the id down to 32 bits.
constexpr std::uint64_t kMachinePeer = 0x1234567890ull;  // above 32 bits
// A second peer, used where a command comes from or goes to someone other than the call's own
// peer.
constexpr std::uint64_t kOther = 777;

// Effects as the table writes them; `call` is filled in with the call before the step.
VoiceEffect Cmd(std::uint32_t code, std::uint64_t peer = kMachinePeer) { return {.kind = Kind::SendCommand, .peer = peer, .code = code}; }
// Builds a UI effect: `event` says which UI event it is, and `code` is the value it carries to the
// UI for that peer.
VoiceEffect Ui(std::uint32_t event, std::uint32_t code, std::uint64_t peer = kMachinePeer) {
  return {.kind = Kind::UiEvent, .peer = peer, .code = code, .event = event};
}
// A kAudioCmdEvent UI effect for the call's own peer, carrying `code`.
VoiceEffect Cmd7035(std::uint32_t code) { return Ui(kAudioCmdEvent, code); }
// The call field is set to 1 only as a marker; Check replaces every nonzero call with the id of
// the call under test.
VoiceEffect Start(bool creator) { return {.kind = Kind::StartVoiceClient, .peer = kMachinePeer, .creator = creator, .call = 1}; }
// For effects that name no peer, only the kind and the call marker, which Check fills in the same
// way.
VoiceEffect Of(Kind kind) { return {.kind = kind, .call = 1}; }

using Setup = std::function<void(VoiceCallMachine&)>;
using Event = std::function<VoiceEffects(VoiceCallMachine&, std::uint64_t call)>;

// The states a call goes through, each reached the way a real call reaches it.
void Idle(VoiceCallMachine&) {}
// The peer's apply reaching an idle machine leaves it in kStateWait as the callee, as the
// peer-command table checks.
void Waiting(VoiceCallMachine& m) { m.PeerCommand(kMachinePeer, kApply); }
// Our own apply leaves the machine in kStateStart as the caller.
void Applied(VoiceCallMachine& m) { m.Apply(kMachinePeer); }
// The peer accepting our apply emits the creator's StartVoiceClient, but the state stays
// kStateStart until the pipe reports the channel created.
void CreatorStarted(VoiceCallMachine& m) {
  m.Apply(kMachinePeer);
  m.PeerCommand(kMachinePeer, kAccept);
}
// CREATE_DONE for the current call moves the caller to kStateWork; the table shows this step also
// sends kCreateDone to the peer.
void CallerWorking(VoiceCallMachine& m) {
  CreatorStarted(m);
  m.PipeMessage(m.call(), voice_pipe::AUDIO_PIPE_CREATE_DONE, 0);
}
// Accepting locally already puts the callee in kStateWork, before any voice client runs.
void Accepted(VoiceCallMachine& m) {
  Waiting(m);
  m.Accept(kMachinePeer);
}
// The peer's kCreateDone after our accept starts the joiner, that is StartVoiceClient with creator
// false.
void JoinerStarted(VoiceCallMachine& m) {
  Accepted(m);
  m.PeerCommand(kMachinePeer, kCreateDone);
}

// Peer commands carry no call id, so the call argument is ignored; the sender defaults to the
// call's own peer.
Event Peer(std::uint32_t code, std::uint64_t from = kMachinePeer) {
  return [=](VoiceCallMachine& m, std::uint64_t) { return m.PeerCommand(from, code); };
}
// A pipe message addressed to the call that is current when the event runs.
Event Pipe(std::uint32_t id, std::uint32_t value = 0) {
  return [=](VoiceCallMachine& m, std::uint64_t call) { return m.PipeMessage(call, id, value); };
}
// Uses an id one below the current call's, so the message reads as news from an earlier call.
Event OldPipe(std::uint32_t id) {
  return [=](VoiceCallMachine& m, std::uint64_t call) { return m.PipeMessage(call - 1, id, 0); };
}

// One row of a table: `setup` reaches a state, `event` acts once, `want` lists the effects in
// order, and `state`, `role` and `active_off` are what the machine must hold afterwards.
struct Case {
  const char* what;
  Setup setup;
  Event event;
  VoiceEffects want;
  int state, role;
  // Left false unless the row expects the call to be cut off, as with a pipe error, a start
  // failure or an offline peer.
  bool active_off = false;
};

// Each row gets a fresh machine, so no row's effects or state can leak into the next.
void Check(const Case& c) {
  SCOPED_TRACE(c.what);
  VoiceCallMachine m;
  c.setup(m);
  // Read after setup and before the event, since stopping or starting a call can change what
  // call() returns.
  const std::uint64_t call = m.call();
  VoiceEffects want = c.want;
  // Markers become the real id: for example, Of(Kind::ArmTimers) is written with call 1 and is
  // compared with call equal to the id that CreatorStarted left. A zero call, as in Cmd or Ui,
  // stays zero.
  for (VoiceEffect& e : want) {
    if (e.call != 0) e.call = call;
  }
  EXPECT_EQ(c.event(m, call), want);
  EXPECT_EQ(m.state(), c.state);
  EXPECT_EQ(m.role(), c.role);
  EXPECT_EQ(m.active_off(), c.active_off);
  // A machine back in kStateNull must also have dropped its peer, so peer() is expected to be
  // zero.
  if (m.state() == kStateNull) {
    EXPECT_EQ(m.peer(), 0u);
  }
}

// The local user's actions are driven through the machine's public calls, with kMachinePeer as the
// target every time.
TEST(VoiceCallMachine, TheLocalUsersRequestsInEveryState) {
  auto apply = [](VoiceCallMachine& m, std::uint64_t) { return m.Apply(kMachinePeer); };
  auto accept = [](VoiceCallMachine& m, std::uint64_t) { return m.Accept(kMachinePeer); };
  auto refuse = [](VoiceCallMachine& m, std::uint64_t) { return m.Refuse(kMachinePeer); };
  auto busy = [](VoiceCallMachine& m, std::uint64_t) { return m.Busy(kMachinePeer); };
  auto cancel = [](VoiceCallMachine& m, std::uint64_t) { return m.Cancel(kMachinePeer); };
  auto stop_self = [](VoiceCallMachine& m, std::uint64_t) { return m.Stop(kMachinePeer, true); };
  auto stop = [](VoiceCallMachine& m, std::uint64_t) { return m.Stop(kMachinePeer, false); };
  // Some rows send a command without changing state: "busy changes nothing" sends kBusy and still
  // waits, and a refuse during an accepted call sends kRefuse but stays in kStateWork.
  const Case cases[] = {
      {"apply when idle", Idle, apply, {Cmd(kApply)}, kStateStart, kRoleCaller},
      {"apply over a waiting application replaces it", Waiting, apply, {Cmd(kApply)}, kStateStart, kRoleCaller},
      {"apply during our own application", Applied, apply, {}, kStateStart, kRoleCaller},
      {"apply during a call", CallerWorking, apply, {}, kStateWork, kRoleCaller},
      {"accept the waiting application", Waiting, accept, {Cmd(kAccept)}, kStateWork, kRoleCallee},
      {"accept with nothing waiting", Idle, accept, {}, kStateNull, kRoleNone},
      {"accept our own application", Applied, accept, {}, kStateStart, kRoleCaller},
      {"accept during a call", JoinerStarted, accept, {}, kStateWork, kRoleCallee},
      {"refuse the waiting application", Waiting, refuse, {Cmd(kRefuse)}, kStateNull, kRoleNone},
      {"refuse during a call keeps it", Accepted, refuse, {Cmd(kRefuse)}, kStateWork, kRoleCallee},
      {"busy changes nothing", Waiting, busy, {Cmd(kBusy)}, kStateWait, kRoleCallee},
      {"cancel our application", Applied, cancel, {Cmd(kCancel)}, kStateNull, kRoleNone},
      {"cancel once the creator runs ends it", CreatorStarted, cancel,
       {Of(Kind::StopVoiceClient), Cmd(kCancel)}, kStateNull, kRoleNone},
      {"stop by self when idle", Idle, stop_self, {}, kStateNull, kRoleNone},
      {"stop by self while waiting refuses", Waiting, stop_self, {Cmd(kRefuse)}, kStateNull, kRoleNone},
      {"stop while waiting sends nothing", Waiting, stop, {}, kStateNull, kRoleNone},
      {"stop by self while applying cancels", Applied, stop_self, {Cmd(kCancel)}, kStateNull, kRoleNone},
      {"stop by self with the creator up", CreatorStarted, stop_self,
       {Of(Kind::StopVoiceClient), Cmd(kCancel)}, kStateNull, kRoleNone},
      {"stop by self in a call", CallerWorking, stop_self, {Of(Kind::StopVoiceClient), Cmd(kStop)}, kStateNull, kRoleNone},
      {"stop after the peer's stop", JoinerStarted, stop, {Of(Kind::StopVoiceClient)}, kStateNull, kRoleNone},
      {"stop by self accepted, no joiner yet", Accepted, stop_self, {Cmd(kStop)}, kStateNull, kRoleNone},
  };
  // Each row runs through Check independently.
  for (const Case& c : cases) Check(c);
}

// A peer's news only counts from the call's own peer; rows from kOther expect no effects, except
// apply, which is answered with kBusy while we apply or talk and replaces an application that is
// only waiting.
TEST(VoiceCallMachine, ThePeersCommandsInEveryStateWithTheUnsolicitedRefused) {
  const Case cases[] = {
      {"apply when idle", Idle, Peer(kApply), {Ui(kAudioMsgEvent, 0)}, kStateWait, kRoleCallee},
      {"apply replaces a waiting one", Waiting, Peer(kApply, kOther), {Ui(kAudioMsgEvent, 0, kOther)}, kStateWait, kRoleCallee},
      {"apply while applying: busy", Applied, Peer(kApply, kOther), {Cmd(kBusy, kOther)}, kStateStart, kRoleCaller},
      {"apply in a call: busy, the UI not told", JoinerStarted, Peer(kApply, kOther), {Cmd(kBusy, kOther)}, kStateWork,
       kRoleCallee},
      {"accept of our application starts the creator", Applied, Peer(kAccept),
       {Cmd7035(kAccept), Start(true)}, kStateStart, kRoleCaller},
      {"a second accept starts no second creator", CreatorStarted, Peer(kAccept), {}, kStateStart, kRoleCaller},
      {"accept in the call starts nothing", CallerWorking, Peer(kAccept), {}, kStateWork, kRoleCaller},
      {"accept after we stopped", Idle, Peer(kAccept), {}, kStateNull, kRoleNone},
      {"accept from someone else", Applied, Peer(kAccept, kOther), {}, kStateStart, kRoleCaller},
      {"accept while an application waits for us", Waiting, Peer(kAccept), {}, kStateWait, kRoleCallee},
      {"create done before our user accepted", Waiting, Peer(kCreateDone), {}, kStateWait, kRoleCallee},
      {"create done once accepted starts the joiner", Accepted, Peer(kCreateDone), {Start(false)}, kStateWork,
       kRoleCallee},
      {"a second create done", JoinerStarted, Peer(kCreateDone), {}, kStateWork, kRoleCallee},
      {"create done at the caller", CreatorStarted, Peer(kCreateDone), {}, kStateStart, kRoleCaller},
      {"create done from someone else", Accepted, Peer(kCreateDone, kOther), {}, kStateWork, kRoleCallee},
      {"create done when idle", Idle, Peer(kCreateDone), {}, kStateNull, kRoleNone},
      {"refuse of our application", Applied, Peer(kRefuse), {Cmd7035(kRefuse)}, kStateStart, kRoleCaller},
      {"busy answer", Applied, Peer(kBusy), {Cmd7035(kBusy)}, kStateStart, kRoleCaller},
      {"cancel of a waiting application", Waiting, Peer(kCancel), {Cmd7035(kCancel)}, kStateWait, kRoleCallee},
      {"refuse from someone else", Applied, Peer(kRefuse, kOther), {}, kStateStart, kRoleCaller},
      {"cancel when idle", Idle, Peer(kCancel), {}, kStateNull, kRoleNone},
      {"connect done", JoinerStarted, Peer(kConnectDone), {Cmd7035(kConnectDone)}, kStateWork, kRoleCallee},
      {"connect done while applying", CreatorStarted, Peer(kConnectDone), {Cmd7035(kConnectDone)}, kStateWork,
       kRoleCaller},
      {"connect done while waiting", Waiting, Peer(kConnectDone), {}, kStateWait, kRoleCallee},
      {"connect done from someone else", JoinerStarted, Peer(kConnectDone, kOther), {}, kStateWork, kRoleCallee},
      {"stop ends the call for the UI", CallerWorking, Peer(kStop), {Cmd7035(kStop)}, kStateWork, kRoleCaller},
      {"stop from someone else", CallerWorking, Peer(kStop, kOther), {}, kStateWork, kRoleCaller},
      {"stop when idle", Idle, Peer(kStop), {}, kStateNull, kRoleNone},
      {"codes only the UI sees", CallerWorking, Peer(kError), {}, kStateWork, kRoleCaller},
      {"a code past the table", CallerWorking, Peer(99), {}, kStateWork, kRoleCaller},
  };
  // Unknown codes such as 99 and codes like kError, which only the UI sees, leave the state
  // unchanged and emit nothing.
  for (const Case& c : cases) Check(c);
}

// Voice-client and pipe news is keyed by call id; the rows using call - 1 check that news from an
// earlier call is dropped.
TEST(VoiceCallMachine, TheVoiceClientsNewsCountsForItsOwnCallOnly) {
  auto started = [](VoiceCallMachine& m, std::uint64_t call) { return m.ClientStarted(call); };
  auto pipe_time = [](VoiceCallMachine& m, std::uint64_t call) { return m.PipeTime(call); };
  auto exited = [](VoiceCallMachine& m, std::uint64_t call) { return m.ClientExited(call); };
  auto old_exit = [](VoiceCallMachine& m, std::uint64_t call) { return m.ClientExited(call - 1); };
  auto failed = [](VoiceCallMachine& m, std::uint64_t call) { return m.ClientStartFailed(call); };
  // The pipe error and start failure rows each expect kError twice and active_off set, with the
  // call still in kStateWork.
  const Case cases[] = {
      {"started: the timers", CreatorStarted, started, {Of(Kind::ArmTimers)}, kStateStart, kRoleCaller},
      {"pipe time: connect", CreatorStarted, pipe_time, {Of(Kind::ConnectPipe)}, kStateStart, kRoleCaller},
      {"pipe time of an ended call", Idle, pipe_time, {}, kStateNull, kRoleNone},
      {"created: on to work, tell the peer", CreatorStarted, Pipe(voice_pipe::AUDIO_PIPE_CREATE_DONE), {Cmd(kCreateDone)}, kStateWork,
       kRoleCaller},
      {"created at the joiner", JoinerStarted, Pipe(voice_pipe::AUDIO_PIPE_CREATE_DONE), {}, kStateWork, kRoleCallee},
      {"created, news of an older call", CreatorStarted, OldPipe(voice_pipe::AUDIO_PIPE_CREATE_DONE), {}, kStateStart, kRoleCaller},
      {"peer joined", CallerWorking, Pipe(voice_pipe::AUDIO_PIPE_CONNECT_DONE), {Cmd7035(kConnectDone), Cmd(kConnectDone)}, kStateWork,
       kRoleCaller},
      {"pipe error", CallerWorking, Pipe(voice_pipe::AUDIO_PIPE_ERROR), {Cmd7035(kError), Cmd7035(kError)}, kStateWork, kRoleCaller, true},
      {"peer left: stop the voice client", CallerWorking, Pipe(voice_pipe::AUDIO_PIPE_LEAVE), {Of(Kind::PipeStop)}, kStateWork,
       kRoleCaller},
      {"no speaker", JoinerStarted, Pipe(voice_pipe::AUDIO_PIPE_SOUND_DEVICE, 0), {Cmd7035(kPlayDisabled)}, kStateWork, kRoleCallee},
      {"a speaker", JoinerStarted, Pipe(voice_pipe::AUDIO_PIPE_SOUND_DEVICE, 1), {}, kStateWork, kRoleCallee},
      {"no microphone", JoinerStarted, Pipe(voice_pipe::AUDIO_PIPE_MIC_DEVICE, 0), {Cmd7035(kMicDisabled)}, kStateWork, kRoleCallee},
      {"an unknown message", JoinerStarted, Pipe(7, 0), {}, kStateWork, kRoleCallee},
      {"exited: the call's end for the UI", CallerWorking, exited, {Cmd7035(kStop)}, kStateWork, kRoleCaller},
      {"exited, an older call's client", CallerWorking, old_exit, {}, kStateWork, kRoleCaller},
      {"exited after we stopped", Idle, exited, {}, kStateNull, kRoleNone},
      {"start failure, reported twice", JoinerStarted, failed, {Cmd7035(kError), Cmd7035(kError)}, kStateWork,
       kRoleCallee, true},
  };
  // The same checks run for every row.
  for (const Case& c : cases) Check(c);
}

// The voice client ends after the call was stopped, here or by the peer: each end is
// told once, as the peer's STOP is; an end arriving once a newer call began is not.
TEST(VoiceCallMachine, EveryEndOfTheCallsVoiceClientReachesTheUiOnce) {
  {
    // After our own stop, the client's exit still reaches the UI once as kStop; a repeated exit
    // reports nothing.
    SCOPED_TRACE("our own stop");
    VoiceCallMachine m;
    CallerWorking(m);
    // Kept before the stop so the exit below names the call this client belonged to.
    const std::uint64_t client = m.call();
    m.Stop(kMachinePeer, true);
    EXPECT_EQ(m.ClientExited(client), VoiceEffects{Cmd7035(kStop)});
    EXPECT_EQ(m.ClientExited(client), VoiceEffects{});
  }
  {
    SCOPED_TRACE("the peer's stop, then the UI's");
    VoiceCallMachine m;
    JoinerStarted(m);
    const std::uint64_t client = m.call();
    // The peer's stop reaches the UI at once, yet the client's exit after the UI's stop is
    // reported again as kStop, and only a second stop makes a later exit silent.
    EXPECT_EQ(m.PeerCommand(kMachinePeer, kStop), VoiceEffects{Cmd7035(kStop)});
    m.Stop(kMachinePeer, false);
    EXPECT_EQ(m.ClientExited(client), VoiceEffects{Cmd7035(kStop)});
    m.Stop(kMachinePeer, false);  // the UI answers that end too
    EXPECT_EQ(m.ClientExited(client), VoiceEffects{});
  }
  {
    SCOPED_TRACE("the peer's stop after ours");
    VoiceCallMachine m;
    CallerWorking(m);
    m.Stop(kMachinePeer, false);  // the voice client left the channel first
    // After our silent stop, a stop from another peer is ignored, while one from the call's peer
    // still reaches the UI.
    EXPECT_EQ(m.PeerCommand(kOther, kStop), VoiceEffects{});
    EXPECT_EQ(m.PeerCommand(kMachinePeer, kStop), VoiceEffects{Cmd7035(kStop)});
  }
  {
    SCOPED_TRACE("a late end during a newer call");
    VoiceCallMachine m;
    CallerWorking(m);
    const std::uint64_t client = m.call();
    m.Stop(kMachinePeer, true);
    // Applying to another peer begins a newer call, so the old client's exit and the old peer's
    // stop must both be dropped and leave the machine in kStateStart.
    m.Apply(kOther);
    EXPECT_EQ(m.ClientExited(client), VoiceEffects{});
    EXPECT_EQ(m.PeerCommand(kMachinePeer, kStop), VoiceEffects{});
    EXPECT_EQ(m.state(), kStateStart);
  }
}

// These rows cover failures of commands we tried to send, which are reported to the UI rather than
// being acted on.
TEST(VoiceCallMachine, UndeliveredAndFailedCommands) {
  auto undelivered = [](std::uint64_t to) {
    return [=](VoiceCallMachine& m, std::uint64_t) { return m.CommandUndelivered(to); };
  };
  // A failed send of kBusy to a peer outside the call still reaches the UI as kError for that
  // peer, without cutting the call off.
  auto failed = [](VoiceCallMachine& m, std::uint64_t) { return m.SendFailed(kOther, kBusy); };
  const Case cases[] = {
      {"our peer is offline", Applied, undelivered(kMachinePeer), {Cmd7035(kPeerOffline)}, kStateStart, kRoleCaller, true},
      {"someone else is offline", Applied, undelivered(kOther), {}, kStateStart, kRoleCaller},
      {"offline with no call", Idle, undelivered(kMachinePeer), {}, kStateNull, kRoleNone},
      {"a failed send reaches the UI", Applied, failed, {Ui(kAudioCmdEvent, kError, kOther)}, kStateStart, kRoleCaller},
  };
  for (const Case& c : cases) Check(c);
}

// IsRunning holds only in kStateWork while active_off is clear.
TEST(VoiceCallMachine, RunningMeansWorkingAndNotCutOff) {
  VoiceCallMachine m;
  CallerWorking(m);
  EXPECT_TRUE(m.IsRunning());
  // The peer going offline sets active_off, as the undelivered rows show, so the call stops
  // counting as running although the state is still kStateWork.
  m.CommandUndelivered(kMachinePeer);
  EXPECT_FALSE(m.IsRunning());
  m.PipeMessage(m.call(), voice_pipe::AUDIO_PIPE_LEAVE, 0);  // the peer left: the flag clears
  EXPECT_TRUE(m.IsRunning());
  // A stop by self leaves kStateWork for kStateNull, so the call is no longer running.
  m.Stop(kMachinePeer, true);
  EXPECT_FALSE(m.IsRunning());
}

}  // namespace
}  // namespace OrvaneAudio
