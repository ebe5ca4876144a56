/*
 * Packs and unpacks the voice command packet. SendCommand writes a 20-byte body (own id, peer id,
 * code) and queues it. ProcessStart sends the queued packets one at a time and reports a failed
 * send through SignalSendFailed. HandlePacket turns incoming voice commands, and transfer notices
 * about voice commands, into signals. A packet that is not the task's own is declined with false
 * so another task can take it.
 */
#include "audio/AudioTask.h"

#include <memory>
#include <optional>
#include <vector>

#include "client/OimClientInterface.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

namespace {
constexpr int kHandlerLevel = 4;
}  // namespace

AudioTask::AudioTask(OimTaskParentInterface* parent) : OimAudioTask(parent, kHandlerLevel) {}

bool AudioTask::SendCommand(std::uint64_t peer_id, std::uint32_t value) {
  const std::uint64_t own = GetClient()->GetUser();
  LOG(LS_ERROR) << "voice: " << own << "transfer cmd=" << value;
  // The body is sized up front so the three writes (8 + 8 + 4 bytes) fill it exactly.
  std::vector<std::uint8_t> body(kVoiceCommandBodySize);
  packet::PacketWriter writer(body);
  writer.U64(own);
  writer.U64(peer_id);
  writer.U32(value);
  QueuePacket(std::make_unique<Packet>(kVoiceCommand, std::move(body)));
  return true;
}

int AudioTask::ProcessStart() {
  Packet* packet = NextPacket();
  // With nothing queued the task blocks. After each send attempt it stays in STATE_START, so the
  // next queued packet is tried.
  if (packet == nullptr) return STATE_BLOCKED;
  if (SendPacket(packet) == OimEngine::RETURN_OK) return STATE_START;
  LOG(LS_ERROR) << "voice: send packet failed";
  // On a failed send, the peer and code are read back from the packet's own body, past the
  // sender's 8 bytes.
  packet::PacketReader reader(packet->body());
  reader.Skip(8);
  const std::uint64_t peer = reader.U64();
  const std::uint32_t code = reader.U32();
  SignalSendFailed(peer, code);
  return STATE_START;  // the next command may well go
}

bool AudioTask::HandlePacket(Packet* packet) {
  packet::PacketReader reader(packet->body());
  if (packet->command == kVoiceCommand) {
    // A short body is consumed with true rather than read past its end or offered to other tasks.
    if (packet->body().size() < kVoiceCommandBodySize) {
      LOG(LS_WARNING) << "voice: command of " << packet->body().size() << " bytes dropped";
      return true;
    }
    const unsigned long long sender = reader.U64();
    reader.Skip(8);  // the receiver: ourselves, as the server routed it
    const int code = static_cast<int>(reader.U32());
    SignalPeerCommand(sender, code);
    return true;
  }
  if (packet->command == kTransferNotice) {
    // The subject is checked before the full parse, so notices about other commands fall through
    // with false.
    if (TransferNoticeSubject(packet->body()) != kVoiceCommand) return false;  // another task's notice
    std::optional<TRANSFER_NOTICE_ACK> notice = ParseTransferNotice(packet->body());
    if (!notice) {
      LOG(LS_WARNING) << "voice: notice of " << packet->body().size() << " bytes dropped";
      return true;
    }
    SignalNotice(&*notice);
    return true;
  }
  return false;
}
