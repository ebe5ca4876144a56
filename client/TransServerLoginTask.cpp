/*
 * Drives the transfer link's login as a three-state machine. Advance sends the request in the
 * initial state, reads one answer while waiting and does nothing once done. A valid answer reports
 * the clock offset, opens the engine and flushes the requests that tasks queued during login;
 * every failure ends in SignalError.
 */
#include "client/TransServerLoginTask.h"

#include <chrono>
#include <vector>

#include "client/OimEngine.h"
#include "client/OimLoginEngine.h"
#include "client/OimLoginListener.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

TransServerLoginTask::TransServerLoginTask(OimLoginEngine* engine, OimLoginListener* listener)
    : OimLoginTask(engine), listener_(listener) {}

void TransServerLoginTask::Advance() {
  if (login_state_ == kInitial) {
    SendRequest();
    return;
  }
  if (login_state_ != kWaitingForAnswer) return;
  const Packet* answer = TakePacket();
  if (answer != nullptr) ReadAnswer(*answer);
}

void TransServerLoginTask::SendRequest() {
  engine_->RaiseReset();
  // The auth text is the digest of the login text that the shell hands over: the clear
  // password never travels on this link.
  std::vector<std::uint8_t> body(kLoginRequestBodySize, 0);
  // 52 bytes: an 8-byte user id, a 40-byte auth text field and a 4-byte flag, 2 when the login
  // flag is set and 1 otherwise.
  packet::PacketWriter writer(body);
  writer.U64(engine_->GetUser());
  writer.FixedText(engine_->GetAuthText(), kPasswordFieldSize);
  writer.U32(engine_->GetLoginFlag() ? 2 : 1);
  LOG(LS_INFO) << "send transfer server login request...";
  engine_->WritePacket(Packet(kLoginRequestCommand, std::move(body)));
  login_state_ = kWaitingForAnswer;
}

void TransServerLoginTask::ReadAnswer(const Packet& answer) {
  if (answer.command == packet::kErrorAckCommand) {
    const auto ack = packet::ParseErrorAck(answer.body());
    LOG(LS_ERROR) << "login transfer server error: " << (ack ? ack->reason : 0);
    Fail(OimEngine::ERROR_SERVER_REFUSED);
    return;
  }
  if (answer.command != kLoginAnswerCommand && answer.command != kLoginAnswerCommand2) {
    Fail(OimEngine::ERROR_UNEXPECTED_ANSWER);
    return;
  }
  packet::PacketReader reader(answer.body());
  // The body must hold at least 12 bytes, a 4-byte status and an 8-byte server time; one check
  // after both reads covers both.
  const std::uint32_t status = reader.U32();
  const std::uint64_t server_time = reader.U64();
  if (reader.Failed()) {
    LOG(LS_WARNING) << "transfer login answer too short: " << answer.body().size();
    Fail(OimEngine::ERROR_UNEXPECTED_ANSWER);
    return;
  }
  // Only status 1 and 3 are accepted; status 3 also calls OnSelfCustomerService.
  if (status != 1 && status != 3) {
    Fail(OimEngine::ERROR_LOGIN_STATUS);
    return;
  }
  if (status == 3 && listener_ != nullptr) listener_->OnSelfCustomerService();
  using namespace std::chrono;
  const auto now_s = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  // The server's time is its word: any value may come, so the difference wraps instead
  // of overflowing, and a sane clock gives the plain difference.
  const auto offset = static_cast<std::int64_t>(static_cast<std::uint64_t>(now_s) - server_time);
  if (listener_ != nullptr) listener_->OnClockOffset(offset);
  engine_->LoginDone(engine_->GetUser());
  // Queued requests go out only after LoginDone, so they travel on a logged-in link.
  FlushQueuedRequests();
  login_state_ = kDone;
  LOG(LS_INFO) << "login transfer server success!";
}

void TransServerLoginTask::Fail(int error) {
  // The state is set before signalling, so an Advance reached during the signal does nothing.
  login_state_ = kDone;
  engine_->SignalError(error, 0);
}
