/*
 * Collects text pieces in a map keyed by message id; each entry holds the pieces so far and a bit
 * mask of the ones received. On each multi-piece call, Add first expires stale entries. It returns
 * the joined record once the mask is full.
 */
#include "client/TextAssembler.h"

#include <utility>

#include "client/text_piece.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"

// An empty clock falls back to the link's millisecond clock.
TextAssembler::TextAssembler(Clock clock) : clock_(clock ? std::move(clock) : Clock(&talk_base::ClockMilliseconds)) {}

std::optional<lua::OrvaneChatTextMsg> TextAssembler::Add(const lua::OrvaneChatTextMsg& fields, std::uint32_t word,
                                                         const std::string& text) {
  const std::uint32_t id = text_piece::MessageId(word);
  const std::uint32_t last = text_piece::LastIndex(word);
  const std::uint32_t index = text_piece::PieceIndex(word);
  // A one-piece message never enters the table.
  if (last == 0) {
    lua::OrvaneChatTextMsg record = fields;
    record.text = text;
    return record;
  }
  if (index > last) {
    LOG(LS_WARNING) << "chat piece " << index << " past its last index " << last << " dropped";
    return std::nullopt;
  }
  const std::uint32_t now = clock_();
  ExpireOld(now);
  auto it = table_.find(id);
  if (it == table_.end()) {
    if (table_.size() >= kMaxMessages) {
      auto oldest = table_.begin();
      for (auto i = table_.begin(); i != table_.end(); ++i) {
        // Ages are wrapping differences from now, so the largest age finds the oldest entry even
        // across a clock wrap.
        if (now - i->second.started_ms > now - oldest->second.started_ms) oldest = i;
      }
      table_.erase(oldest);
    }
    it = table_.emplace(id, Assembly{}).first;
    it->second.record = fields;
    it->second.last = last;
    it->second.started_ms = now;
  }
  Assembly& assembly = it->second;
  if (index > assembly.last) return std::nullopt;  // a later piece claiming a different count
  assembly.pieces[index] = text;
  assembly.received |= static_cast<std::uint16_t>(1u << index);
  // Example: last 2 gives (1 << 3) - 1 = 7, bits 0 to 2. A repeated piece replaces its text and
  // leaves the mask unchanged.
  const auto all = static_cast<std::uint16_t>((1u << (assembly.last + 1)) - 1);
  if (assembly.received != all) return std::nullopt;
  lua::OrvaneChatTextMsg done = std::move(assembly.record);
  for (std::uint32_t i = 0; i <= assembly.last; ++i) done.text += assembly.pieces[i];
  table_.erase(it);
  return done;
}

void TextAssembler::ExpireOld(std::uint32_t now) {
  for (auto it = table_.begin(); it != table_.end();) {
    if (now - it->second.started_ms >= kLifetimeMs) {
      LOG(LS_WARNING) << "chat message " << it->first << " given up: pieces missing";
      it = table_.erase(it);
    } else {
      ++it;
    }
  }
}
