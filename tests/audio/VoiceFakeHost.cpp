/*
 * Implements the fake voice host's recording. Each UI event payload is parsed into a note that
 * tests can wait for. Each posted command is recorded and, when a deliver hook is set, handed on
 * to it.
 */
#include "tests/audio/VoiceFakeHost.h"

#include <algorithm>

#include "talk_base/wire/PacketReader.h"

namespace voice_test {

void FakeVoiceHost::SendUiEvent(std::uint32_t event_id, const void* payload, std::uint32_t length) {
  packet::PacketReader reader({static_cast<const std::uint8_t*>(payload), length});
  // The payload's first u64 is skipped. The note keeps only the event id, the second u64 as the
  // peer and the u32 after it as the code, so a payload shorter than 20 bytes depends on what
  // PacketReader does when input runs out.
  reader.U64();
  const std::uint64_t peer = reader.U64();
  const std::uint32_t code = reader.U32();
  ui_.Add({event_id, peer, code});
}

bool FakeVoiceHost::PostVoiceCommand(std::uint64_t peer, std::uint32_t code) {
  // With post_succeeds false the command is neither recorded nor delivered, which lets a test
  // model a post that fails.
  if (!post_succeeds) return false;
  sent_.Add({peer, code});
  // The hook is called synchronously on the posting thread, with this host's own id as the sender.
  if (deliver) deliver(own_, peer, code);
  return true;
}

bool FakeVoiceHost::WaitForUi(const UiNote& note, std::chrono::milliseconds deadline) {
  return ui_.WaitForItem([&](const UiNote& seen) { return seen == note; }, deadline);
}

std::vector<UiNote> FakeVoiceHost::ui() { return ui_.Items(); }

std::vector<SentCommand> FakeVoiceHost::sent() { return sent_.Items(); }

}  // namespace voice_test
