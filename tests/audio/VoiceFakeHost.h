// A voice controller's host for tests: its UI events recorded and waited for, its voice
// commands recorded and, through a hub, delivered to another controller as the transfer
// link and server would.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "audio/VoiceHost.h"
#include "tests/support/Recorder.h"

namespace voice_test {

struct UiNote {
  std::uint32_t event;
  std::uint64_t peer;
  std::uint32_t code;
  bool operator==(const UiNote&) const = default;
};

struct SentCommand {
  std::uint64_t peer;
  std::uint32_t code;
  bool operator==(const SentCommand&) const = default;
};

class FakeVoiceHost : public OrvaneAudio::VoiceHost {
 public:
  explicit FakeVoiceHost(std::uint64_t own) : own_(own) {}

  // Where this side's commands go (called on the sending thread); none: only recorded.
  std::function<void(std::uint64_t from, std::uint64_t to, std::uint32_t code)> deliver;
  std::string voice_server = "127.0.0.1:1";
  int link_state = 3;
  bool post_succeeds = true;
  std::set<std::uint64_t> blocked;

  std::uint64_t OwnUserId() override { return own_; }
  bool IsBlocked(std::uint64_t peer) override { return blocked.count(peer) != 0; }
  void SendUiEvent(std::uint32_t event_id, const void* payload, std::uint32_t length) override;
  int TransferLinkState() override { return link_state; }
  bool PostVoiceCommand(std::uint64_t peer, std::uint32_t code) override;
  std::string VoiceServerAddress() override { return voice_server; }
  bool PeerWindowExists(std::uint64_t) override { return false; }

  bool WaitForUi(const UiNote& note, std::chrono::milliseconds deadline = std::chrono::seconds(20));
  std::vector<UiNote> ui();
  std::vector<SentCommand> sent();

 private:
  const std::uint64_t own_;
  test_support::RecordList<UiNote> ui_;
  test_support::RecordList<SentCommand> sent_;
};

}  // namespace voice_test
