// The peer-to-peer road of offers and notes: a datagram goes to the peer's address when
// the session manager knows it, after asking the rendezvous server when it does not, and
// is repeated until the peer answers with 100400. When the peer has no address or does
// not answer, the transfer hands the packet to the IM engine instead, and the peer's
// cached address is forgotten so that the next offer asks again.
#pragma once

#include <cstdint>
#include <memory>
#include <map>
#include <vector>

#include "talk_base/thread/MessageHandler.h"

namespace p2p {
class SessionManager;
}
namespace talk_base {
class MessageQueue;
}
class TFileMsg;
class PendingPeerPacket;

// Lives on the session manager's thread: everything it does runs there, reached by
// posts from any thread. It is shared by the file manager and by the transfers, and every
// posted job holds it, so it cannot go while a job is queued or running. Before the
// session manager is destroyed, its owner calls Detach on that thread: every packet still
// waiting then takes the IM engine's road, and later jobs go there at once.
class PeerRoad : public talk_base::MessageHandler, public std::enable_shared_from_this<PeerRoad> {
 public:
  PeerRoad(p2p::SessionManager* sessions, talk_base::MessageQueue* queue);
  ~PeerRoad() override;

  // The address of the session manager's UDP socket (host order; 0 when it has none):
  // where a peer on another machine reaches this client, so the LAN road listens and
  // connects there as well.
  std::uint32_t local_ipv4() const { return local_ipv4_; }

  // Any thread. The datagram (20-byte head and record) for the peer; the transfer is held
  // until the packet has gone or taken the engine's road.
  void Send(std::shared_ptr<TFileMsg> transfer, std::uint64_t peer_id, std::vector<std::uint8_t> datagram);
  // The session manager's thread.
  void Detach();

  void OnMessage(talk_base::Message* msg) override;

 private:
  friend class PendingPeerPacket;
  void Finished(PendingPeerPacket* pending);  // deletes it; its caller touches nothing after

  const std::uint32_t local_ipv4_;
  p2p::SessionManager* sessions_;  // null once detached; outlived by this road until then
  talk_base::MessageQueue* queue_;  // the session manager's thread's; outlives the road
  std::map<PendingPeerPacket*, std::unique_ptr<PendingPeerPacket>> pending_;  // this thread only
};
