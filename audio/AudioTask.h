// The transfer link's task for voice commands: sends ours to a peer in packet 2008000
// and hands on the peer's commands and the server's notices about commands it could not
// deliver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/OimBridgeTasks.h"
#include "client/transfer_notice.h"

using TRANSFER_NOTICE_ACK = TransferNotice;  // the voice side's name for it

// Created, fed and destroyed on the transfer-link thread; its signals are emitted there
// and use the locked policy, since their receiver lives on other threads.
class AudioTask : public OimAudioTask {
 public:
  static constexpr std::uint32_t kVoiceCommand = 2008000;
  static constexpr std::size_t kVoiceCommandBodySize = 20;  // u64 sender, u64 receiver, u32 code
  static constexpr std::uint32_t kTransferNotice = kTransferNoticeCommand;
  static constexpr std::size_t kTransferNoticeSize = kTransferNoticeBodySize;
  static constexpr std::uint32_t kReceiverOffline = kNoticeReceiverOffline;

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
