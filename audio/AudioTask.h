// The transfer link's task for voice commands: sends ours to a peer in packet 2008000
// and hands on the peer's commands and the server's notices about commands it could not
// deliver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/OimBridgeTasks.h"

// The server's notice 2010010 about a packet it could not deliver.
struct TRANSFER_NOTICE_ACK {
  std::uint32_t command = 0;      // the packet the notice is about
  std::uint32_t notice_type = 0;  // 2: the receiver is offline or cannot be reached
  std::uint64_t receiver = 0;
};

// Created, fed and destroyed on the transfer-link thread; its signals are emitted there
// and use the locked policy, since their receiver lives on other threads.
class AudioTask : public OimAudioTask {
 public:
  static constexpr std::uint32_t kVoiceCommand = 2008000;
  static constexpr std::size_t kVoiceCommandBodySize = 20;  // u64 sender, u64 receiver, u32 code
  static constexpr std::uint32_t kTransferNotice = 2010010;
  static constexpr std::size_t kTransferNoticeSize = 16;
  static constexpr std::uint32_t kReceiverOffline = 2;

  explicit AudioTask(OimTaskParentInterface* parent);

  // Queues the command for the peer; true. A command the link then fails to send is
  // reported by SignalSendFailed, and the task goes on with the next one.
  bool SendCommand(std::uint64_t peer_id, std::uint32_t value) override;
  bool HandlePacket(Packet* packet) override;

  sigslot::signal2<const unsigned long long&, const int&, sigslot::multi_threaded_local> SignalPeerCommand;
  sigslot::signal1<TRANSFER_NOTICE_ACK*, sigslot::multi_threaded_local> SignalNotice;
  sigslot::signal2<std::uint64_t, std::uint32_t, sigslot::multi_threaded_local> SignalSendFailed;  // peer, code

 protected:
  int ProcessStart() override;
};
