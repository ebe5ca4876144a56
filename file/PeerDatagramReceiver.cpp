/*
 * Turns the datagrams a session manager delivers into file offers and transfer notes. The head's
 * command picks which parser runs. A datagram whose record parses is answered with its request id,
 * and its sender is registered at the datagram's address. It is then signalled on with that
 * address. Anything that fails to parse is dropped unanswered.
 */
#include "file/PeerDatagramReceiver.h"

#include <span>

#include "p2p/OrvanePacket.h"
#include "p2p/SessionManager.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"

PeerDatagramReceiver::PeerDatagramReceiver(p2p::SessionManager* sessions) : sessions_(sessions) {
  sessions_->SignalDatagram.Connect(this, &PeerDatagramReceiver::OnDatagram);
}

void PeerDatagramReceiver::OnDatagram(const char* data, unsigned length, const talk_base::SocketAddress& from) {
  const std::span<const std::uint8_t> datagram(reinterpret_cast<const std::uint8_t*>(data), length);
  const std::span<const std::uint8_t> record = DatagramRecord(datagram);
  if (record.empty()) {
    LOG(LS_VERBOSE) << "file: datagram of " << length << " bytes dropped";
    return;
  }
  const p2p::_tagOrvanePacket head(std::vector<std::uint8_t>(datagram.begin(), datagram.begin() + kDatagramHeadSize));
  if (head.CommandId() == kFileOfferDatagram) {
    const auto offer = ParseFileOffer(record);
    if (!offer) {
      LOG(LS_WARNING) << "file: offer datagram refused";
      return;
    }
    // The answer goes out before the sender is registered and signalled; a failed answer only
    // logs.
    Answer(head.RequestId(), from);
    sessions_->AddClient(offer->sender_id, from);
    SignalOffer(*offer, from);
    return;
  }
  const auto note = ParseTransferNote(record);
  if (!note) {
    LOG(LS_WARNING) << "file: note datagram refused";
    return;
  }
  Answer(head.RequestId(), from);
  sessions_->AddClient(note->sender_id, from);
  SignalNote(*note, from);
}

void PeerDatagramReceiver::Answer(std::uint32_t request_id, const talk_base::SocketAddress& to) {
  // The answer carries the request id and the current clock in nanoseconds.
  p2p::_tagOrvanePacket answer(BuildDatagramAnswer(request_id, talk_base::ClockNanoseconds()));
  if (!sessions_->SendTo(answer, to, false)) LOG(LS_WARNING) << "file: datagram answer not sent";
}
