#include "file/PeerRoad.h"

#include <map>
#include <span>

#include "file/TFileMsg.h"
#include "file/transfer_records.h"
#include "p2p/SessionManager.h"
#include "p2p/UdpRequest.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/MessageQueue.h"

namespace {

constexpr std::uint32_t kSendJob = 1;

}  // namespace

// One datagram on its way to a peer, on the road's thread: waiting for the peer's
// address, then for the peer's answer. Owned by the road, which deletes it when it is done.
class PendingPeerPacket : public p2p::PeerAddressListener {
 public:
  PendingPeerPacket(PeerRoad* road, std::shared_ptr<TFileMsg> transfer, std::uint64_t peer_id,
                    std::vector<std::uint8_t> datagram)
      : road_(road), transfer_(std::move(transfer)), peer_id_(peer_id), datagram_(std::move(datagram)) {}

  void Start(p2p::SessionManager* sessions) {
    if (const talk_base::SocketAddress* address = sessions->FindClient(peer_id_)) {
      SendTo(sessions, *address);
      return;
    }
    sessions->RequestPeerAddress(peer_id_, this);
  }

  void OnPeerAddressReply(const p2p::_tagOrvanePacket& answer) override {
    p2p::SessionManager* sessions = road_->sessions_;
    const talk_base::SocketAddress address = sessions != nullptr ? sessions->OnPeerAddress(answer) : talk_base::SocketAddress();
    if (address.IsEmpty()) {
      Fallback();
      return;
    }
    SendTo(sessions, address);
  }
  void OnPeerAddressTimeout(p2p::UdpRequest*) override { Fallback(); }
  void OnAnswered(const p2p::_tagOrvanePacket&) { road_->Finished(this); }
  void OnUnanswered(p2p::UdpRequest*) { Fallback(); }

  // The IM engine takes the packet; the peer's address is forgotten so the next offer
  // asks again. Ends with this object deleted.
  void Fallback() {
    if (road_->sessions_ != nullptr) road_->sessions_->RemoveClient(peer_id_);
    const p2p::_tagOrvanePacket head(std::vector<std::uint8_t>(datagram_.begin(), datagram_.begin() + kDatagramHeadSize));
    transfer_->DeliverThroughEngine(head.CommandId(), std::span(datagram_).subspan(kDatagramHeadSize));
    road_->Finished(this);
  }

 private:
  void SendTo(p2p::SessionManager* sessions, const talk_base::SocketAddress& address) {
    transfer_->SetPeerDatagramAddress(address);
    auto* request = new p2p::UdpRequest(p2p::_tagOrvanePacket(datagram_), address);
    request->SignalResponse.Connect(this, &PendingPeerPacket::OnAnswered);
    request->SignalTimeout.Connect(this, &PendingPeerPacket::OnUnanswered);
    sessions->SendRequest(request);
  }

  PeerRoad* road_;  // owns this object
  std::shared_ptr<TFileMsg> transfer_;
  std::uint64_t peer_id_;
  std::vector<std::uint8_t> datagram_;  // at least the 20-byte head: PeerRoad::Send checks
};

namespace {

// A datagram handed to the road's thread. Data that is never handed to the road (a
// stopping queue drops it) sends its packet through the IM engine as it goes.
struct PeerJob : talk_base::MessageData {
  std::shared_ptr<PeerRoad> road;
  std::shared_ptr<TFileMsg> transfer;
  std::uint64_t peer_id = 0;
  std::vector<std::uint8_t> datagram;
  bool taken = false;

  ~PeerJob() override {
    if (taken || transfer == nullptr) return;
    transfer->DeliverThroughEngine(p2p::_tagOrvanePacket(datagram).CommandId(),
                                   std::span(datagram).subspan(kDatagramHeadSize));
  }
};

}  // namespace

PeerRoad::PeerRoad(p2p::SessionManager* sessions, talk_base::MessageQueue* queue)
    : local_ipv4_(sessions != nullptr ? sessions->local_address().IPv4Number() : 0), sessions_(sessions), queue_(queue) {}

PeerRoad::~PeerRoad() = default;

void PeerRoad::Send(std::shared_ptr<TFileMsg> transfer, std::uint64_t peer_id, std::vector<std::uint8_t> datagram) {
  if (datagram.size() < kDatagramHeadSize || transfer == nullptr) return;
  auto job = std::make_unique<PeerJob>();
  job->road = shared_from_this();
  job->transfer = std::move(transfer);
  job->peer_id = peer_id;
  job->datagram = std::move(datagram);
  queue_->Post(this, kSendJob, job.release());
}

void PeerRoad::OnMessage(talk_base::Message* msg) {
  std::unique_ptr<PeerJob> job(static_cast<PeerJob*>(msg->data));
  if (msg->id != kSendJob || job == nullptr) return;
  if (sessions_ == nullptr) return;  // detached: the job's end takes the engine's road
  job->taken = true;
  auto* pending = new PendingPeerPacket(this, std::move(job->transfer), job->peer_id, std::move(job->datagram));
  pending_.emplace(pending, std::unique_ptr<PendingPeerPacket>(pending));
  pending->Start(sessions_);
  // The job, and with it possibly the last hold on this road, goes last.
}

void PeerRoad::Detach() {
  // Each fallback removes its own entry; take them out first so none is missed or
  // deleted twice.
  auto waiting = std::move(pending_);
  pending_.clear();
  sessions_ = nullptr;
  for (auto& [raw, pending] : waiting) {
    PendingPeerPacket* kept = pending.release();
    pending_.emplace(kept, std::unique_ptr<PendingPeerPacket>(kept));
    kept->Fallback();
  }
}

void PeerRoad::Finished(PendingPeerPacket* pending) {
  auto it = pending_.find(pending);
  if (it == pending_.end()) return;
  std::unique_ptr<PendingPeerPacket> done = std::move(it->second);
  pending_.erase(it);
}
