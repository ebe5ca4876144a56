/*
 * Encodes and decodes the remote-assistance packets on the transfer link. The two Send methods
 * write a zero-filled fixed-size body holding this user's id, the peer's id and, for a reply, the
 * answer, then queue it. ProcessStart sends queued packets one per step; on failure it reads the
 * peer and code back from the body to raise SignalSendFailed. HandlePacket turns incoming
 * requests, answers and matching notices into signals.
 */
#include "remoteassist/RemoteAssistTask.h"

#include <memory>
#include <optional>
#include <vector>

#include "client/OimClientInterface.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

RemoteAssistTask::RemoteAssistTask(OimTaskParentInterface* parent) : OimRemoteAssistTask(parent, kHandlerLevel) {}

bool RemoteAssistTask::SendAssistApply(std::uint64_t peer_id) {
  std::vector<std::uint8_t> body(kApplyBodySize, 0);  // the padding after the ids stays zero
  packet::PacketWriter writer(body);
  // Body layout: bytes 0-7 hold the sender (this user), bytes 8-15 the peer, and a reply adds the
  // answer at bytes 16-19.
  writer.U64(GetClient()->GetUser());
  writer.U64(peer_id);
  QueuePacket(std::make_unique<Packet>(kApplyCommand, std::move(body)));
  LOG(LS_INFO) << "SendAssistApply peerid=" << peer_id;
  return true;
}

bool RemoteAssistTask::SendAssistReply(std::uint64_t peer_id, std::uint32_t answer) {
  std::vector<std::uint8_t> body(kReplyBodySize, 0);
  packet::PacketWriter writer(body);
  writer.U64(GetClient()->GetUser());
  writer.U64(peer_id);
  writer.U32(answer);
  QueuePacket(std::make_unique<Packet>(kReplyCommand, std::move(body)));
  return true;
}

int RemoteAssistTask::ProcessStart() {
  Packet* packet = NextPacket();
  if (packet == nullptr) return STATE_BLOCKED;
  if (SendPacket(packet) == OimEngine::RETURN_OK) return STATE_START;
  // One lost command must not silence the ones after it: the owner hears of this one,
  // and the task stays to send the next.
  LOG(LS_ERROR) << "remote: send packet failed";
  packet::PacketReader reader(packet->body());
  // Skips the sender id at bytes 0-7; the peer follows, and for a reply the answer comes at bytes
  // 16-19.
  reader.Skip(8);
  const std::uint64_t peer = reader.U64();
  const std::uint32_t code = packet->command == kReplyCommand ? reader.U32() : 0;
  SignalSendFailed(packet->command, peer, code);
  return STATE_START;
}

bool RemoteAssistTask::HandlePacket(Packet* packet) {
  const auto body = packet->body();
  packet::PacketReader reader(body);
  switch (packet->command) {
    case kApplyCommand: {
      // A short body is still claimed (true), so no other handler sees it, but it raises no
      // signal.
      if (body.size() < kApplyBodySize) {
        LOG(LS_WARNING) << "remote: request of " << body.size() << " bytes dropped";
        return true;
      }
      // The first id is the requester's; the receiver id after it is not read.
      const std::uint64_t sender = reader.U64();
      SignalRequest(sender);
      return true;
    }
    case kReplyCommand: {
      if (body.size() < kReplyBodySize) {
        LOG(LS_WARNING) << "remote: answer of " << body.size() << " bytes dropped";
        return true;
      }
      const std::uint64_t sender = reader.U64();
      // Skips the receiver id; the answer code follows at byte 16.
      reader.Skip(8);
      const int code = static_cast<int>(reader.U32());
      SignalReply(sender, code);
      return true;
    }
    case kNoticeCommand: {
      const std::optional<TransferNotice> notice = ParseTransferNotice(body);
      // Too short to say what it is about, or about another task's packet: not ours.
      if (!notice || notice->command != kApplyCommand) return false;
      SignalNotice(*notice);
      return true;
    }
    default:
      return false;
  }
}
