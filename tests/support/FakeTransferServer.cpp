/*
 * Layers scripted answers for the transfer protocol onto a FakeServiceServer that stamps header
 * times in seconds. The login script maps the u64 at packet offset 20 to the connection it came
 * on, and every relay looks the receiver up in that map and writes a copy of the packet straight
 * to the receiver's connection, returning no frames for the sender. mutex_ guards the map and the
 * settings, since scripts run on the server's read threads while tests change them.
 */
#include "tests/support/FakeTransferServer.h"

#include <chrono>
#include <vector>

#include "tests/support/PacketBytes.h"

namespace test_support {

FakeTransferServer::FakeTransferServer() {
  server_.Answer(2001010, [this](const ServicePacket& p) {
    std::uint32_t status = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A repeated login with the same id moves that user to the newer connection.
      connections_[p.U64At(20)] = p.connection;
      status = login_status_;
    }
    using namespace std::chrono;
    // Seconds since the epoch, matching the unit this server puts in its headers.
    const auto now = static_cast<std::uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
    return FakeServiceServer::Frames{server_.Frame(2001020, PacketBytes().U32(status).U64(now).Take())};
  });
  for (std::uint32_t command : {2003010u, 2003011u}) {
    server_.Answer(command, [this](const ServicePacket& p) {
      // Text is relayed with the sender's id in place of the receiver's, then the sender gets an
      // acknowledgment carrying the request's sequence.
      auto frames = Relay(p, 20, true);
      frames.push_back(server_.Frame(2003020, PacketBytes().U32(p.sequence).U32(1).Take()));
      return frames;
    });
  }
  server_.Answer(2005020, [this](const ServicePacket& p) { return Relay(p, 28, false); });
  server_.Answer(700420, [this](const ServicePacket& p) { return Relay(p, 28, false); });
  server_.Answer(2200000, [this](const ServicePacket& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    // When switched off, heart beats are only recorded; otherwise the reply echoes the request
    // body.
    if (!answer_heart_beats_) return FakeServiceServer::Frames{};
    return FakeServiceServer::Frames{server_.Frame(2200000, p.body())};
  });
  server_.Answer(2006010, [this](const ServicePacket&) {
    std::lock_guard<std::mutex> lock(mutex_);
    return FakeServiceServer::Frames{server_.Frame(2006020, PacketBytes().U64(customer_service_id_).Take())};
  });
}

void FakeTransferServer::SetLoginStatus(std::uint32_t status) {
  std::lock_guard<std::mutex> lock(mutex_);
  login_status_ = status;
}

void FakeTransferServer::SetAnswerHeartBeats(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_heart_beats_ = on;
}

void FakeTransferServer::SetCustomerServiceId(std::uint64_t user_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  customer_service_id_ = user_id;
}

void FakeTransferServer::RelayCommand(std::uint32_t command, std::size_t receiver_offset, bool put_sender,
                                      bool offline_notice) {
  server_.Answer(command, [this, command, receiver_offset, put_sender, offline_notice](const ServicePacket& p) {
    const std::uint64_t receiver = p.U64At(receiver_offset);
    // Without offline_notice the packet goes to Relay even for an absent receiver, which then
    // drops it; the lambda holds its own copies of the settings.
    if (!offline_notice || ConnectionOf(receiver) >= 0) return Relay(p, receiver_offset, put_sender);
    return FakeServiceServer::Frames{server_.Frame(2010010, PacketBytes().U32(command).U32(2).U64(receiver).Take())};
  });
}

void FakeTransferServer::RelayFileOffers() {
  server_.Answer(700410, [this](const ServicePacket& p) {
    const std::uint64_t receiver = p.U64At(28);
    if (ConnectionOf(receiver) >= 0) return Relay(p, 28, false);
    return FakeServiceServer::Frames{server_.Frame(2010020, PacketBytes().U32(700410).U32(2).U64(receiver).U32(0).Take())};
  });
}

bool FakeTransferServer::SendTransferNotice(std::uint64_t user_id, std::uint32_t command, std::uint32_t result,
                                            std::uint64_t id, std::uint32_t sub_type) {
  const int to = ConnectionOf(user_id);
  // False when the user has no login here or the write fails; the notice carries sequence 0.
  return to >= 0 &&
         server_.SendFrame(2010020, PacketBytes().U32(command).U32(result).U64(id).U32(sub_type).Take(), 0, to);
}

int FakeTransferServer::ConnectionOf(std::uint64_t user_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = connections_.find(user_id);
  return it == connections_.end() ? -1 : it->second;
}

std::uint64_t FakeTransferServer::UserOn(int connection) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Linear scan; gives 0 when no user logged in on that connection, and the smallest id when
  // several did.
  for (const auto& [user, c] : connections_) {
    if (c == connection) return user;
  }
  return 0;
}

FakeServiceServer::Frames FakeTransferServer::Relay(const ServicePacket& packet, std::size_t receiver_offset,
                                                    bool put_sender) {
  const int to = ConnectionOf(packet.U64At(receiver_offset));
  // An unknown receiver drops the packet silently; the sender gets nothing back.
  if (to < 0) return {};
  std::vector<std::uint8_t> bytes = packet.bytes;
  if (put_sender) {
    const std::uint64_t sender = UserOn(packet.connection);
    // Overwrites the receiver's 8 bytes with the sender's id, little-endian: sender 0x0102 becomes
    // 02 01 00 00 00 00 00 00 at receiver_offset.
    for (int i = 0; i < 8; ++i) bytes[receiver_offset + i] = static_cast<std::uint8_t>(sender >> (8 * i));
  }
  // Written directly to the receiver, so the sender's reply list stays empty.
  server_.Send(bytes, to);
  return {};
}

}  // namespace test_support
