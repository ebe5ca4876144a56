/*
 * Drives each request through timed messages on the manager's queue. SendDelayed files the request
 * under its request id and posts a send. Each OnMessage passes the packet bytes to
 * SignalSendPacket and posts the next send after GetNextDelay. CheckResponse ends the request when
 * a matching answer comes. Request and manager point at each other only while the request is
 * filed. Each path that ends a request takes it out of the map, clears its queued messages and
 * nulls manager_ before any signal or delete.
 */
#include "p2p/UdpRequest.h"

#include <algorithm>
#include <vector>

#include "talk_base/base/logging.h"
#include "talk_base/thread/MessageQueue.h"

namespace p2p {

namespace {

constexpr std::uint32_t kSendMessage = 1;

}  // namespace

UdpRequest::UdpRequest(_tagOrvanePacket packet, const talk_base::SocketAddress& address)
    : packet_(std::move(packet)), address_(address) {
  StampPacket(packet_);
}

UdpRequest::~UdpRequest() {
  if (manager_ != nullptr) manager_->Remove(this);
}

int UdpRequest::GetNextDelay() {
  // For count_ 0, 1, 2 and 3 the delay is 100, 200, 400 and 800 ms; 4 or more gives 1600. The
  // ninth call sets timed_out_, so the message it schedules emits the time-out instead of a tenth
  // send.
  const int delay = std::min(1 << std::min(count_, 4), 16) * 100;
  ++count_;
  if (count_ >= kSendCount) timed_out_ = true;
  return delay;
}

void UdpRequest::OnMessage(talk_base::Message*) {
  if (manager_ == nullptr) return;
  if (timed_out_) {
    // Leave the manager first: a slot may destroy it, and it must not delete us twice.
    manager_->Remove(this);
    manager_ = nullptr;
    SignalTimeout(this);
    delete this;
    return;
  }
  UdpRequestManager* manager = manager_;
  last_send_ms_ = manager->queue()->Now();
  const auto wire = packet_.WireBytes();
  // The bytes are copied into a char vector that stays alive for the whole signal.
  const std::vector<char> bytes(wire.begin(), wire.end());
  LOG(LS_VERBOSE) << "request id =" << packet_.CommandId();
  manager->SignalSendPacket(bytes.data(), bytes.size(), this);
  manager->queue()->PostDelayed(GetNextDelay(), this, kSendMessage);
}

UdpRequestManager::UdpRequestManager(talk_base::MessageQueue* queue) : queue_(queue) {}

UdpRequestManager::~UdpRequestManager() {
  auto requests = std::move(requests_);
  requests_.clear();
  for (auto& [id, request] : requests) {
    request->manager_ = nullptr;
    delete request;
  }
}

void UdpRequestManager::SendDelayed(UdpRequest* request, int delay_ms) {
  // A request already filed here keeps its id and only gets another send posted.
  if (request->manager_ != this) {
    std::uint32_t id = request->id();
    while (requests_.count(id) != 0) ++id;  // ends: the map never holds every id
    request->packet_.SetRequestId(id);
    request->manager_ = this;
    requests_[request->id()] = request;
  }
  queue_->PostDelayed(delay_ms, request, kSendMessage);
}

void UdpRequestManager::FailLater(UdpRequest* request) {
  request->timed_out_ = true;
  // A zero delay lets OnMessage find timed_out_ set and emit the time-out on the queue's next
  // turn.
  SendDelayed(request, 0);
}

void UdpRequestManager::Remove(UdpRequest* request) {
  auto it = requests_.find(request->id());
  if (it != requests_.end() && it->second == request) requests_.erase(it);
  // Clearing drops its pending send messages, so no OnMessage reaches a request that is being
  // removed.
  queue_->Clear(request);
}

bool UdpRequestManager::CheckResponse(const char* data, std::size_t length, const talk_base::SocketAddress& from) {
  if (data == nullptr || length < kMinAnswerSize) return false;
  const _tagOrvanePacket answer(std::vector<std::uint8_t>(data, data + length));
  auto it = requests_.find(answer.RequestId());
  if (it == requests_.end()) return false;
  UdpRequest* request = it->second;
  if (request->address() != from) {
    LOG(LS_WARNING) << "answer for request " << answer.RequestId() << " from an address it was not sent to, ignored";
    return false;
  }
  // Out of the map before the signal: a slot may destroy this manager.
  requests_.erase(it);
  queue_->Clear(request);
  request->manager_ = nullptr;
  request->SignalResponse(answer);
  delete request;
  return true;
}

}  // namespace p2p
