// The receiving end of the peer-to-peer road: takes the offers (700410) and notes
// (700420) that peers send to the session manager's socket, answers each at once with
// 100400 so the sender stops repeating, remembers the sender's address for the LAN road,
// and hands on what parsed. Anything else, or a record of the wrong length, is dropped
// unanswered, so its sender falls back to the IM engine.
#pragma once

#include <cstdint>

#include "file/transfer_records.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/net/SocketAddress.h"

namespace p2p {
class SessionManager;
}

// Lives on the session manager's thread, which also destroys it, before the manager.
class PeerDatagramReceiver : public sigslot::has_slots<> {
 public:
  explicit PeerDatagramReceiver(p2p::SessionManager* sessions);

  // The claimed sender is the record's own word: the address is the datagram's. Both
  // are valid during the emission only.
  sigslot::signal2<const FILE_SEND_FILE_REQ&, const talk_base::SocketAddress&> SignalOffer;
  sigslot::signal2<const TransferNote&, const talk_base::SocketAddress&> SignalNote;

  void OnDatagram(const char* data, unsigned length, const talk_base::SocketAddress& from);

 private:
  void Answer(std::uint32_t request_id, const talk_base::SocketAddress& to);

  p2p::SessionManager* sessions_;  // outlives this receiver
};
