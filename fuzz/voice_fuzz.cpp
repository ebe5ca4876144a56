// What the voice server sends the voice client: control records (replies and notices of
// create, join, leave, kick, text...) and datagrams (speech, ping echoes), handed to the
// conference task the way its network thread hands them over once a record is framed.
// The task is a joiner in channel 900 whose sound devices are stand-ins, so a join reply
// starts playback and speech reaches it.
//
// Input: records of one kind byte (even: control record, odd: datagram), a little-endian
// u16 length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sonavel/AsyncNetIO.h"
#include "sonavel/CSonavelTask.h"
#include "sonavel/SettingsBlock.h"
#include "sonavel/VoiceConsole.h"
#include "sonavel/VoiceSeams.h"
#include "sonavel/VoiceSession.h"
#include "sonavel/audio_system_check.h"

namespace {

using namespace sonavel;

struct QuietConsole : VoiceConsole {
  void AppendLine(const std::string&) override {}
};

struct QuietPipe : VoicePipeSink {
  void SendCreateDone() override {}
  void SendConnectDone() override {}
  void SendErrorMsg(int) override {}
};

struct NoCapture : VoiceCapture {
  void Start() override {}
  void Stop() override {}
};

struct CountingPlayback : VoicePlayback {
  void Start() override {}
  void Stop() override {}
  void AddPacket(const std::shared_ptr<TalkerRecord>& talker, const std::uint8_t* payload, std::size_t length,
                 std::uint32_t) override {
    if (!talker || (length > 0 && payload == nullptr)) std::abort();
    for (std::size_t i = 0; i < length; ++i) bytes += payload[i];  // every byte it claims is readable
  }
  void RemovePlayer(const TalkerRecord*) override {}
  unsigned bytes = 0;
};

struct StandInDevices : VoiceDevices {
  std::unique_ptr<VoiceCapture> CreateCapture(AsyncNetIO*) override { return std::make_unique<NoCapture>(); }
  std::unique_ptr<VoicePlayback> CreatePlayback() override { return std::make_unique<CountingPlayback>(); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetAudioDeviceProbeForTesting([] { return false; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VoiceSession session;
  session.mode = kModeJoiner;
  session.own_id = 30001;
  session.channel_id = 900;
  VoiceSettings settings;
  QuietPipe pipe;
  StandInDevices devices;
  QuietConsole console;
  TaskTimings timings;
  timings.start_delay_ms = 0;
  CSonavelTask task(CSonavelTask::Parts{&session, &settings, &pipe, &devices, &console}, timings);
  NetIOHandler& network_road = task;  // what the network thread calls
  for (std::size_t at = 0; at + 3 <= size;) {
    const bool datagram = (data[at] & 1) != 0;
    std::size_t length = data[at + 1] | (static_cast<std::size_t>(data[at + 2]) << 8);
    at += 3;
    if (length > size - at) length = size - at;
    if (datagram) {
      network_road.HandleDatagram(data + at, length);
    } else {
      network_road.HandleControlRecord(data + at, length);
    }
    at += length;
  }
  return 0;
}
