// What the voice client writes into its control pipe, read by the client's pipe reader and
// handed, as the controller hands it, to the rules of a call whose voice client runs: the
// reader passes on exactly the messages the controller acts on (1, 4, 10, 12, 13, and 11,
// which ends it), skips the declared bytes of any other so that it stays in step, and
// stops at the pipe's end; no message of the voice client starts or ends a call, starts a
// second voice client or speaks to anyone but the call's peer.
//
// Input: one byte (bit 0: we made the call, else we accepted it), then the pipe's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "audio/AudioPipe.h"
#include "audio/VoiceCallMachine.h"
#include "audio/voice_codes.h"
#include "fuzz/pipe_peer.h"
#include "talk_base/base/logging.h"
#include "talk_base/pipe/voice_pipe.h"

namespace {

using OrvaneAudio::VoiceCallMachine;
using OrvaneAudio::VoiceEffect;
using Message = std::pair<std::uint32_t, std::uint32_t>;  // id, value

constexpr std::uint64_t kOwnId = 0x0000000280000001ull;
constexpr std::uint64_t kPeer = 0x1122334455667788ull;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "voice pipe: %s\n", what);
  std::abort();
}

// The messages the reader must pass on, read from the bytes here.
std::vector<Message> ExpectedMessages(const std::uint8_t* data, std::size_t size) {
  std::vector<Message> messages;
  fuzz::ProgramBytes program(data, size);
  for (;;) {
    std::uint32_t id = 0;
    std::uint32_t value = 0;
    if (!program.U32(&id) || !program.U32(&value)) break;
    switch (id) {
      case 1: case 4: case 10: case 12: case 13:
        messages.emplace_back(id, value);
        break;
      case 11:
        messages.emplace_back(id, value);
        return messages;
      default:
        if (!program.Take(value)) return messages;
        break;
    }
  }
  return messages;
}

// A call in its working part with its voice client started, as made or as accepted.
void EnterCall(VoiceCallMachine& machine, bool caller) {
  if (caller) {
    machine.Apply(kPeer);
    machine.PeerCommand(kPeer, OrvaneAudio::kAccept);
  } else {
    machine.PeerCommand(kPeer, OrvaneAudio::kApply);
    machine.Accept(kPeer);
    machine.PeerCommand(kPeer, OrvaneAudio::kCreateDone);
  }
  machine.ClientStarted(machine.call());
  if (!machine.client_started()) Fail("the call did not start its voice client");
}

void CheckEffects(const OrvaneAudio::VoiceEffects& effects, std::uint64_t call) {
  for (const VoiceEffect& effect : effects) {
    switch (effect.kind) {
      case VoiceEffect::Kind::SendCommand:
      case VoiceEffect::Kind::UiEvent:
        if (effect.peer != kPeer) Fail("a command or event about someone else");
        break;
      case VoiceEffect::Kind::PipeStop:
        if (effect.call != call) Fail("a stop for another call");
        break;
      default:
        Fail("a pipe message started, ended or reconnected a voice client");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size - 1 > fuzz::kMaxPipeInput) return 0;
  const bool caller = (data[0] & 1) != 0;
  ++data;
  --size;

  VoiceCallMachine machine;
  EnterCall(machine, caller);
  const std::uint64_t call = machine.call();
  std::vector<Message> heard;
  fuzz::PipePeer peer(data, size);
  {
    OrvaneAudio::AudioPipe pipe(peer.TakeOurEnd(), kOwnId, [&](std::uint32_t id, std::uint32_t value) {
      heard.emplace_back(id, value);
      CheckEffects(machine.PipeMessage(call, id, value), call);
      if (machine.call() != call || machine.peer() != kPeer || machine.state() == OrvaneAudio::kStateNull) {
        Fail("a pipe message changed the call");
      }
    });
    pipe.Run();  // the reader's body, here on this thread: it ends at message 11 or the pipe's end
  }
  if (heard != ExpectedMessages(data, size)) Fail("the reader passed on other messages than the pipe held");
  return 0;
}
