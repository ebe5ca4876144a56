/*
 * Filters a socket server's sockets through rules: WrapSocket refuses disabled socket types and
 * wraps the rest in FirewallSocket, which asks Check before TCP connects, UDP sends and receives,
 * and accepted connections. Check walks the rules in order under the server's lock.
 * FirewallManager copies each rule to every registered server and replays its stored rules to a
 * server as it registers, taking its own lock before the server's.
 */
#include "talk_base/socket/FirewallSocketServer.h"

#include <algorithm>
#include <memory>

#include "talk_base/base/logging.h"
#include "talk_base/socket/AsyncSocketAdapter.h"

namespace talk_base {
namespace {

// True only for a default address, the rule wildcard.
bool MatchesAll(const SocketAddress& address) {
  return address.hostname().empty() && address.IP().family == kFamilyNone && address.Port() == 0;
}

bool RuleAddressMatches(const SocketAddress& rule, const SocketAddress& given) {
  if (!(rule.IP() == given.IP()) && !MatchesAll(rule)) return false;
  return rule.Port() == 0 || rule.Port() == given.Port();
}

// One socket of a firewall server: what the rules refuse never reaches the inner socket.
class FirewallSocket : public AsyncSocketAdapter {
 public:
  FirewallSocket(FirewallSocketServer* server, AsyncSocket* socket, int type)
      : AsyncSocketAdapter(socket), server_(server), type_(type) {}

  int Connect(const SocketAddress& address) override {
    // Only stream sockets are checked here, local address as source; a refused connect never
    // reaches the inner socket.
    if (type_ == 1 && !server_->Check(FP_TCP, GetLocalAddress(), address)) {
      LOG(LS_VERBOSE) << "FirewallSocket outbound TCP connection from " << GetLocalAddress().HostPortString() << " to "
                      << address.HostPortString() << " denied";
      SetError(10065);
      return -1;
    }
    return AsyncSocketAdapter::Connect(address);
  }
  // Routed through SendTo with the peer address so datagram sockets get the same per-packet check.
  int Send(const void* data, std::size_t length) override { return SendTo(data, length, GetRemoteAddress()); }
  int SendTo(const void* data, std::size_t length, const SocketAddress& address) override {
    if (type_ == 2 && !server_->Check(FP_UDP, GetLocalAddress(), address)) {
      LOG(LS_VERBOSE) << "FirewallSocket outbound UDP packet from " << GetLocalAddress().HostPortString() << " to "
                      << address.HostPortString() << " dropped";
      return static_cast<int>(length);  // as if sent
    }
    // A stream socket's own send: the address was checked when it connected.
    if (type_ == 1) return AsyncSocketAdapter::Send(data, length);
    return AsyncSocketAdapter::SendTo(data, length, address);
  }
  int Recv(void* buffer, std::size_t capacity) override {
    SocketAddress scratch;
    return RecvFrom(buffer, capacity, &scratch);
  }
  int RecvFrom(void* buffer, std::size_t capacity, SocketAddress* from) override {
    if (type_ != 2) return AsyncSocketAdapter::Recv(buffer, capacity);
    // Refused datagrams are read and thrown away in a loop, so one call returns the next allowed
    // datagram, 0 or an error; the sender is the rule's source.
    for (;;) {
      const int result = AsyncSocketAdapter::RecvFrom(buffer, capacity, from);
      if (result <= 0 || server_->Check(FP_UDP, *from, GetLocalAddress())) return result;
      LOG(LS_VERBOSE) << "FirewallSocket inbound UDP packet from " << from->HostPortString() << " to "
                      << GetLocalAddress().HostPortString() << " dropped";
    }
  }
  int Listen(int backlog) override {
    // Listening is a server-wide switch, not a rule.
    if (!server_->tcp_listen_enabled()) {
      LOG(LS_VERBOSE) << "FirewallSocket listen attempt denied";
      return -1;
    }
    return AsyncSocketAdapter::Listen(backlog);
  }
  AsyncSocket* Accept(SocketAddress* from) override {
    for (;;) {
      SocketAddress peer;
      // The unique_ptr owns each accepted socket until it is allowed; a refused one is closed and
      // freed, and the loop takes the next pending connection, so the caller gets an allowed peer
      // or null, and from is written only for an allowed peer.
      std::unique_ptr<AsyncSocket> accepted(AsyncSocketAdapter::Accept(&peer));
      if (!accepted) return nullptr;
      if (server_->Check(FP_TCP, peer, GetLocalAddress())) {
        if (from != nullptr) *from = peer;
        return accepted.release();
      }
      accepted->Close();
      LOG(LS_VERBOSE) << "FirewallSocket inbound TCP connection from " << peer.HostPortString() << " to "
                      << GetLocalAddress().HostPortString() << " denied";
    }
  }

 private:
  FirewallSocketServer* server_;  // not owned; outlives its sockets
  int type_;                      // 1 stream, 2 datagram
};

}  // namespace

FirewallSocketServer::FirewallSocketServer(SocketServer* inner, FirewallManager* manager)
    : inner_(inner), manager_(manager) {
  if (manager_ != nullptr) manager_->AddServer(this);
}

FirewallSocketServer::~FirewallSocketServer() {
  // Unregistering first keeps the manager from reaching a server being destroyed.
  if (manager_ != nullptr) manager_->RemoveServer(this);
  if (delete_inner_) delete inner_;
}

void FirewallSocketServer::AddRule(bool allow, FirewallProtocol protocol, FirewallDirection direction,
                                   const SocketAddress& source, const SocketAddress& destination) {
  std::scoped_lock guard(lock_);
  rules_.push_back({allow, protocol, direction, source, destination});
}

void FirewallSocketServer::ClearRules() {
  std::scoped_lock guard(lock_);
  rules_.clear();
}

bool FirewallSocketServer::Check(FirewallProtocol protocol, const SocketAddress& source,
                                 const SocketAddress& destination) {
  std::scoped_lock guard(lock_);
  for (const FirewallRule& rule : rules_) {
    // FP_ANY in a rule matches either protocol.
    if (rule.protocol != protocol && rule.protocol != FP_ANY) continue;
    if (!RuleAddressMatches(rule.source, source) || !RuleAddressMatches(rule.destination, destination)) continue;
    return rule.allow;
  }
  return true;
}

// Both creation paths go through WrapSocket, so each socket this server hands out is filtered.
AsyncSocket* FirewallSocketServer::CreateSocket(int family, int type) { return CreateAsyncSocket(family, type); }

AsyncSocket* FirewallSocketServer::CreateAsyncSocket(int family, int type) {
  return WrapSocket(inner_->CreateAsyncSocket(family, type), type);
}

AsyncSocket* FirewallSocketServer::WrapSocket(AsyncSocket* socket, int type) {
  // A null from the inner server also lands here; deleting null does nothing.
  if (socket == nullptr || (type == 1 && !tcp_sockets_enabled_) || (type == 2 && !udp_sockets_enabled_)) {
    LOG(LS_VERBOSE) << "FirewallSocketServer socket creation denied";
    delete socket;
    return nullptr;
  }
  return new FirewallSocket(this, socket, type);
}

FirewallManager::~FirewallManager() {
  std::scoped_lock guard(lock_);
  servers_.clear();
}

void FirewallManager::AddServer(FirewallSocketServer* server) {
  std::scoped_lock guard(lock_);
  servers_.push_back(server);
  // Replayed in stored order under the manager's lock, so the new server holds the rules in the
  // same order as the others.
  for (const FirewallRule& r : rules_) server->AddRule(r.allow, r.protocol, r.direction, r.source, r.destination);
}

void FirewallManager::RemoveServer(FirewallSocketServer* server) {
  std::scoped_lock guard(lock_);
  servers_.erase(std::remove(servers_.begin(), servers_.end(), server), servers_.end());
}

void FirewallManager::AddRule(bool allow, FirewallProtocol protocol, FirewallDirection direction,
                              const SocketAddress& source, const SocketAddress& destination) {
  std::scoped_lock guard(lock_);
  rules_.push_back({allow, protocol, direction, source, destination});
  // Appending to each server keeps every server's rule order equal to the manager's.
  for (FirewallSocketServer* server : servers_) server->AddRule(allow, protocol, direction, source, destination);
}

void FirewallManager::ClearRules() {
  std::scoped_lock guard(lock_);
  rules_.clear();
  // Also clears rules that were added directly to a server.
  for (FirewallSocketServer* server : servers_) server->ClearRules();
}

}  // namespace talk_base
