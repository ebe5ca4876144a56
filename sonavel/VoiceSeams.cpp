/*
 * Supplies null capture and playback devices whose methods do nothing, so a call set up through
 * NullVoiceDevices runs with no sound; CreateCapture ignores the network object it is given.
 */
#include "sonavel/VoiceSeams.h"

namespace sonavel {
namespace {

class NullCapture : public VoiceCapture {
 public:
  void Start() override {}
  void Stop() override {}
};

class NullPlayback : public VoicePlayback {
 public:
  void Start() override {}
  void Stop() override {}
  void AddPacket(const std::shared_ptr<TalkerRecord>&, const std::uint8_t*, std::size_t, std::uint32_t) override {}
  void RemovePlayer(const TalkerRecord*) override {}
};

}  // namespace

std::unique_ptr<VoiceCapture> NullVoiceDevices::CreateCapture(AsyncNetIO*) { return std::make_unique<NullCapture>(); }

std::unique_ptr<VoicePlayback> NullVoiceDevices::CreatePlayback() { return std::make_unique<NullPlayback>(); }

}  // namespace sonavel
