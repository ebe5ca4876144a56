/*
 * Parses each text packet of either command into a piece, builds the chat record from its fields
 * and passes it to the assembler. Only a completed message is signalled.
 */
#include "client/TextChatReceiveTask.h"

#include "client/TextChatSendTask.h"
#include "client/text_piece.h"
#include "talk_base/base/logging.h"

namespace {
constexpr int kHandlerLevel = 4;
}  // namespace

TextChatReceiveTask::TextChatReceiveTask(OimTaskParentInterface* parent, Clock clock)
    : OimTask(parent, kHandlerLevel), assembler_(std::move(clock)) {}

bool TextChatReceiveTask::HandlePacket(Packet* packet) {
  if (packet->command != TextChatSendTask::kTextCommand && packet->command != TextChatSendTask::kTextCommandType20) {
    return false;
  }
  const auto piece = text_piece::ParseBody(packet->body());
  if (!piece) {
    LOG(LS_WARNING) << "chat piece of " << packet->body().size() << " bytes dropped";
    // A short body is consumed rather than passed on, so it reaches no other handler.
    return true;
  }
  lua::OrvaneChatTextMsg record;
  record.kind = 1;
  record.first_id = piece->peer_id;
  record.record_id = -1;
  // The caller's two 32-bit words join into one 64-bit value, high word first.
  record.date = (static_cast<std::uint64_t>(piece->caller_high) << 32) | piece->caller_low;
  record.message_type = static_cast<std::int32_t>(piece->message_type);
  auto done = assembler_.Add(record, piece->word, piece->text);
  if (!done) return true;
  LOG(LS_VERBOSE) << "receive friend " << done->first_id;
  LOG(LS_SENSITIVE) << " message: " << done->text;
  SignalTextMessage(&*done);
  return true;
}
