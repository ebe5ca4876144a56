// A UDP datagram that expects an answer: sent at once, repeated with growing delays,
// matched with its answer by request id, and ended by its answer or its time-out.
// UdpRequestManager holds the outstanding requests of one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "p2p/OrvanePacket.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/net/SocketAddress.h"
#include "talk_base/thread/MessageHandler.h"

namespace talk_base {
class MessageQueue;
}

namespace p2p {

class UdpRequestManager;

// Lives on its manager's thread. It deletes itself after emitting its answer or its
// time-out; a slot of either signal must not delete it. A request never handed to a
// manager is never sent, and its owner deletes it.
class UdpRequest : public talk_base::MessageHandler {
 public:
  static constexpr int kSendCount = 9;  // sends before the time-out

  // Takes the packet and stamps it with a random request id and the nanosecond clock.
  UdpRequest(_tagOrvanePacket packet, const talk_base::SocketAddress& address);
  ~UdpRequest() override;

  const _tagOrvanePacket& GetPacket() const { return packet_; }
  std::uint32_t id() const { return packet_.RequestId(); }
  // Where the request goes: the server for registrations and queries, a peer otherwise.
  const talk_base::SocketAddress& address() const { return address_; }
  std::uint32_t last_send_ms() const { return last_send_ms_; }

  // 100, 200, 400, 800, then 1600 ms; the ninth delay marks the request timed out.
  virtual int GetNextDelay();
  void OnMessage(talk_base::Message* msg) override;

  // The answer is valid only while the signal runs.
  sigslot::signal1<const _tagOrvanePacket&> SignalResponse;
  sigslot::signal1<UdpRequest*> SignalTimeout;

 private:
  friend class UdpRequestManager;

  int count_ = 0;
  bool timed_out_ = false;
  UdpRequestManager* manager_ = nullptr;  // set while filed with a manager, which outlives it there
  _tagOrvanePacket packet_;
  std::uint32_t last_send_ms_ = 0;
  talk_base::SocketAddress address_;
};

// Lives on the thread of its queue; nothing is locked.
class UdpRequestManager {
 public:
  // The queue runs the retries; a test gives one with a manual clock.
  explicit UdpRequestManager(talk_base::MessageQueue* queue);
  UdpRequestManager(const UdpRequestManager&) = delete;
  UdpRequestManager& operator=(const UdpRequestManager&) = delete;
  // Deletes every outstanding request without signalling it.
  ~UdpRequestManager();

  void Send(UdpRequest* request) { SendDelayed(request, 0); }
  // Takes the request. An id already outstanding is drawn anew, so no earlier request
  // is orphaned by a collision.
  void SendDelayed(UdpRequest* request, int delay_ms);
  // Takes a request that will never be sent: it times out on the next turn of the queue,
  // not inside the caller's call.
  void FailLater(UdpRequest* request);
  void Remove(UdpRequest* request);
  // A datagram of at least 20 bytes whose request id is outstanding and that came from
  // the address its request was sent to: emits the request's answer and deletes it.
  bool CheckResponse(const char* data, std::size_t length, const talk_base::SocketAddress& from);

  talk_base::MessageQueue* queue() const { return queue_; }
  std::size_t outstanding() const { return requests_.size(); }

  // The owner sends the bytes to request->address().
  sigslot::signal3<const char*, std::size_t, UdpRequest*> SignalSendPacket;

 private:
  talk_base::MessageQueue* queue_;  // outlives the manager
  std::map<std::uint64_t, UdpRequest*> requests_;  // by request id; the manager owns them
};

}  // namespace p2p
