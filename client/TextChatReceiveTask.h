// Receives one-to-one chat text: pieces of one message are put together by their
// message id, in any order, and the whole text is handed on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "client/OimTask.h"
#include "client/OrvaneChatTextMsg.h"

class TextChatReceiveTask : public OimTask {
 public:
  using Clock = std::function<std::uint32_t()>;  // milliseconds, wrapping
  // A message whose pieces stop coming is given up after this long, and the table
  // holds at most this many messages: a peer cannot make it grow without limit.
  static constexpr std::uint32_t kAssemblyLifetimeMs = 5 * 60 * 1000;
  static constexpr std::size_t kMaxAssemblies = 256;

  explicit TextChatReceiveTask(OimTaskParentInterface* parent, Clock clock = {});

  bool HandlePacket(Packet* packet) override;
  std::size_t assembling_count() const { return table_.size(); }

  // The pointer is valid during the emission only.
  sigslot::signal1<const lua::OrvaneChatTextMsg*> SignalTextMessage;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }

 private:
  struct Assembly {
    lua::OrvaneChatTextMsg record;  // fields from the piece that arrived first
    std::uint32_t last = 0;
    std::uint32_t started_ms = 0;
    std::uint16_t received = 0;     // bit i: piece i is in
    std::string pieces[16];
  };
  void ExpireOld(std::uint32_t now);

  Clock clock_;
  std::map<std::uint32_t, Assembly> table_;
};
