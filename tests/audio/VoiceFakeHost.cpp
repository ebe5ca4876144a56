#include "tests/audio/VoiceFakeHost.h"

#include <algorithm>

#include "talk_base/wire/PacketReader.h"

namespace voice_test {

void FakeVoiceHost::SendUiEvent(std::uint32_t event_id, const void* payload, std::uint32_t length) {
  packet::PacketReader reader({static_cast<const std::uint8_t*>(payload), length});
  reader.U64();
  const std::uint64_t peer = reader.U64();
  const std::uint32_t code = reader.U32();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ui_.push_back({event_id, peer, code});
  }
  changed_.notify_all();
}

bool FakeVoiceHost::PostVoiceCommand(std::uint64_t peer, std::uint32_t code) {
  if (!post_succeeds) return false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    sent_.push_back({peer, code});
  }
  if (deliver) deliver(own_, peer, code);
  return true;
}

bool FakeVoiceHost::WaitForUi(const UiNote& note, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, deadline, [&] { return std::find(ui_.begin(), ui_.end(), note) != ui_.end(); });
}

std::vector<UiNote> FakeVoiceHost::ui() {
  std::lock_guard<std::mutex> guard(mutex_);
  return ui_;
}

std::vector<SentCommand> FakeVoiceHost::sent() {
  std::lock_guard<std::mutex> guard(mutex_);
  return sent_;
}

}  // namespace voice_test
