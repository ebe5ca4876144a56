// File transfer's peer-to-peer side on a thread of its own: the session manager that
// finds peers' addresses, the road that sends offers and notes to them, and the
// receiver of theirs. It is made for a user at login, kept across a reconnect of the
// same user, replaced for another user and ended at the log-out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "file/transfer_records.h"
#include "talk_base/net/SocketAddress.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/StartOnUseThread.h"

namespace p2p {
class SessionManager;
}
class PeerDatagramReceiver;
class PeerRoad;

// Its methods may be called from any thread but its own; the sinks run on its thread.
// Destroying it ends the session manager on its thread, then the thread.
class PeerSessions : public talk_base::MessageHandler {
 public:
  using OfferSink = std::function<void(const FILE_SEND_FILE_REQ&, const talk_base::SocketAddress&)>;
  using NoteSink = std::function<void(const TransferNote&, const talk_base::SocketAddress&)>;

  // Gives the machine's first address (host order).
  using AddressLookup = std::function<std::uint32_t()>;

  // local_ipv4 (host order): the UDP socket's address; 0 for the machine's first, as the
  // look-up gives it (none: the platform's).
  PeerSessions(talk_base::SocketAddress rendezvous, std::uint32_t local_ipv4, AddressLookup first_local_ipv4,
               OfferSink offers, NoteSink notes);
  ~PeerSessions() override;
  PeerSessions(const PeerSessions&) = delete;
  PeerSessions& operator=(const PeerSessions&) = delete;

  // Waits until the session manager of this user is in place.
  void StartFor(std::uint64_t user_id);
  void Stop();
  // The road of the session manager in force; null when there is none.
  std::shared_ptr<PeerRoad> road() const;
  std::uint64_t user_id() const;
  // Whether the session manager in force knows its public address (it has registered).
  bool Registered();

  void OnMessage(talk_base::Message* msg) override;

 private:
  void MakeOnThread();
  void EndOnThread();

  const talk_base::SocketAddress rendezvous_;
  const std::uint32_t local_ipv4_;
  AddressLookup first_local_ipv4_;
  OfferSink offers_;
  NoteSink notes_;
  mutable std::mutex mutex_;  // guards what follows
  std::uint64_t user_id_ = 0;   // the one in force, 0 when none
  std::uint64_t wanted_ = 0;    // asked for by StartFor
  std::shared_ptr<PeerRoad> road_;
  bool registered_ = false;  // the answer of the last Registered
  // This thread's own.
  std::unique_ptr<p2p::SessionManager> sessions_;
  std::unique_ptr<PeerDatagramReceiver> receiver_;
  std::unique_ptr<sigslot::has_slots<>> slots_;
  // Last: stopped first. It starts with the first login's session: before one, and in a
  // run that never logs in, there is nothing for it to do.
  talk_base::StartOnUseThread thread_;
};
