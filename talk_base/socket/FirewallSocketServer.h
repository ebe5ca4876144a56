// A socket server in front of another that filters what its sockets may do by an
// ordered list of allow and deny rules: TCP connects and accepts, UDP packets both
// ways, listening, and making TCP or UDP sockets at all. A firewall manager keeps a
// list of such servers and changes the rules of all of them at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "talk_base/net/SocketAddress.h"
#include "talk_base/thread/SocketServer.h"

namespace talk_base {

class FirewallManager;

enum FirewallProtocol : int { FP_UDP = 0, FP_TCP = 1, FP_ANY = 2 };
enum FirewallDirection : int { FD_IN = 0, FD_OUT = 1, FD_ANY = 2 };

struct FirewallRule {
  bool allow;
  FirewallProtocol protocol;
  FirewallDirection direction;  // recorded; matching does not use it
  SocketAddress source;
  SocketAddress destination;
};

// Sockets belong to the inner server's thread; rules may change from any thread.
class FirewallSocketServer : public SocketServer {
 public:
  // inner is not owned unless set_delete_inner(true); manager may be null.
  FirewallSocketServer(SocketServer* inner, FirewallManager* manager = nullptr);
  ~FirewallSocketServer() override;

  void set_delete_inner(bool on) { delete_inner_ = on; }
  void set_udp_sockets_enabled(bool on) { udp_sockets_enabled_ = on; }
  void set_tcp_sockets_enabled(bool on) { tcp_sockets_enabled_ = on; }
  void set_tcp_listen_enabled(bool on) { tcp_listen_enabled_ = on; }
  bool tcp_listen_enabled() const { return tcp_listen_enabled_; }

  // A rule address with no host, no IP and port 0 matches any address; port 0 any port.
  void AddRule(bool allow, FirewallProtocol protocol = FP_ANY, FirewallDirection direction = FD_ANY,
               const SocketAddress& source = SocketAddress(), const SocketAddress& destination = SocketAddress());
  void ClearRules();
  // The first matching rule decides; with none, allowed.
  bool Check(FirewallProtocol protocol, const SocketAddress& source, const SocketAddress& destination);

  AsyncSocket* CreateSocket(int family, int type) override;
  AsyncSocket* CreateAsyncSocket(int family, int type) override;
  using SocketServer::CreateAsyncSocket;
  using SocketServer::CreateSocket;
  void SetMessageQueue(MessageQueue* queue) override { inner_->SetMessageQueue(queue); }
  bool Wait(int ms, bool process_io) override { return inner_->Wait(ms, process_io); }
  void WakeUp() override { inner_->WakeUp(); }

 private:
  AsyncSocket* WrapSocket(AsyncSocket* socket, int type);

  SocketServer* inner_;
  FirewallManager* manager_;  // not owned; outlives its servers
  std::recursive_mutex lock_;  // guards rules_; taken after the manager's lock, never before
  std::vector<FirewallRule> rules_;
  bool delete_inner_ = false;
  bool udp_sockets_enabled_ = true;
  bool tcp_sockets_enabled_ = true;
  bool tcp_listen_enabled_ = true;
};

// Keeps the firewall servers that register with it and sets their rules together.
class FirewallManager {
 public:
  FirewallManager() = default;
  ~FirewallManager();
  FirewallManager(const FirewallManager&) = delete;
  FirewallManager& operator=(const FirewallManager&) = delete;

  void AddServer(FirewallSocketServer* server);
  void RemoveServer(FirewallSocketServer* server);
  // Rules for every server now registered and every one that registers later.
  void AddRule(bool allow, FirewallProtocol protocol = FP_ANY, FirewallDirection direction = FD_ANY,
               const SocketAddress& source = SocketAddress(), const SocketAddress& destination = SocketAddress());
  void ClearRules();

 private:
  std::recursive_mutex lock_;  // taken before any server's lock
  std::vector<FirewallSocketServer*> servers_;
  std::vector<FirewallRule> rules_;
};

}  // namespace talk_base
