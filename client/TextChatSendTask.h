// Sends one-to-one chat text cut into pieces, the request for offline messages and
// customer-service chat; reads the server's acknowledgements and incoming
// customer-service chat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/OimTask.h"
#include "client/OrvaneChatTextMsg.h"

class TextChatSendTask : public OimTask {
 public:
  static constexpr std::uint32_t kTextCommand = 2003010;
  static constexpr std::uint32_t kTextCommandType20 = 2003011;
  static constexpr std::uint32_t kTextAckCommand = 2003020;
  static constexpr std::uint32_t kOfflineRequestCommand = 2004010;
  static constexpr std::uint32_t kCustomerChatCommand = 2005020;

  explicit TextChatSendTask(OimTaskParentInterface* parent);

  // Writes the pieces to the link at once while nothing waits before them, else queues
  // them; always false (the system's result). A text the pieces cannot hold (over 16 x
  // 512 bytes), or one that cannot get a message id, is not sent: the whole record goes
  // to SignalSendFailed at once.
  bool SendText(std::uint64_t peer_id, const std::string& text, std::uint32_t caller_low,
                std::uint32_t caller_high, std::uint32_t message_type);
  bool RequestOffline();
  bool SendCustomerText(std::uint64_t peer_id, const std::string& text);

  bool HandlePacket(Packet* packet) override;

  // The pointer is valid during the emission only.
  sigslot::signal1<const lua::OrvaneChatTextMsg*> SignalSendFailed;
  sigslot::signal1<lua::CustomerChat> SignalCustomerChat;

 protected:
  int ProcessStart() override;

 private:
  void ReportFailed(std::uint64_t peer_id, const std::string& text, std::uint32_t caller_low,
                    std::uint32_t caller_high, std::uint32_t message_type);
  // The next message's id (24 bits), or nothing when no random start could be had.
  std::optional<std::uint32_t> NextMessageId();

  // Message ids count up from a random start taken once: distinct for 2^24 texts, and
  // unlikely to meet the ids of an earlier run, without a system call per text.
  std::optional<std::uint32_t> next_message_id_;
};
