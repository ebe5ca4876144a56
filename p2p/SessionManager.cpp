/*
 * Runs one UDP socket that talks to a rendezvous server. Once the socket is bound, it registers
 * its local address, learns its public address from the answer, and then sends keep-alives on a
 * queue timer. Requests go through request_manager_, whose SignalSendPacket comes back to
 * OnSendPacket to be sent. Datagrams from the server, and address answers from anywhere, go to the
 * request manager; every other datagram leaves through SignalDatagram. An unresolved server name
 * is looked up on a HostResolverThread. Peer address answers may record same-network peers in
 * clients_ for a limited lifetime.
 */
#include "p2p/SessionManager.h"

#include "p2p/BasicPacketSocketFactory.h"
#include "platform/network_interfaces.h"
#include "talk_base/base/logging.h"
#include "talk_base/net/AsyncPacketSocket.h"
#include "talk_base/socket/HostResolverThread.h"
#include "talk_base/thread/MessageQueue.h"
#include "talk_base/thread/Thread.h"

namespace p2p {

namespace {

// Its own delayed-message id, so that Clear(this, id) drops only pending keep-alives.
constexpr std::uint32_t kKeepAliveMessage = 1;
constexpr std::size_t kIdAndSize = 8;  // what a datagram must hold before it is looked at

// A null queue means the constructing thread's queue.
talk_base::MessageQueue* QueueOrCurrent(talk_base::MessageQueue* queue) {
  return queue != nullptr ? queue : talk_base::Thread::Current();
}

}  // namespace

SessionManager::SessionManager(std::uint64_t user_id, const talk_base::SocketAddress& server,
                               SessionManagerSeams seams)
    : user_id_(user_id),
      server_address_(server),
      queue_(QueueOrCurrent(seams.queue)),
      factory_(seams.factory),
      request_manager_(queue_) {
  if (factory_ == nullptr) {
    // Built on the queue's socket server only when no factory was given; own_factory_ keeps it
    // alive.
    own_factory_ = std::make_unique<talk_base::BasicPacketSocketFactory>(queue_->SocketServer());
    factory_ = own_factory_.get();
  }
  // Must be connected before CreateSocket. That call can register right away, and the registration
  // request is sent through this signal.
  request_manager_.SignalSendPacket.Connect(this, &SessionManager::OnSendPacket);
  // A local_ipv4 of 0 means the first local IPv4 that the platform reports.
  CreateSocket(seams.local_ipv4 != 0 ? seams.local_ipv4 : platform::FirstLocalIPv4());
  if (!socket_) LOG(LS_WARNING) << "Init UDP socket creation failed";
}

SessionManager::~SessionManager() {
  if (resolver_ != nullptr) resolver_->Destroy(false);
  // Drops pending keep-alive messages so the queue cannot deliver them to a destroyed manager.
  queue_->Clear(this);
}

void SessionManager::CreateSocket(std::uint32_t local_ipv4) {
  // Ports 0 and 0 bind once to an ephemeral port. reset replaces any earlier socket.
  socket_.reset(factory_->CreateUdpSocket(talk_base::SocketAddress(local_ipv4, 0), 0, 0));
  if (!socket_) {
    LOG(LS_WARNING) << "UDP socket creation failed";
    return;
  }
  socket_->SignalReadPacket.Connect(this, &SessionManager::OnReadPacket);
  socket_->SignalReadyToSend.Connect(this, &SessionManager::OnReadyToSend);
  socket_->SignalAddressReady.Connect(this, &SessionManager::OnAddressReady);
  local_address_ = socket_->GetLocalAddress();
  // A socket that is already bound will not announce it again, so registration starts here;
  // otherwise SignalAddressReady starts it later.
  if (socket_->GetState() == talk_base::AsyncPacketSocket::STATE_BOUND) OnAddressReady(socket_.get(), local_address_);
}

void SessionManager::OnReadyToSend(talk_base::AsyncPacketSocket* socket) {
  LOG(LS_INFO) << "packet socket :" << socket << " ready to send";
}

void SessionManager::OnAddressReady(talk_base::AsyncPacketSocket* socket, const talk_base::SocketAddress& address) {
  LOG(LS_INFO) << "packet socket :" << socket << " :" << address.ToString();
  local_address_ = address;
  SendAddressRegistration();
}

void SessionManager::SendAddressRegistration() {
  if (!socket_) return;
  // OnResolved calls back here once the name is resolved.
  if (server_address_.IsUnresolved()) {
    StartResolve();  // registration follows the answer
    return;
  }
  auto* request = new UdpRequest(BuildAddressRegistration(user_id_, local_address_), server_address_);
  request->SignalResponse.Connect(this, &SessionManager::OnAddressResponse);
  request->SignalTimeout.Connect(this, &SessionManager::OnAddressTimeout);
  request_manager_.Send(request);
}

void SessionManager::SendRequest(UdpRequest* request) {
  // The lookup starts even for a request that fails now, so that later requests can be sent.
  if (server_address_.IsUnresolved()) StartResolve();
  // Sending needs a socket, a resolved server address and a bound socket.
  if (socket_ && !server_address_.IsUnresolved() &&
      socket_->GetState() == talk_base::AsyncPacketSocket::STATE_BOUND) {
    request_manager_.Send(request);
    return;
  }
  // Its owner must hear that it will never be answered, so it can take another road.
  LOG(LS_WARNING) << "request " << request->GetPacket().CommandId() << " cannot be sent now";
  request_manager_.FailLater(request);
}

void SessionManager::RequestPeerAddress(std::uint64_t peer_id, PeerAddressListener* listener) {
  auto* request = new UdpRequest(BuildPeerAddressQuery(user_id_, peer_id, local_address_), server_address_);
  // The listener, not the manager, receives the answer or the timeout.
  request->SignalResponse.Connect(listener, &PeerAddressListener::OnPeerAddressReply);
  request->SignalTimeout.Connect(listener, &PeerAddressListener::OnPeerAddressTimeout);
  SendRequest(request);
}

void SessionManager::StartResolve() {
  // A lookup under way serves this call too: its answer registers us, and its worker must
  // not see the name change under it.
  if (resolving_) return;
  if (resolver_ == nullptr) {
    resolver_ = new talk_base::HostResolverThread();
    resolver_->SignalWorkDone.Connect(this, &SessionManager::OnResolved);
  }
  // Looks up whatever server address is current when the lookup starts.
  resolver_->set_address(server_address_);
  resolving_ = true;
  resolver_->Start();
}

void SessionManager::OnResolved(talk_base::SignalThread*) {
  // Cleared first, so the next registration or request can start a new lookup.
  resolving_ = false;
  if (resolver_->error() != 0) {
    // Registering again now would only start the same failing lookup.
    LOG(LS_WARNING) << "StunPort: stun host lookup received error " << resolver_->error();
    return;
  }
  // The resolved address replaces the name, so later sends and the from == server test in
  // OnReadPacket use it.
  server_address_ = resolver_->address();
  SendAddressRegistration();
}

void SessionManager::OnSendPacket(const char* data, std::size_t length, UdpRequest* request) {
  if (!socket_) return;
  // A send error is only logged.
  if (socket_->SendTo(data, length, request->address()) < 0) LOG(LS_ERROR) << "sendto" << socket_->GetError();
}

void SessionManager::OnAddressResponse(const _tagOrvanePacket& answer) {
  auto address = ParseAddressAnswer(answer);
  if (!address) {
    LOG(LS_WARNING) << "address answer of " << answer.bytes().size() << " bytes is too short, ignored";
    return;
  }
  public_address_ = *address;
  LOG(LS_INFO) << "remote addr:" << public_address_.ToString();
  // One keep-alive cycle however often the registration is answered.
  queue_->Clear(this, kKeepAliveMessage);
  queue_->PostDelayed(kKeepAliveIntervalMs, this, kKeepAliveMessage);
}

void SessionManager::OnAddressTimeout(UdpRequest*) { LOG(LS_INFO) << "binding request failed!"; }

void SessionManager::OnReadPacket(talk_base::AsyncPacketSocket*, const char* data, std::size_t length,
                                  const talk_base::SocketAddress& from) {
  // Anything shorter lacks a full command id and size.
  if (length < kIdAndSize) {
    LOG(LS_WARNING) << "datagram of " << length << " bytes from " << from.ToString() << " dropped";
    return;
  }
  // Copies only the first 8 bytes, enough for the command id and the claimed size. Size reports
  // the claimed size, not length.
  const _tagOrvanePacket head(std::vector<std::uint8_t>(data, data + kIdAndSize));
  // Anything from the server goes to the request manager, whatever its command id.
  if (from == server_address_) {
    LOG(LS_VERBOSE) << "recv server response...";
    request_manager_.CheckResponse(data, length, from);
    return;  // the manager may be gone now
  }
  LOG(LS_VERBOSE) << "packet id =" << head.CommandId() << " size =" << head.Size();
  if (head.CommandId() == kAddressAnswerId) {
    request_manager_.CheckResponse(data, length, from);
    return;
  }
  // All other datagrams go to the listeners, with the length narrowed to unsigned.
  SignalDatagram(data, static_cast<unsigned>(length), from);
}

// Each valid answer updates our public address. A peer is recorded only when its local address is
// on a local network and its public IP equals ours, meaning both sit behind the same public
// address. The result is then the peer's local address; otherwise it is an empty address.
talk_base::SocketAddress SessionManager::OnPeerAddress(const _tagOrvanePacket& answer) {
  auto parsed = ParsePeerAddressAnswer(answer);
  if (!parsed) {
    LOG(LS_WARNING) << "peer address answer of " << answer.bytes().size() << " bytes is too short, ignored";
    return {};
  }
  public_address_ = parsed->own_public;
  LOG(LS_INFO) << "peer_remote_addr " << parsed->peer_public.ToString();
  LOG(LS_INFO) << "peer_local_addr " << parsed->peer_local.ToString();
  LOG(LS_INFO) << "remote_host_ " << public_address_.ToString();
  if (talk_base::IsLocalNetworkAddress(parsed->peer_local) && public_address_.SameIP(parsed->peer_public)) {
    LOG(LS_INFO) << "Add client " << parsed->peer_local.ToString();
    AddClient(parsed->peer_id, parsed->peer_local);
    return parsed->peer_local;
  }
  return {};
}

const talk_base::SocketAddress* SessionManager::FindClient(std::uint64_t peer_id) {
  auto it = clients_.find(peer_id);
  if (it == clients_.end()) return nullptr;
  // Entries expire on lookup: one exactly kClientLifetimeMs old is still returned, and an older
  // one is removed. The pointer is valid until clients_ changes.
  if (queue_->Now() - it->second.added_ms <= kClientLifetimeMs) return &it->second.address;
  RemoveClient(peer_id);
  return nullptr;
}

void SessionManager::AddClient(std::uint64_t peer_id, const talk_base::SocketAddress& address) {
  // Adding a known peer overwrites its address and restarts its lifetime.
  clients_[peer_id] = Client{address, queue_->Now()};
}

void SessionManager::RemoveClient(std::uint64_t peer_id) {
  if (clients_.erase(peer_id) != 0) LOG(LS_VERBOSE) << "Remove client " << peer_id;
}

// Returns false with no socket or on a send error. stamp gives the record a fresh request id and
// clock before it is sent.
bool SessionManager::SendTo(_tagOrvanePacket& record, const talk_base::SocketAddress& address, bool stamp) {
  if (!socket_) return false;
  if (stamp) StampPacket(record);
  const auto bytes = record.WireBytes();
  return socket_->SendTo(bytes.data(), bytes.size(), address) >= 0;
}

void SessionManager::SendKeepAlive() {
  // Sent directly rather than through the request manager, so no answer is awaited.
  _tagOrvanePacket keep_alive = BuildKeepAlive(user_id_, local_address_);
  if (!SendTo(keep_alive, server_address_, true)) LOG(LS_WARNING) << "keep-alive not sent";
}

void SessionManager::OnMessage(talk_base::Message* msg) {
  if (msg->id != kKeepAliveMessage) return;
  SendKeepAlive();
  // Each keep-alive schedules the next, and the chain runs until a Clear stops it.
  queue_->PostDelayed(kKeepAliveIntervalMs, this, kKeepAliveMessage);
}

}  // namespace p2p
