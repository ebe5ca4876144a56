/*
 * Asks the server for a customer-service contact and reports the user id it answers with.
 * SendRequest queues a packet carrying the logged-in user's id. ProcessStart sends it, or blocks
 * until one is queued, then waits in the response state. HandlePacket takes only the answer
 * command, stores the id and wakes the task. ProcessResponse then emits SignalResult and finishes.
 * A failed send emits SignalFailed instead.
 */
#include "client/CustomerServiceTask.h"

#include <memory>
#include <vector>

#include "client/OimClientInterface.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

namespace {
constexpr int kHandlerLevel = 4;
}  // namespace

CustomerServiceTask::CustomerServiceTask(OimTaskParentInterface* parent) : OimTask(parent, kHandlerLevel) {}

bool CustomerServiceTask::SendRequest() {
  std::vector<std::uint8_t> body(8, 0);
  packet::PacketWriter(body).U64(GetClient()->GetUser());
  QueuePacket(std::make_unique<Packet>(kRequestCommand, std::move(body)));
  return false;
}

int CustomerServiceTask::ProcessStart() {
  Packet* packet = NextPacket();
  if (packet == nullptr) return STATE_BLOCKED;
  if (SendPacket(packet) != OimEngine::RETURN_OK) {
    SignalFailed();
    return STATE_ERROR;
  }
  return STATE_RESPONSE;
}

bool CustomerServiceTask::HandlePacket(Packet* packet) {
  if (packet->command != kAnswerCommand) return false;
  packet::PacketReader reader(packet->body());
  const std::uint64_t user_id = reader.U64();
  // A body too short for the id is dropped but still claimed as handled, so the task keeps waiting
  // for a good answer.
  if (reader.Failed()) {
    LOG(LS_WARNING) << "customer-service answer of " << packet->body().size() << " bytes dropped";
    return true;
  }
  answered_user_id_ = user_id;
  answered_ = true;
  Wake();
  return true;
}

int CustomerServiceTask::ProcessResponse() {
  if (!answered_) return STATE_BLOCKED;
  SignalResult(answered_user_id_);
  return STATE_DONE;
}
