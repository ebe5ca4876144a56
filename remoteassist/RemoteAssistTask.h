// The transfer link's task for remote assistance: sends this side's request (2007010)
// and answers (2007020) to a peer through the transfer server, and hands the peer's
// requests and answers, and the server's notice that a request found nobody (2010010),
// to its owner by signals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/OimBridgeTasks.h"
#include "client/transfer_notice.h"
#include "talk_base/base/sigslot.h"

// Created, stepped and destroyed on the transfer-link thread; its signals are emitted
// there (their slots' owner may live on, or go, on another thread). A send that fails is reported and the task goes on with the next one.
class RemoteAssistTask : public OimRemoteAssistTask {
 public:
  static constexpr std::uint32_t kApplyCommand = 2007010;
  static constexpr std::uint32_t kReplyCommand = 2007020;
  static constexpr std::uint32_t kNoticeCommand = kTransferNoticeCommand;
  static constexpr std::size_t kApplyBodySize = 72;
  static constexpr std::size_t kReplyBodySize = 76;
  static constexpr std::size_t kNoticeBodySize = kTransferNoticeBodySize;
  static constexpr int kHandlerLevel = 4;

  explicit RemoteAssistTask(OimTaskParentInterface* parent);

  bool SendAssistApply(std::uint64_t peer_id) override;
  bool SendAssistReply(std::uint64_t peer_id, std::uint32_t answer) override;
  bool HandlePacket(Packet* packet) override;

  sigslot::signal1<const std::uint64_t&, sigslot::multi_threaded_local> SignalRequest;           // the requester
  sigslot::signal2<const std::uint64_t&, const int&, sigslot::multi_threaded_local> SignalReply;  // the answering user, the code
  sigslot::signal1<const TransferNotice&, sigslot::multi_threaded_local> SignalNotice;
  // A request or answer that did not go out: (command, peer, code; 0 for a request).
  sigslot::signal3<std::uint32_t, std::uint64_t, std::uint32_t, sigslot::multi_threaded_local> SignalSendFailed;

 protected:
  int ProcessStart() override;
};
