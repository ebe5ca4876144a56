// Asks the transfer server for a customer-service contact (2006010) and waits for the
// answer (2006020). One task per request; its owner sets the time-out.
#pragma once

#include <cstdint>

#include "client/OimTask.h"

class CustomerServiceTask : public OimTask {
 public:
  static constexpr std::uint32_t kRequestCommand = 2006010;
  static constexpr std::uint32_t kAnswerCommand = 2006020;

  // parent: the link's client (OimThread::GetPumpClient).
  explicit CustomerServiceTask(OimTaskParentInterface* parent);

  bool SendRequest();
  bool HandlePacket(Packet* packet) override;

  sigslot::signal0<> SignalFailed;
  sigslot::signal1<std::uint64_t> SignalResult;

 protected:
  int ProcessStart() override;
  int ProcessResponse() override;

 private:
  bool answered_ = false;
  std::uint64_t answered_user_id_ = 0;
};
