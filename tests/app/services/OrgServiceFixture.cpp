/*
 * Provides the test doubles and the fixture shared by the group, discussion and enterprise service
 * tests. FrameRecorder stores what the service reports: login values come through its signal, and
 * texts, failures, closed conversations and picture notes come through the chat sink overrides.
 * Each kind goes into its own RecordList, so tests can read it or wait on it. FakeOrgStore writes
 * each store call as a line of text under one mutex, keeps the broadcast records, and hands out
 * row ids from a single counter that starts at 100. OrgServiceTest::Start connects both links
 * before it builds the service; Deliver follows each frame with a unique marker frame and waits
 * for the marker's UI event, and RunRows drives whole tables of frames through Deliver.
 */
#include "tests/app/services/OrgServiceFixture.h"

namespace service_test {

void FrameRecorder::Watch(ServiceFrame& service) {
  // Only login values arrive through a signal; everything else reaches this object because it is
  // the service's chat sink.
  service.SignalLoginValue.Connect(this, &FrameRecorder::OnLoginValue);
}

void FrameRecorder::OnLoginValue(int value) { login_values_.Add(value); }

void FrameRecorder::OnServiceText(const lua::OrvaneChatTextMsg& text) {
  // The base fake runs first so its behaviour is kept, and then the text is recorded.
  FakeChatLink::OnServiceText(text);
  texts_.Add(text);
}

void FrameRecorder::OnServiceTextFailed(const lua::OrvaneChatTextMsg& text) {
  FakeChatLink::OnServiceTextFailed(text);
  failed_.Add(text);
}

void FrameRecorder::OnConversationGone(int kind, std::uint64_t id) { gone_.Add({kind, id}); }

void FrameRecorder::OnPictureNote(int kind, std::uint64_t sender, const std::string& name, int value) {
  // For example, kind 1, sender 42, name "a.png" and value 3 give "1/42/a.png/3".
  pictures_.Add(std::to_string(kind) + "/" + std::to_string(sender) + "/" + name + "/" + std::to_string(value));
}

// Waits on the recorded texts for `count` entries, bounded by kDeadline, and returns what
// WaitCount reports.
bool FrameRecorder::WaitForTexts(std::size_t count) { return texts_.WaitCount(count, kDeadline); }

std::vector<int> FrameRecorder::LoginValues() { return login_values_.Items(); }
std::vector<lua::OrvaneChatTextMsg> FrameRecorder::Texts() { return texts_.Items(); }
std::vector<lua::OrvaneChatTextMsg> FrameRecorder::Failed() { return failed_.Items(); }
std::vector<std::pair<int, std::uint64_t>> FrameRecorder::Gone() { return gone_.Items(); }
std::vector<std::string> FrameRecorder::Pictures() { return pictures_.Items(); }

void FakeOrgStore::Note(std::string call) {
  // Note takes the mutex itself, so a caller must call it before taking the lock, never while
  // holding it; std::mutex is not recursive and would deadlock.
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
}

void FakeOrgStore::InsertGroupBasicInfo(const GroupInfoRecord& r) { Note("InsertGroupBasicInfo " + std::to_string(r.group_id())); }
void FakeOrgStore::InsertDiscussBasicInfo(const DiscussInfoRecord& r) {
  Note("InsertDiscussBasicInfo " + std::to_string(r.discuss_id()));
}
void FakeOrgStore::InsertEnterpriseBasicInfo(const EnterpriseInfoRecord& r) {
  Note("InsertEnterpriseBasicInfo " + std::to_string(r.company_id()));
}

int FakeOrgStore::InsertEnterpriseBroadCast(const BroadcastNoticeRecord& record, std::uint32_t* notice_id) {
  // Note comes before the lock below for the reason given in Note.
  Note("InsertEnterpriseBroadCast");
  std::lock_guard<std::mutex> lock(mutex_);
  // The record and the id are taken under one lock. Received and sent broadcasts draw on the same
  // counter, so no two rows share an id: the first gets 100, the next 101.
  received_.push_back(record);
  *notice_id = next_row_++;
  return 1;
}

int FakeOrgStore::SaveEnterpriseBroadCast(const SentBroadcastRecord& record, std::uint32_t* notice_id) {
  Note("SaveEnterpriseBroadCast");
  std::lock_guard<std::mutex> lock(mutex_);
  sent_.push_back(record);
  *notice_id = next_row_++;
  return 1;
}

int FakeOrgStore::DelEnterpriseAllBroadCast() {
  Note("DelEnterpriseAllBroadCast");
  return 1;
}

int FakeOrgStore::DeleteEnterpriseMsgFilter() {
  Note("DeleteEnterpriseMsgFilter");
  return 1;
}

std::vector<std::string> FakeOrgStore::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so the test can iterate over it while service threads keep
  // writing.
  return calls_;
}

std::vector<BroadcastNoticeRecord> FakeOrgStore::Received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<SentBroadcastRecord> FakeOrgStore::Sent() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

void OrgServiceTest::Start(const ServiceTraits& traits, const std::function<std::unique_ptr<ServiceFrame>()>& make) {
  traits_ = traits;
  host.SetSessionKey("SESSION-KEY");
  // The main link always uses server number 1; the service's own link uses the number from the
  // traits.
  main_link = std::make_unique<OvServer>(FakeServiceServer::AddressNetworkOrder(), main_server.port(), 1);
  link = std::make_unique<OvServer>(FakeServiceServer::AddressNetworkOrder(), server.port(), traits.server_number);
  frame = make();
  frame->AttachToConnection();
  // The recorder watches the service only after the service is attached to its connection.
  signals.Watch(*frame);
  // Reconnect returns 1 on success. The waits that follow make sure both fake servers have a peer
  // before any frame is sent.
  ASSERT_EQ(main_link->Reconnect(), 1);
  ASSERT_EQ(link->Reconnect(), 1);
  ASSERT_TRUE(main_server.WaitForConnections(1));
  ASSERT_TRUE(server.WaitForConnections(1));
}

void OrgServiceTest::TearDown() {
  // The service goes first, while its connection still reads: it must detach itself.
  frame.reset();
  link.reset();
  main_link.reset();
}

void OrgServiceTest::Deliver(std::uint32_t command, const std::vector<std::uint8_t>& body, std::uint32_t sequence) {
  ASSERT_TRUE(server.SendFrame(command, body, sequence));
  // The counter makes each marker different: the first Deliver uses 0xC0DE0001 and the second
  // 0xC0DE0002. An event left over from an earlier call therefore cannot satisfy this wait.
  const std::vector<std::uint8_t> mark = traits_.marker_body(0xC0DE0000 + ++sentinel_);
  ASSERT_TRUE(server.SendFrame(traits_.marker_command, mark));
  // The expected event payload is 20 zero bytes followed by the marker body.
  std::vector<std::uint8_t> want(20, 0);
  want.insert(want.end(), mark.begin(), mark.end());
  // An ASSERT failure here only returns from Deliver. The calling test goes on unless it checks
  // for a fatal failure.
  ASSERT_TRUE(host.WaitForEvent(traits_.marker_event, &want));
}

ServicePacket OrgServiceTest::Sent(std::uint32_t command, int nth) {
  auto packet = server.WaitForPacket(command, nth);
  // On a timeout this records a non-fatal failure and returns a default packet, so the test can
  // keep running.
  EXPECT_TRUE(packet.has_value()) << "no packet " << command << " #" << nth;
  return packet.value_or(ServicePacket{});
}

std::uint32_t OrgServiceTest::SequenceOf(std::uint32_t command, const std::function<int()>& call) {
  // The count is taken before the call, so the zero-based index `before` selects the packet this
  // call sends. With two earlier packets, index 2 is the third.
  const int before = server.CountOf(command);
  EXPECT_EQ(call(), 1);
  auto sent = server.WaitForPacket(command, before);
  EXPECT_TRUE(sent.has_value());
  // Returns 0 when nothing arrived.
  return sent ? sent->sequence : 0;
}

std::vector<std::uint32_t> OrgServiceTest::EventIds() {
  std::vector<std::uint32_t> ids;
  for (const UiEvent& e : host.Events()) ids.push_back(e.id);
  // Drop the end marks.
  ids.erase(std::remove(ids.begin(), ids.end(), traits_.marker_event), ids.end());
  return ids;
}

void OrgServiceTest::RunRows(std::span<const Row> rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Events are cleared for each row, so a row is compared only with what its own frame raised.
    host.ClearEvents();
    Deliver(row.command, row.body, row.sequence);
    EXPECT_EQ(EventIds(), row.events);
    // The optional check runs after the event list has been compared.
    if (row.check) row.check();
  }
}

OrgServiceTest::Row OrgServiceTest::Refusal(std::uint32_t reason, std::uint32_t sequence, std::vector<std::uint32_t> events) {
  // For reason 5 this row reads "refused, reason 5". It sends command 100000 with
  // ErrorAckBody(reason) and the given sequence, and has no check.
  return Row{"refused, reason " + std::to_string(reason), 100000, ErrorAckBody(reason), std::move(events), nullptr, sequence};
}

std::vector<std::uint8_t> ErrorAckBody(std::uint32_t reason, std::uint32_t type) {
  // The body is 8 bytes: the type, which defaults to 1, followed by the reason, each as a u32.
  return PacketBytes().U32(type).U32(reason).Take();
}

}  // namespace service_test
