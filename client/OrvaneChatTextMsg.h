// The chat text record every link hands to the chat objects, and the customer-service
// chat line. Defined once here, below the chat objects, so the transfer link and the
// services can fill it without reaching upward.
#pragma once

#include <cstdint>
#include <string>

namespace lua {

struct OrvaneChatTextMsg {
  std::int32_t kind = 0;          // 1 one-to-one, 2 group, 3 enterprise, 7 discussion, 21
  std::uint64_t first_id = 0;     // one-to-one: the peer; else the conversation
  std::uint64_t second_id = 0;    // group and discussion: the sender
  std::uint64_t third_id = 0;     // enterprise: the sender
  std::int32_t record_id = 0;     // -1 on receipt; the store's id once saved
  std::string text;               // UTF-8
  std::uint64_t date = 0;         // on the wire: two u32 caller words, low first
  std::int32_t message_type = 0;  // one-to-one: 1 ordinary, 9 automatic reply, 20 sent as 2003011
};

struct CustomerChat {
  std::uint64_t peer_id = 0;
  std::string text;
};

}  // namespace lua
