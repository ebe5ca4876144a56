#include "file/PeerSessions.h"

#include "file/PeerDatagramReceiver.h"
#include "file/PeerRoad.h"
#include "p2p/SessionManager.h"
#include "platform/network_interfaces.h"
#include "talk_base/base/logging.h"

namespace {

constexpr std::uint32_t kMake = 1;
constexpr std::uint32_t kEnd = 2;
constexpr std::uint32_t kAskRegistered = 3;

// Hands the receiver's signals to the sinks.
struct SinkSlots : sigslot::has_slots<> {
  PeerSessions::OfferSink offers;
  PeerSessions::NoteSink notes;
  void OnOffer(const FILE_SEND_FILE_REQ& offer, const talk_base::SocketAddress& from) { offers(offer, from); }
  void OnNote(const TransferNote& note, const talk_base::SocketAddress& from) { notes(note, from); }
};

}  // namespace

PeerSessions::PeerSessions(talk_base::SocketAddress rendezvous, std::uint32_t local_ipv4, AddressLookup first_local_ipv4,
                           OfferSink offers, NoteSink notes)
    : rendezvous_(std::move(rendezvous)),
      local_ipv4_(local_ipv4),
      first_local_ipv4_(std::move(first_local_ipv4)),
      offers_(std::move(offers)),
      notes_(std::move(notes)) {
  thread_.SetName("file sessions", this);
}

PeerSessions::~PeerSessions() {
  Stop();
  thread_.Stop();
}

void PeerSessions::StartFor(std::uint64_t user_id) {
  {
    std::scoped_lock guard(mutex_);
    wanted_ = user_id;
  }
  thread_.Send(this, kMake);
}

// A thread that never started made no session: there is nothing to end, and no reason
// to start one for it.
void PeerSessions::Stop() {
  if (thread_.started()) thread_.Send(this, kEnd);
}

std::shared_ptr<PeerRoad> PeerSessions::road() const {
  std::scoped_lock guard(mutex_);
  return road_;
}

std::uint64_t PeerSessions::user_id() const {
  std::scoped_lock guard(mutex_);
  return user_id_;
}

bool PeerSessions::Registered() {
  if (!thread_.started() || !thread_.Send(this, kAskRegistered)) return false;  // no session without the thread
  std::scoped_lock guard(mutex_);
  return registered_;
}

void PeerSessions::OnMessage(talk_base::Message* msg) {
  if (msg->id == kAskRegistered) {
    const bool registered = sessions_ != nullptr && !sessions_->public_address().IsEmpty();
    std::scoped_lock guard(mutex_);
    registered_ = registered;
  }
  if (msg->id == kMake) MakeOnThread();
  if (msg->id == kEnd) EndOnThread();
}

void PeerSessions::MakeOnThread() {
  std::uint64_t wanted = 0;
  {
    std::scoped_lock guard(mutex_);
    wanted = wanted_;
    if (sessions_ != nullptr && user_id_ == wanted) return;  // a reconnect of the same user
  }
  EndOnThread();
  // The address is chosen here, once: the UDP socket binds to it, and its road reads the
  // bound address back for the LAN listeners and connections.
  std::uint32_t local = local_ipv4_;
  if (local == 0) local = first_local_ipv4_ ? first_local_ipv4_() : platform::FirstLocalIPv4();
  sessions_ = std::make_unique<p2p::SessionManager>(wanted, rendezvous_, p2p::SessionManagerSeams{nullptr, nullptr, local});
  receiver_ = std::make_unique<PeerDatagramReceiver>(sessions_.get());
  auto slots = std::make_unique<SinkSlots>();
  slots->offers = offers_;
  slots->notes = notes_;
  receiver_->SignalOffer.Connect(slots.get(), &SinkSlots::OnOffer);
  receiver_->SignalNote.Connect(slots.get(), &SinkSlots::OnNote);
  slots_ = std::move(slots);
  auto road = std::make_shared<PeerRoad>(sessions_.get(), &thread_);
  std::scoped_lock guard(mutex_);
  user_id_ = wanted;
  road_ = std::move(road);
  LOG(LS_INFO) << "file: session manager made for " << wanted;
}

void PeerSessions::EndOnThread() {
  std::shared_ptr<PeerRoad> road;
  {
    std::scoped_lock guard(mutex_);
    road = std::move(road_);
    road_ = nullptr;
    user_id_ = 0;
  }
  // Packets still waiting for a peer take the IM engine's road before the manager goes.
  if (road != nullptr) road->Detach();
  receiver_.reset();
  slots_.reset();
  sessions_.reset();
}
