/*
 * Cuts outgoing chat text into pieces under a fresh 24-bit message id and writes each piece at
 * once or queues it. ProcessStart sends queued packets one per step and reports a refused text
 * piece through SignalSendFailed. HandlePacket reads the server's acknowledgement and incoming
 * customer-service chat, whose sender and text it signals.
 */
#include "client/TextChatSendTask.h"

#include <memory>
#include <vector>

#include "client/OimClientInterface.h"
#include "client/text_piece.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

namespace {
constexpr int kHandlerLevel = 4;
}  // namespace

TextChatSendTask::TextChatSendTask(OimTaskParentInterface* parent) : OimTask(parent, kHandlerLevel) {}

bool TextChatSendTask::SendText(std::uint64_t peer_id, const std::string& text, std::uint32_t caller_low,
                                std::uint32_t caller_high, std::uint32_t message_type) {
  std::uint32_t command = 0;
  // Types 1 and 9 share one command and type 20 has its own. Any other type, like an empty text,
  // returns without a failure signal.
  if (message_type == 1 || message_type == 9) {
    command = kTextCommand;
  } else if (message_type == 20) {
    command = kTextCommandType20;
  } else {
    return false;
  }
  if (text.empty()) return false;
  if (text.size() > text_piece::kMaxTextBytes) {
    LOG(LS_WARNING) << "chat text of " << text.size() << " bytes is more than the pieces can carry";
    ReportFailed(peer_id, text, caller_low, caller_high, message_type);
    return false;
  }
  const std::optional<std::uint32_t> message_id = NextMessageId();
  if (!message_id) {
    ReportFailed(peer_id, text, caller_low, caller_high, message_type);
    return false;
  }
  text_piece::TextPiece piece{peer_id, caller_low, caller_high, message_type, 0, {}};
  // Example: a 1100-byte text is cut into three pieces of 512, 512 and 76 bytes, with last index 2
  // and indexes 0 to 2.
  for (auto& cut : text_piece::CutText(text, *message_id)) {
    piece.word = cut.word;
    piece.text = std::move(cut.text);
    LOG(LS_INFO) << "cut message=" << *message_id << " total=" << text_piece::LastIndex(cut.word)
                 << " curno=" << text_piece::PieceIndex(cut.word);
    auto packet = std::make_unique<Packet>(command, text_piece::BuildBody(piece));
    // With nothing queued before it, the piece is written in this turn instead of after
    // a wake-up of its own. A link that refuses it takes the queued road, whose step
    // reports the failure.
    if (queued_count() == 0 && SendPacket(packet.get()) == OimEngine::RETURN_OK) continue;
    // Once one piece is queued, every later piece of the text queues behind it, which keeps the
    // pieces in order on the link.
    QueuePacket(std::move(packet));
  }
  return false;
}

std::optional<std::uint32_t> TextChatSendTask::NextMessageId() {
  if (!next_message_id_) {
    auto start = talk_base::NewRandomId32();
    if (!start.ok()) return std::nullopt;
    next_message_id_ = start.value();
  }
  // The counter may wrap; only its low 24 bits go out, since the piece word has room for no more.
  return (*next_message_id_)++ & 0xFFFFFF;
}

bool TextChatSendTask::RequestOffline() {
  // No body: ProcessStart uses the empty body to tell this request apart from a text piece.
  QueuePacket(std::make_unique<Packet>(kOfflineRequestCommand, nullptr, 0));
  return false;
}

bool TextChatSendTask::SendCustomerText(std::uint64_t peer_id, const std::string& text) {
  // Layout: own user id, peer id, then the text bytes with no terminator.
  std::vector<std::uint8_t> body(16 + text.size(), 0);
  packet::PacketWriter writer(body);
  writer.U64(GetClient()->GetUser());
  writer.U64(peer_id);
  writer.Bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  QueuePacket(std::make_unique<Packet>(kCustomerChatCommand, std::move(body)));
  return false;
}

void TextChatSendTask::ReportFailed(std::uint64_t peer_id, const std::string& text, std::uint32_t caller_low,
                                    std::uint32_t caller_high, std::uint32_t message_type) {
  lua::OrvaneChatTextMsg record;
  record.kind = 1;
  record.first_id = peer_id;
  record.text = text;
  record.date = (static_cast<std::uint64_t>(caller_high) << 32) | caller_low;
  record.message_type = static_cast<std::int32_t>(message_type);
  SignalSendFailed(&record);
}

int TextChatSendTask::ProcessStart() {
  Packet* packet = NextPacket();
  if (packet == nullptr) return STATE_BLOCKED;
  // Success runs the step again for the next queued packet.
  if (SendPacket(packet) == OimEngine::RETURN_OK) return STATE_START;
  // A refused offline request reports nothing, and the step goes on.
  if (packet->body().empty()) return STATE_START;
  const auto piece = text_piece::ParseBody(packet->body());
  if (piece) {
    ReportFailed(piece->peer_id, piece->text, piece->caller_low, piece->caller_high, piece->message_type);
    LOG(LS_ERROR) << "send chat failed to" << piece->peer_id;
    LOG(LS_SENSITIVE) << " message: " << piece->text;
  }
  return STATE_ERROR;
}

bool TextChatSendTask::HandlePacket(Packet* packet) {
  if (packet->command == kTextAckCommand) {
    packet::PacketReader reader(packet->body());
    const std::uint32_t sequence = reader.U32();
    const std::uint32_t result = reader.U32();
    if (result != 0) {
      LOG(LS_VERBOSE) << "Chat messages sent successfully! Message seq:" << sequence;
    } else {
      LOG(LS_VERBOSE) << "Failed to send chat messages! Message seq:" << sequence;
    }
    return true;
  }
  if (packet->command == kCustomerChatCommand) {
    packet::PacketReader reader(packet->body());
    lua::CustomerChat chat;
    chat.peer_id = reader.U64();
    // The reader keeps failing once a read falls short, so one check after both ids covers both
    // reads.
    reader.U64();  // receiver: ourselves
    if (reader.Failed()) {
      LOG(LS_WARNING) << "customer chat of " << packet->body().size() << " bytes dropped";
      return true;
    }
    // Whatever follows the two ids is the text.
    const auto text = reader.Bytes(reader.Remaining());
    chat.text.assign(text.begin(), text.end());
    SignalCustomerChat(chat);
    return true;
  }
  return false;
}
