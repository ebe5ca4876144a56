/*
 * Runs one voice conference over an AsyncNetIO connection that the task itself handles. Connect
 * parses the address, opens the network once, builds capture and playback, and only then starts
 * the network thread. The pipe thread drives start and stop, which create, join, leave or close
 * the channel. The network thread delivers control records to CtlHandle, which answers replies and
 * notifies, and datagrams to HandleDatagramPacket, which routes speech through talkers_ to
 * playback. The atomic flags and channel ids are shared by both threads.
 */
#include "sonavel/CSonavelTask.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "sonavel/SettingsBlock.h"
#include "sonavel/VoiceConsole.h"
#include "sonavel/VoiceLog.h"
#include "sonavel/VoiceSession.h"
#include "sonavel/audio_system_check.h"

namespace sonavel {
namespace {

// The address is cut to 127 characters, the host to 63 and the port text to 31, counted from just
// after the colon.
constexpr std::size_t kMaxAddressChars = 127;
constexpr std::size_t kMaxHostChars = 63;
constexpr std::size_t kMaxPortChars = 31;
// Size of the stack buffer that one decoded speech payload is written into.
constexpr std::size_t kSpeechPayloadSize = 1024;

// Mode 0 reads as hold mode; every other value reads as free mode.
const char* ModeText(std::uint8_t mode) { return mode == 0 ? "hold mode" : "free mode"; }

}  // namespace

// The network object gets this task as its handler, so its records, datagrams and errors come back
// here. The settings learn the audio system check's result before any connect.
CSonavelTask::CSonavelTask(const Parts& parts, TaskTimings timings) : parts_(parts), timings_(timings) {
  SONAVEL_LOG(kLogError, "come here, CSonavelTask");
  net_ = std::make_unique<AsyncNetIO>(static_cast<NetIOHandler*>(this), parts_.console, parts_.session->own_id, timings_.net);
  parts_.settings->SetAudioSystem(AudioSystemCheck());
}

CSonavelTask::~CSonavelTask() {
  // Stopping the network first means no callback can touch capture or playback while they are
  // being destroyed.
  net_->Stop();  // no record, datagram or error callback after this
  capture_.reset();
  playback_.reset();
  net_.reset();
}

void CSonavelTask::Console(const std::string& line) { parts_.console->AppendLine(line); }

// Lines longer than 1023 characters are cut by vsnprintf, which keeps the buffer terminated.
void CSonavelTask::ConsoleF(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Console(line);
}

int CSonavelTask::Connect(const std::string& given) {
  // An active connection answers 1 without touching anything.
  if (connected_.load()) return 1;
  const std::string address = given.substr(0, kMaxAddressChars);
  const std::size_t colon = address.find(':');
  if (colon == std::string::npos) {
    SONAVEL_LOG(kLogError, "服务器地址格式不正确");
    return 0;
  }
  // The host keeps at most 63 characters before the colon.
  const std::string host = address.substr(0, std::min(colon, kMaxHostChars));
  const std::string port_text = address.substr(colon + 1, kMaxPortChars);
  // strtoul stops at the first non-digit. A port above 65535 is refused below, before the cast to
  // 16 bits.
  const unsigned long port = std::strtoul(port_text.c_str(), nullptr, 10);
  // One object per connection: a lost one is not reopened.
  if (connect_tried_.exchange(true) || port > 0xFFFF || net_->Initialise(host, static_cast<std::uint16_t>(port)) < 0) {
    // After the first attempt, connect_tried_ stays true whether it succeeded or not. Every later
    // call that is not already connected ends here, and the other checks are skipped.
    SONAVEL_LOG(kLogError, "连接服务器失败");
    return 0;
  }
  // Capture is given the network object, so its records go straight to the network.
  capture_ = parts_.devices->CreateCapture(net_.get());
  playback_ = parts_.devices->CreatePlayback();
  capture_enabled_.store(true);
  playback_enabled_.store(true);
  // connected_ is set and the devices exist before Start, so the network thread never sees them
  // missing.
  connected_.store(true);
  net_->Start();
  SONAVEL_LOG(kLogError, "connec succ");
  return 1;
}

// Builds a request note from the own id, the channel and the text. It is queued only when encoding
// returns 0, and otherwise it is dropped without notice.
void CSonavelTask::SendRequest(std::uint8_t type, std::uint32_t channel, const std::string& text) {
  AUDIO_PROTOCOL_NOTE note;
  note.msg_class = kClassRequest;
  note.type = type;
  note.user = parts_.session->own_id;
  note.channel = channel;
  note.SetTextUtf8(text);
  std::uint8_t record[kControlHeadSize + 2 + kNotePayloadSize];
  std::size_t length = 0;
  if (EncodeControlNote(note, record, sizeof record, &length) == 0) net_->QueueSend(record, length);
}

void CSonavelTask::CreateChannel(const std::string& name) {
  SONAVEL_LOG(kLogError, "create: userid = %d", static_cast<int>(parts_.session->own_id));
  // Channel 0 is sent because the server's create reply carries the new channel id.
  SendRequest(kTypeCreate, 0, name);
}

void CSonavelTask::Create() {
  if (!connected_.load()) return;
  // The channel's name is the own id in decimal.
  CreateChannel(std::to_string(static_cast<int>(parts_.session->own_id)));
}

void CSonavelTask::JoinChannel() {
  // Joins the channel id held in the session.
  const std::uint32_t channel = parts_.session->channel_id.load();
  SONAVEL_LOG(kLogError, "Join: userid = %d;  channel_id = %d", static_cast<int>(parts_.session->own_id),
              static_cast<int>(channel));
  SendRequest(kTypeJoin, channel, std::string());
}

void CSonavelTask::LeaveChannel() {
  SendRequest(kTypeLeave, parts_.session->channel_id.load(), std::string());
  // The request is queued first, then local audio stops.
  StopAudio();
}

void CSonavelTask::CloseChannel() {
  SendRequest(kTypeClose, parts_.session->channel_id.load(), std::string());
  StopAudio();
}

int CSonavelTask::SendPing() {
  PingPacket ping;
  ping.user = parts_.session->own_id;
  // The wall-clock time in seconds, cut to 32 bits. The echo brings it back in
  // HandleDatagramPacket.
  ping.time_s = static_cast<std::uint32_t>(std::time(nullptr));
  std::uint8_t datagram[kPingSize];
  std::size_t length = 0;
  // Returns -1 when encoding fails, otherwise whatever SendDatagram returns.
  if (EncodePingPacket(ping, datagram, sizeof datagram, &length) != 0) return -1;
  return net_->SendDatagram(datagram, length);
}

void CSonavelTask::StartAudio() {
  // Each device starts only when it is enabled and has been made, so before a successful Connect
  // this does nothing.
  if (capture_enabled_.load() && capture_) capture_->Start();
  if (playback_enabled_.load() && playback_) playback_->Start();
}

void CSonavelTask::StopAudio() {
  if (capture_) capture_->Stop();
  if (playback_) playback_->Stop();
}

void CSonavelTask::DropTalker(const std::shared_ptr<TalkerRecord>& talker) {
  if (playback_) playback_->RemovePlayer(talker.get());
}

void CSonavelTask::OnPipeStart(const std::string& address) {
  // A failed connect sends error message kind 0 and skips create or join.
  if (Connect(address) == 0) {
    parts_.pipe->SendErrorMsg(0);
    return;
  }
  // This sleeps on the pipe thread, so no further pipe commands are read during the delay.
  if (timings_.start_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timings_.start_delay_ms));
  if (parts_.session->mode == kModeCreator) {
    Create();
  } else if (connected_.load() && parts_.session->own_id != 0) {
    JoinChannel();
  }
}

void CSonavelTask::OnPipeStop() {
  if (parts_.session->mode == kModeCreator) {
    // The channel is closed only if a create reply set channel_id_. A stop that comes earlier just
    // clears created_.
    if (!connected_.load()) return;
    created_.store(false);
    if (channel_id_.load() != 0) {
      CloseChannel();
      channel_id_.store(0);
    }
  } else if (connected_.load() && parts_.session->own_id != 0 && parts_.session->channel_id.load() != 0) {
    LeaveChannel();
    created_.store(false);
  }
}

void CSonavelTask::HandleNetworkError(int code) {
  ConsoleF("asyncio error, retcode = %d\r\n", code);
  // Connect will not try again, because connect_tried_ is already set.
  connected_.store(false);
  parts_.pipe->SendErrorMsg(0);  // the client must learn that the call has lost its server
}

int CSonavelTask::CtlHandle(const std::uint8_t* bytes, std::size_t length) {
  AUDIO_PROTOCOL_NOTE note;
  if (DecodeControlNote(bytes, length, &note) != 0) {
    SONAVEL_LOG(kLogError, "decode fail");
    // A record that cannot be decoded is reported to the pipe as error kind 0 and yields -1.
    parts_.pipe->SendErrorMsg(0);
    Console("SendErrorMsg\n");
    return -1;
  }
  SONAVEL_LOG(kLogError, "CtlHandle:msg class=%d type=%d,status=%d", note.msg_class, note.type, note.status);
  // A single timestamp is taken per record and shared by whichever handler prints it.
  const std::string stamp = ConsoleTimeStamp();
  switch (note.msg_class) {
    case kClassReply:
      HandleReply(note, stamp);
      break;
    case kClassNotify:
      HandleNotify(note, stamp);
      break;
    case kClassRequest:
      // A request of the text type from another user is printed as chat.
      if (note.type == kTypeText) {
        ConsoleF("%s [%d] say: %s\r\n", stamp.c_str(), static_cast<int>(note.user), note.TextUtf8().c_str());
      } else {
        ConsoleF("Unknown notify type: %d\r\n", note.type);
      }
      break;
    default:
      ConsoleF("invalid msgclass:%d\r\n", note.msg_class);
      break;
  }
  return 0;
}

void CSonavelTask::HandleReply(const AUDIO_PROTOCOL_NOTE& note, const std::string& stamp) {
  switch (note.type) {
    case kTypeCreate:
      // Only kCreateOk counts. Any other status is printed, and no state changes.
      if (note.status != kStatusCreateOk) {
        ConsoleF("%s create channel fail:%d\r\n", stamp.c_str(), note.status);
        return;
      }
      ConsoleF("%s create channel succ, channel id = %d\r\n", stamp.c_str(), static_cast<int>(note.channel));
      created_.store(true);
      // channel_id_ marks the channel as created by this task, which is what OnPipeStop checks.
      // The session copy is what leave and join use.
      channel_id_.store(note.channel);
      parts_.session->channel_id.store(note.channel);
      parts_.settings->set_speaking_id(parts_.session->own_id);
      // Ids are stored before audio starts, and the pipe hears of creation before the first ping
      // is sent.
      StartAudio();
      parts_.pipe->SendCreateDone();
      SendPing();
      return;
    case kTypeMode:
      ConsoleF("%s mode set succ, current mode:%s\r\n", stamp.c_str(), ModeText(note.mode));
      return;
    case kTypeResetMic:
      ConsoleF("%s reset mic succ\r\n", stamp.c_str());
      return;
    case kTypeJoin:
      if (note.status == kStatusJoinOk) {
        std::string block;
        // Each member listed in the reply becomes a talker, so its speech datagrams find a player.
        // The console lines are gathered and appended as one block.
        for (std::uint32_t i = 0; i < note.count; ++i) {
          char line[64];
          std::snprintf(line, sizeof line, "adddddddddddddd: %d -> %d\r\n", static_cast<int>(i),
                        static_cast<int>(note.Id(i)));
          block += line;
          talkers_.Add(note.Id(i));
        }
        if (!block.empty()) Console(block);
        parts_.settings->set_speaking_id(parts_.session->own_id);
        StartAudio();
        SendPing();
      } else if (note.status == kStatusChannelFull) {
        ConsoleF("channel[%d] reach max\r\n", static_cast<int>(note.channel));
      } else {
        ConsoleF("unprocess status[%d]\r\n", note.status);
      }
      return;
    case kTypeGetMic:
      ConsoleF("%s get mic succ\r\n", stamp.c_str());
      return;
    case kTypePutMic:
      ConsoleF("%s put mic succ\r\n", stamp.c_str());
      return;
    default:
      ConsoleF("unknown msgtype[%d]\r\n", note.type);
      // An unknown reply type also sends error kind 0 to the pipe.
      parts_.pipe->SendErrorMsg(0);
      return;
  }
}

void CSonavelTask::HandleNotify(const AUDIO_PROTOCOL_NOTE& note, const std::string& stamp) {
  const int user = static_cast<int>(note.user);
  const int channel = static_cast<int>(note.channel);
  switch (note.type) {
    case kTypeClose:
      ConsoleF("%s channel[%d] closed by [%d]\r\n", stamp.c_str(), channel, user);
      SONAVEL_LOG(kLogError, "creater finish--channel[%d] closed by [%d]", channel, user);
      // A closed channel stops audio, removes every talker's player and sends kind 1, which the
      // pipe writes as its leave message.
      StopAudio();
      for (const std::shared_ptr<TalkerRecord>& talker : talkers_.TakeAll()) DropTalker(talker);
      parts_.pipe->SendErrorMsg(1);
      return;
    case kTypeJoin:
      // A join notify with any status other than OK falls through to the unknown-type line at the
      // end.
      if (note.status != kStatusJoinOk) break;
      ConsoleF("%s user [%d] 1111111111111 join channel [%d]\r\n", stamp.c_str(), user, channel);
      SONAVEL_LOG(kLogError, "AUDIO_PIPE_CONNECT_DONE 3 16 3 ");
      talkers_.Add(note.user);
      parts_.pipe->SendConnectDone();
      return;
    case kTypeLeave: {
      ConsoleF("user [%d] leave channel [%d]\r\n", user, channel);
      SONAVEL_LOG(kLogError, "player leave--user [%d] leave channel [%d]", user, channel);
      // The leave message goes to the pipe only when the leaving user was a known talker.
      std::shared_ptr<TalkerRecord> talker = talkers_.Remove(note.user);
      if (talker) {
        DropTalker(talker);
        parts_.pipe->SendErrorMsg(1);
      }
      return;
    }
    case kTypeMode:
      ConsoleF("%s [%d] channel[%d] mode set succ, current mode:%s\r\n", stamp.c_str(), user, channel,
               ModeText(note.mode));
      return;
    case kTypeResetMic:
      ConsoleF("%s [%d] reset mic\r\n", stamp.c_str(), user);
      return;
    case kTypeAdmin:
      ConsoleF("%s [%d] set as admin by [%d]\r\n", stamp.c_str(), static_cast<int>(note.target), user);
      return;
    case kTypeKick:
      ConsoleF("%s [%d] kick off by [%d]\r\n", stamp.c_str(), static_cast<int>(note.target), user);
      return;
    case kTypeGetMic:
      ConsoleF("%s user [%d] get mic\r\n", stamp.c_str(), user);
      return;
    case kTypePutMic:
      ConsoleF("%s user [%d] put mic\r\n", stamp.c_str(), user);
      return;
    default:
      break;
  }
  ConsoleF("Unknown msgtype:%d\r\n", note.type);
}

int CSonavelTask::HandleDatagramPacket(const std::uint8_t* bytes, std::size_t length) {
  // The datagram type is byte 2. Datagrams of 2 bytes or fewer get type -1 and end as invalid.
  const int type = length > 2 ? bytes[2] : -1;
  if (type == kDatagramPing) {
    PingPacket echo;
    if (DecodePingPacket(bytes, length, &echo) != 0) {
      Console("decode ping echo fail\r\n");
      return -1;
    }
    ConsoleF("ping echo id[%d] tm[%d]\r\n", static_cast<int>(echo.user), static_cast<int>(echo.time_s));
    return 0;
  }
  if (type == kDatagramSpeech) {
    std::uint8_t payload[kSpeechPayloadSize];
    SpeechPacket speech;
    const int result = DecodeSpeechPacket(bytes, length, &speech, payload, sizeof payload);
    if (result < 0) {
      ConsoleF("decode speech fail:%d recvlen[%d]\r\n", result, static_cast<int>(length));
      return -1;
    }
    std::shared_ptr<TalkerRecord> talker = talkers_.Find(speech.user);
    // Speech from a user with no talker is dropped but still counts as handled and yields 0.
    if (!talker) {
      ConsoleF("user [%d] speech, player no found\r\n", static_cast<int>(speech.user));
      return 0;
    }
    // Playback gets the talker with the payload and its sequence number. Without playback the
    // packet is discarded.
    if (playback_) playback_->AddPacket(talker, payload, speech.payload_length, speech.sequence);
    return 0;
  }
  ConsoleF("invalid type[%d]\r\n", type);
  return -1;
}

}  // namespace sonavel
