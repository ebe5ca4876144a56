// Puts chat text pieces back together by their message id, in any order, for every link
// that carries text in pieces (the transfer link and the group, enterprise and
// discussion services). Bounded: an index past the last index is dropped, a message
// holds at most 16 pieces, messages whose pieces stop coming expire and the table has
// a fixed number of places. Not thread-safe: each owner serialises its calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "client/OrvaneChatTextMsg.h"

class TextAssembler {
 public:
  using Clock = std::function<std::uint32_t()>;  // milliseconds, wrapping
  static constexpr std::uint32_t kLifetimeMs = 5 * 60 * 1000;
  static constexpr std::size_t kMaxMessages = 256;

  explicit TextAssembler(Clock clock = {});

  // Takes one piece with its record fields; returns the whole record once its last
  // missing piece is in (the text of a one-piece message at once), else nullopt.
  std::optional<lua::OrvaneChatTextMsg> Add(const lua::OrvaneChatTextMsg& fields, std::uint32_t word,
                                            const std::string& text);
  std::size_t size() const { return table_.size(); }

 private:
  struct Assembly {
    lua::OrvaneChatTextMsg record;  // fields from the piece that arrived first
    std::uint32_t last = 0;
    std::uint32_t started_ms = 0;
    std::uint16_t received = 0;  // bit i: piece i is in
    std::string pieces[16];
  };
  void ExpireOld(std::uint32_t now);

  Clock clock_;
  std::map<std::uint32_t, Assembly> table_;
};
