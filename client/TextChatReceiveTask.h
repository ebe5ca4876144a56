// Receives one-to-one chat text: pieces of one message are put together by their
// message id, in any order, and the whole text is handed on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/OimTask.h"
#include "client/TextAssembler.h"
#include "client/OrvaneChatTextMsg.h"

class TextChatReceiveTask : public OimTask {
 public:
  using Clock = std::function<std::uint32_t()>;  // milliseconds, wrapping
  // A message whose pieces stop coming is given up after this long, and the table
  // holds at most this many messages: a peer cannot make it grow without limit.
  static constexpr std::uint32_t kAssemblyLifetimeMs = TextAssembler::kLifetimeMs;
  static constexpr std::size_t kMaxAssemblies = TextAssembler::kMaxMessages;

  explicit TextChatReceiveTask(OimTaskParentInterface* parent, Clock clock = {});

  bool HandlePacket(Packet* packet) override;
  std::size_t assembling_count() const { return assembler_.size(); }

  // The pointer is valid during the emission only.
  sigslot::signal1<const lua::OrvaneChatTextMsg*> SignalTextMessage;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }

 private:
  TextAssembler assembler_;
};
