// Requests and their manager on a queue whose clock the test moves: the retry times,
// the time-out, matching answers and the teardown paths.
#include "p2p/UdpRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "talk_base/base/RandomGenerator.h"
#include "talk_base/base/helpers.h"
#include "talk_base/thread/MessageQueue.h"
#include "tests/talk_base/QueueFakes.h"

namespace p2p {
namespace {

// Every request is addressed here, and Deliver names it as the sender unless told otherwise; an
// answer from another port of the same host is not matched.
const talk_base::SocketAddress kServer(0x7F000001u, 4000);

// Runs a request manager on a queue whose clock is the manual server's, so time advances only
// inside RunUntil; every send and time-out is logged in milliseconds since construction, and the
// slots can destroy the manager mid-signal.
struct Harness : sigslot::has_slots<> {
  Harness() {
    queue.SetClock(server.Clock());
    manager->SignalSendPacket.Connect(this, &Harness::OnSend);
  }
  // Runs everything due up to `ms` after the start, one tick at a time.
  void RunUntil(std::uint32_t ms) {
    // Drains the due messages before checking the time, so a message due exactly at `ms` still
    // runs: RunUntil(300) includes the third send, at 300, and RunUntil(0) only dispatches what is
    // already due.
    for (;;) {
      talk_base::Message msg;
      while (queue.Get(&msg, 0)) queue.Dispatch(&msg);
      if (server.now - start >= ms) return;
      ++server.now;
    }
  }
  void OnSend(const char* data, std::size_t length, UdpRequest* request) {
    send_times.push_back(server.now - start);
    sent.emplace_back(data, data + length);
    last_request = request;
  }
  // Builds a peer-address query whose id is already drawn, so the tests can read it before
  // sending; its answer and time-out go to this harness.
  UdpRequest* NewRequest() {
    auto* request = new UdpRequest(_tagOrvanePacket(kPeerAddressQueryId, kPeerAddressQuerySize, 9), kServer);
    request->SignalResponse.Connect(this, &Harness::OnResponse);
    request->SignalTimeout.Connect(this, &Harness::OnTimeout);
    return request;
  }
  void OnResponse(const _tagOrvanePacket& answer) {
    answers.push_back(answer.RequestId());
    // Resetting here destroys the manager while its own CheckResponse is still on the stack, which
    // the teardown test drives.
    if (destroy_manager_in_slot) manager.reset();
  }
  void OnTimeout(UdpRequest*) {
    timeout_times.push_back(server.now - start);
    if (destroy_manager_in_slot) manager.reset();
  }
  std::string Answer(std::uint32_t request_id, std::size_t size = kMinAnswerSize) {
    _tagOrvanePacket answer(kAddressAnswerId, size, 0);
    answer.SetRequestId(request_id);
    return std::string(answer.bytes().begin(), answer.bytes().end());
  }
  // Returns what CheckResponse returns: true only when the bytes matched an outstanding request
  // from the address it went to.
  bool Deliver(const std::string& bytes, const talk_base::SocketAddress& from = kServer) {
    return manager->CheckResponse(bytes.data(), bytes.size(), from);
  }

  queue_fakes::ManualSocketServer server;
  talk_base::MessageQueue queue{&server};
  std::unique_ptr<UdpRequestManager> manager = std::make_unique<UdpRequestManager>(&queue);
  std::uint32_t start = server.now;
  std::vector<std::uint32_t> send_times;
  std::vector<std::vector<char>> sent;
  std::vector<std::uint32_t> timeout_times;
  std::vector<std::uint32_t> answers;
  UdpRequest* last_request = nullptr;
  bool destroy_manager_in_slot = false;
};

TEST(UdpRequest, DelaysGrowToSixteenHundredAndTheNinthMarksTheTimeOut) {
  UdpRequest request(_tagOrvanePacket(kKeepAliveId, kAddressRegistrationSize, 1), kServer);
  std::vector<int> delays;
  for (int i = 0; i < 9; ++i) delays.push_back(request.GetNextDelay());
  // Each delay doubles from 100 until it reaches 1,600, where it stays for the remaining ones.
  EXPECT_EQ(delays, (std::vector<int>{100, 200, 400, 800, 1600, 1600, 1600, 1600, 1600}));
}

TEST(UdpRequest, UnansweredItIsSentNineTimesThenTimesOutOnceAt9500) {
  Harness h;
  UdpRequest* request = h.NewRequest();
  const std::uint32_t id = request->id();
  h.manager->Send(request);
  h.RunUntil(12000);
  // The send times add up the delays: 0, 0+100, 100+200 and so on to 7,900; the ninth delay of
  // 1,600 ends the wait at 7,900 + 1,600 = 9,500, the time-out.
  EXPECT_EQ(h.send_times, (std::vector<std::uint32_t>{0, 100, 300, 700, 1500, 3100, 4700, 6300, 7900}));
  EXPECT_EQ(h.timeout_times, (std::vector<std::uint32_t>{9500}));
  EXPECT_EQ(h.manager->outstanding(), 0u);
  // The bytes on the wire are the stamped record.
  ASSERT_FALSE(h.sent.empty());
  EXPECT_EQ(h.sent.front().size(), kPeerAddressQuerySize);
  EXPECT_FALSE(h.Deliver(h.Answer(id)));  // nothing left to answer
}

TEST(UdpRequest, AnAnswerAfterTheThirdSendEndsTheRetries) {
  Harness h;
  UdpRequest* request = h.NewRequest();
  const std::uint32_t id = request->id();
  h.manager->Send(request);
  h.RunUntil(300);
  ASSERT_EQ(h.send_times.size(), 3u);
  EXPECT_FALSE(h.Deliver(h.Answer(id ^ 1)));               // unknown id
  EXPECT_FALSE(h.Deliver(h.Answer(id).substr(0, 19)));     // too short to hold an id
  EXPECT_FALSE(h.Deliver(h.Answer(id), talk_base::SocketAddress(0x7F000001u, 4001)));  // not where it went
  EXPECT_TRUE(h.answers.empty());
  EXPECT_TRUE(h.Deliver(h.Answer(id)));
  EXPECT_EQ(h.answers, (std::vector<std::uint32_t>{id}));
  // After the match, the remaining retries and the time-out never come.
  h.RunUntil(12000);
  EXPECT_EQ(h.send_times.size(), 3u);
  EXPECT_TRUE(h.timeout_times.empty());
}

// Hands out the same bytes every time, so every request draws the same id.
class StuckGenerator : public talk_base::RandomGenerator {
 public:
  bool Init(const void*, std::size_t) override { return true; }
  bool Generate(void* buffer, std::size_t length) override {
    std::memset(buffer, 0x5A, length);
    return true;
  }
};

TEST(UdpRequest, ACollidingIdIsDrawnAnewSoNeitherRequestIsOrphaned) {
  Harness h;
  talk_base::SetRandomGeneratorForTesting(std::make_unique<StuckGenerator>());
  UdpRequest* first = h.NewRequest();
  UdpRequest* second = h.NewRequest();
  talk_base::SetRandomGeneratorForTesting(nullptr);
  // The stuck generator gives both requests one id before either is sent.
  ASSERT_EQ(first->id(), second->id());
  h.manager->Send(first);
  h.manager->Send(second);
  EXPECT_EQ(h.manager->outstanding(), 2u);
  // Send drew a new id for one of them, so both ids are read only after the sends.
  ASSERT_NE(first->id(), second->id());
  const std::uint32_t second_id = second->id();
  EXPECT_TRUE(h.Deliver(h.Answer(first->id())));
  EXPECT_TRUE(h.Deliver(h.Answer(second_id)));
  EXPECT_EQ(h.answers.size(), 2u);
  EXPECT_EQ(h.manager->outstanding(), 0u);
}

TEST(UdpRequest, DestroyingTheManagerFromASlotOrWithRequestsQueuedIsSafe) {
  {
    Harness h;
    h.destroy_manager_in_slot = true;
    UdpRequest* request = h.NewRequest();
    h.manager->Send(h.NewRequest());
    h.manager->Send(request);
    // Both requests make their first send at 0.
    h.RunUntil(0);
    EXPECT_TRUE(h.Deliver(h.Answer(request->id())));  // the slot deleted the manager
    EXPECT_EQ(h.manager, nullptr);
    h.RunUntil(12000);  // the other request was deleted with its queued retries
  }
  {
    Harness h;
    h.destroy_manager_in_slot = true;
    h.manager->Send(h.NewRequest());
    h.manager->Send(h.NewRequest());
    h.RunUntil(12000);  // the first time-out deletes the manager and the other request
    // Both were sent at 0 and would time out together at 9,500; only the first reaches the slot.
    EXPECT_EQ(h.timeout_times.size(), 1u);
  }
  {
    Harness h;
    h.manager->Send(h.NewRequest());
    h.RunUntil(50);
    h.manager.reset();  // retries still queued
    h.RunUntil(12000);
    // With the manager gone, none of its requests' queued retries or time-outs reaches the
    // harness.
    EXPECT_TRUE(h.timeout_times.empty());
  }
}

TEST(UdpRequest, ARequestThatCannotGoTimesOutOnTheNextTurnUnsent) {
  Harness h;
  h.manager->FailLater(h.NewRequest());
  EXPECT_TRUE(h.timeout_times.empty());  // never inside the caller's call
  h.RunUntil(0);
  // The time-out comes at 0 on the first dispatch, and no byte is ever sent.
  EXPECT_EQ(h.timeout_times, (std::vector<std::uint32_t>{0}));
  EXPECT_TRUE(h.send_times.empty());
}

}  // namespace
}  // namespace p2p
