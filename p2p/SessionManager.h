// Finds out whether two clients can reach each other directly for a file transfer: one
// UDP socket registered with the service's rendezvous server, kept alive, asked for peers'
// addresses, and a table of peers reachable on the same local network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "p2p/OrvanePacket.h"
#include "p2p/UdpRequest.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/net/SocketAddress.h"
#include "talk_base/thread/MessageHandler.h"

namespace talk_base {
class AsyncPacketSocket;
class HostResolverThread;
class MessageQueue;
class PacketSocketFactory;
class SignalThread;
}  // namespace talk_base

namespace p2p {

// Hears how a peer-address query ended (file transfer). The answer is valid only
// during the call; the request deletes itself afterwards.
class PeerAddressListener : public sigslot::has_slots<> {
 public:
  virtual void OnPeerAddressReply(const _tagOrvanePacket& answer) = 0;
  virtual void OnPeerAddressTimeout(UdpRequest* request) = 0;
};

// What a test or a caller may put in place of the defaults.
struct SessionManagerSeams {
  talk_base::MessageQueue* queue = nullptr;            // the current thread
  talk_base::PacketSocketFactory* factory = nullptr;   // one over the queue's socket server
  std::uint32_t local_ipv4 = 0;                        // the machine's first non-loopback address
};

// Lives on the thread that creates it: socket signals, timed messages, retries and the
// calls of file transfer all run there, and nothing is locked. Destroy it on that thread;
// destroying it from a slot of its own signals is safe (nothing touches it afterwards),
// and requests still outstanding are deleted without a signal.
class SessionManager : public talk_base::MessageHandler, public sigslot::has_slots<> {
 public:
  static constexpr int kKeepAliveIntervalMs = 20000;
  static constexpr std::uint32_t kClientLifetimeMs = 1200000;

  SessionManager(std::uint64_t user_id, const talk_base::SocketAddress& server,
                 SessionManagerSeams seams = {});
  ~SessionManager() override;

  // Sends 100320 to the server; the listener hears the answer or the time-out (also
  // when the query cannot be sent at all).
  void RequestPeerAddress(std::uint64_t peer_id, PeerAddressListener* listener);
  // The address to use for the peer of a 100340 answer: its local address when both
  // sit behind one public IP on a local network (remembered), else an empty address.
  talk_base::SocketAddress OnPeerAddress(const _tagOrvanePacket& answer);
  // A remembered peer no older than 1,200,000 ms; null otherwise (an old entry goes).
  const talk_base::SocketAddress* FindClient(std::uint64_t peer_id);
  void AddClient(std::uint64_t peer_id, const talk_base::SocketAddress& address);
  void RemoveClient(std::uint64_t peer_id);
  // With stamp, the record gets a new request id and the current clock first.
  bool SendTo(_tagOrvanePacket& record, const talk_base::SocketAddress& address, bool stamp);
  // Takes the request: sent and repeated when it can go, else it times out.
  void SendRequest(UdpRequest* request);
  void SendKeepAlive();
  void SendAddressRegistration();

  void OnMessage(talk_base::Message* msg) override;

  bool has_socket() const { return socket_ != nullptr; }
  const talk_base::SocketAddress& local_address() const { return local_address_; }
  const talk_base::SocketAddress& public_address() const { return public_address_; }
  const talk_base::SocketAddress& server_address() const { return server_address_; }
  std::size_t outstanding_requests() const { return request_manager_.outstanding(); }

  // Datagrams that are not answers: data, length, sender; valid only during the call.
  sigslot::signal3<const char*, unsigned, const talk_base::SocketAddress&> SignalDatagram;

 private:
  struct Client {
    talk_base::SocketAddress address;
    std::uint32_t added_ms = 0;
  };

  void CreateSocket(std::uint32_t local_ipv4);
  void StartResolve();
  void OnResolved(talk_base::SignalThread* thread);
  void OnAddressReady(talk_base::AsyncPacketSocket* socket, const talk_base::SocketAddress& address);
  void OnReadyToSend(talk_base::AsyncPacketSocket* socket);
  void OnReadPacket(talk_base::AsyncPacketSocket* socket, const char* data, std::size_t length,
                    const talk_base::SocketAddress& from);
  void OnSendPacket(const char* data, std::size_t length, UdpRequest* request);
  void OnAddressResponse(const _tagOrvanePacket& answer);
  void OnAddressTimeout(UdpRequest* request);

  std::map<std::uint64_t, Client> clients_;
  std::uint64_t user_id_;
  talk_base::SocketAddress server_address_;
  talk_base::MessageQueue* queue_;  // the creating thread's; outlives the manager
  std::unique_ptr<talk_base::PacketSocketFactory> own_factory_;
  talk_base::PacketSocketFactory* factory_;  // own_factory_ or the caller's, which outlives us
  UdpRequestManager request_manager_;
  std::unique_ptr<talk_base::AsyncPacketSocket> socket_;
  talk_base::SocketAddress public_address_;
  talk_base::SocketAddress local_address_;
  talk_base::HostResolverThread* resolver_ = nullptr;  // reference counted; destroyed with us
  bool resolving_ = false;  // resolver_ is looking the server's name up
};

}  // namespace p2p
