#include "client/TextChatReceiveTask.h"

#include "client/TextChatSendTask.h"
#include "client/text_piece.h"
#include "talk_base/clock.h"
#include "talk_base/logging.h"

namespace {
constexpr int kHandlerLevel = 4;
}  // namespace

TextChatReceiveTask::TextChatReceiveTask(OimTaskParentInterface* parent, Clock clock)
    : OimTask(parent, kHandlerLevel), clock_(clock ? std::move(clock) : Clock(&talk_base::ClockMilliseconds)) {}

bool TextChatReceiveTask::HandlePacket(Packet* packet) {
  if (packet->command != TextChatSendTask::kTextCommand && packet->command != TextChatSendTask::kTextCommandType20) {
    return false;
  }
  const auto piece = text_piece::ParseBody(packet->body());
  if (!piece) {
    LOG(LS_WARNING) << "chat piece of " << packet->body().size() << " bytes dropped";
    return true;
  }
  lua::OrvaneChatTextMsg record;
  record.kind = 1;
  record.first_id = piece->peer_id;
  record.record_id = -1;
  record.date = (static_cast<std::uint64_t>(piece->caller_high) << 32) | piece->caller_low;
  record.message_type = static_cast<std::int32_t>(piece->message_type);
  const std::uint32_t id = text_piece::MessageId(piece->word);
  const std::uint32_t last = text_piece::LastIndex(piece->word);
  const std::uint32_t index = text_piece::PieceIndex(piece->word);
  if (last == 0) {
    record.text = piece->text;
    SignalTextMessage(&record);
    return true;
  }
  if (index > last) {
    LOG(LS_WARNING) << "chat piece " << index << " past its last index " << last << " dropped";
    return true;
  }
  const std::uint32_t now = clock_();
  ExpireOld(now);
  auto it = table_.find(id);
  if (it == table_.end()) {
    if (table_.size() >= kMaxAssemblies) {
      auto oldest = table_.begin();
      for (auto i = table_.begin(); i != table_.end(); ++i) {
        if (now - i->second.started_ms > now - oldest->second.started_ms) oldest = i;
      }
      table_.erase(oldest);
    }
    it = table_.emplace(id, Assembly{}).first;
    it->second.record = record;
    it->second.last = last;
    it->second.started_ms = now;
  }
  Assembly& assembly = it->second;
  if (index > assembly.last) return true;  // a later piece claiming a different count
  assembly.pieces[index] = piece->text;
  assembly.received |= static_cast<std::uint16_t>(1u << index);
  const auto all = static_cast<std::uint16_t>((1u << (assembly.last + 1)) - 1);
  if (assembly.received != all) return true;
  for (std::uint32_t i = 0; i <= assembly.last; ++i) assembly.record.text += assembly.pieces[i];
  LOG(LS_VERBOSE) << "receive friend " << assembly.record.first_id;
  LOG(LS_SENSITIVE) << " message: " << assembly.record.text;
  const lua::OrvaneChatTextMsg done = std::move(assembly.record);
  table_.erase(it);
  SignalTextMessage(&done);
  return true;
}

void TextChatReceiveTask::ExpireOld(std::uint32_t now) {
  for (auto it = table_.begin(); it != table_.end();) {
    if (now - it->second.started_ms >= kAssemblyLifetimeMs) {
      LOG(LS_WARNING) << "chat message " << it->first << " given up: pieces missing";
      it = table_.erase(it);
    } else {
      ++it;
    }
  }
}
