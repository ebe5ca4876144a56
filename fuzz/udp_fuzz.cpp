// Datagrams arriving at the peer-to-peer socket: answers of the rendezvous server to the
// address registration and to a peer-address query, other peers' records, and anything
// else. The socket is a stand-in that records what is sent, so a datagram can carry the
// request id of the last request sent (the server's real answers do), and the queue's
// clock moves only when the input says so, which lets requests be repeated and time out.
//
// Input: records of one flag byte, one length byte and that many bytes. Flags: bit 0 the
// datagram comes from the server's address (else from a peer's); bit 1 its request id is
// replaced by the last one sent; bit 2 a second passes first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "p2p/OrvanePacket.h"
#include "p2p/PacketSocketFactory.h"
#include "p2p/SessionManager.h"
#include "talk_base/base/logging.h"
#include "talk_base/net/AsyncPacketSocket.h"
#include "talk_base/net/SocketAddress.h"
#include "talk_base/thread/MessageQueue.h"

namespace {

constexpr std::uint32_t kLocal = 0x7F000002u;
const talk_base::SocketAddress kServer(0x7F000003u, 8000);
const talk_base::SocketAddress kPeer(0x7F000004u, 9000);

// Sends nothing: keeps the request id of the last record it was given.
class RecordingUdp : public talk_base::AsyncPacketSocket {
 public:
  RecordingUdp() : AsyncPacketSocket(nullptr) {}
  talk_base::SocketAddress GetLocalAddress() const override { return {kLocal, 4000}; }
  talk_base::SocketAddress GetRemoteAddress() const override { return {}; }
  int Send(const void*, std::size_t length) override { return static_cast<int>(length); }
  int SendTo(const void* data, std::size_t length, const talk_base::SocketAddress&) override {
    if (length >= p2p::kRequestIdOffset + 4) std::memcpy(last_request_id, static_cast<const char*>(data) + 8, 4);
    return static_cast<int>(length);
  }
  int Close() override { return 0; }
  State GetState() const override { return STATE_BOUND; }
  int GetOption(talk_base::AsyncSocket::Option, int*) override { return -1; }
  int SetOption(talk_base::AsyncSocket::Option, int) override { return 0; }
  int GetError() const override { return 0; }
  void SetError(int) override {}
  std::uint8_t last_request_id[4] = {};
};

class Factory : public talk_base::PacketSocketFactory {
 public:
  talk_base::AsyncPacketSocket* CreateUdpSocket(const talk_base::SocketAddress&, int, int) override {
    socket = new RecordingUdp;
    return socket;
  }
  talk_base::AsyncPacketSocket* CreateServerTcpSocket(const talk_base::SocketAddress&, int, int, bool) override {
    return nullptr;
  }
  talk_base::AsyncPacketSocket* CreateClientTcpSocket(const talk_base::SocketAddress&, const talk_base::SocketAddress&,
                                                       const talk_base::ProxySettings&, const std::string&,
                                                       bool) override {
    return nullptr;
  }
  RecordingUdp* socket = nullptr;  // owned by the manager
};

struct Listener : p2p::PeerAddressListener {
  void OnPeerAddressReply(const p2p::_tagOrvanePacket& answer) override {
    manager->OnPeerAddress(answer);
    manager->FindClient(answer.U64At(p2p::kOrvanePacketHeadSize));
  }
  void OnPeerAddressTimeout(p2p::UdpRequest*) override {}
  p2p::SessionManager* manager = nullptr;
};

struct Datagrams : sigslot::has_slots<> {
  void OnDatagram(const char*, unsigned, const talk_base::SocketAddress&) {}
};

void RunDue(talk_base::MessageQueue& queue) {
  talk_base::Message msg;
  while (queue.Get(&msg, 0, false)) queue.Dispatch(&msg);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t now = 5000;
  talk_base::MessageQueue queue;
  queue.SetClock([&now] { return now; });
  Factory factory;
  Listener listener;
  Datagrams datagrams;
  {
    p2p::SessionManager manager(0x0000000A0000000Bull, kServer, p2p::SessionManagerSeams{&queue, &factory, kLocal});
    listener.manager = &manager;
    manager.SignalDatagram.Connect(&datagrams, &Datagrams::OnDatagram);
    RunDue(queue);  // the registration goes out
    manager.RequestPeerAddress(77, &listener);
    RunDue(queue);
    std::vector<char> datagram;
    for (std::size_t at = 0; at + 2 <= size;) {
      const std::uint8_t flags = data[at];
      const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
      datagram.assign(data + at + 2, data + at + 2 + length);
      at += 2 + length;
      if ((flags & 4) != 0) {
        now += 1000;
        RunDue(queue);
      }
      if ((flags & 2) != 0 && datagram.size() >= p2p::kRequestIdOffset + 4) {
        std::memcpy(datagram.data() + p2p::kRequestIdOffset, factory.socket->last_request_id, 4);
      }
      factory.socket->SignalReadPacket(factory.socket, datagram.data(), datagram.size(),
                                       (flags & 1) != 0 ? kServer : kPeer);
      RunDue(queue);
    }
  }
  return 0;
}
