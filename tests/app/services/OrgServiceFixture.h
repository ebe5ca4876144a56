// A group, enterprise or discussion service wired to its own connection on a loopback
// fake server, plus a main connection on a second fake server for status requests, with
// fakes of the shell, the store and the chat objects, and a recorder of its signals.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/OvServer.h"
#include "app/services/ServiceStores.h"
#include "tests/app/services/FakeServiceHost.h"
#include "tests/app/services/ServiceTestKit.h"
#include "tests/support/FakeServiceServer.h"
#include "tests/support/PacketBytes.h"
#include "tests/support/Recorder.h"

namespace service_test {

using test_support::FakeServiceServer;
using test_support::PacketBytes;
using test_support::ServicePacket;
using test_support::LoadU32;
using test_support::LoadU64;

// The service's login values (its signal) and everything it hands the chat sink.
class FrameRecorder : public FakeChatLink, public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  void Watch(ServiceFrame& service);
  void OnLoginValue(int value);
  void OnServiceText(const lua::OrvaneChatTextMsg& text) override;
  void OnServiceTextFailed(const lua::OrvaneChatTextMsg& text) override;
  void OnConversationGone(int kind, std::uint64_t id) override;
  void OnPictureNote(int kind, std::uint64_t sender, const std::string& name, int value) override;
  bool WaitForTexts(std::size_t count);
  std::vector<int> LoginValues();
  std::vector<lua::OrvaneChatTextMsg> Texts();
  std::vector<lua::OrvaneChatTextMsg> Failed();
  std::vector<std::pair<int, std::uint64_t>> Gone();
  std::vector<std::string> Pictures();  // "kind/sender/name/value"

 private:
  test_support::RecordList<int> login_values_;
  test_support::RecordList<lua::OrvaneChatTextMsg> texts_, failed_;
  test_support::RecordList<std::pair<int, std::uint64_t>> gone_;
  test_support::RecordList<std::string> pictures_;
};

class FakeOrgStore : public GroupStore, public DiscussStore, public EnterpriseStore {
 public:
  void InsertGroupBasicInfo(const GroupInfoRecord& record) override;
  void InsertDiscussBasicInfo(const DiscussInfoRecord& record) override;
  void InsertEnterpriseBasicInfo(const EnterpriseInfoRecord& record) override;
  int InsertEnterpriseBroadCast(const BroadcastNoticeRecord& record, std::uint32_t* notice_id) override;
  int SaveEnterpriseBroadCast(const SentBroadcastRecord& record, std::uint32_t* notice_id) override;
  int DelEnterpriseAllBroadCast() override;
  int DeleteEnterpriseMsgFilter() override;
  std::vector<std::string> Calls();  // "InsertGroupBasicInfo 7", ...
  std::vector<BroadcastNoticeRecord> Received();
  std::vector<SentBroadcastRecord> Sent();

 private:
  void Note(std::string call);
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<BroadcastNoticeRecord> received_;
  std::vector<SentBroadcastRecord> sent_;
  std::uint32_t next_row_ = 100;
};

// One service under test. `marker` names a packet the service answers with a UI event
// that carries the packet's body, so Deliver knows when everything before it ran.
struct ServiceTraits {
  int server_number;
  std::uint32_t marker_command;
  std::uint32_t marker_event;
  std::function<std::vector<std::uint8_t>(std::uint32_t)> marker_body;
};

class OrgServiceTest : public ::testing::Test {
 protected:
  // Connects both links and the service made by `make` (after the connections exist).
  void Start(const ServiceTraits& traits, const std::function<std::unique_ptr<ServiceFrame>()>& make);
  void TearDown() override;
  // Sends a frame to the service and waits until it and everything before it ran.
  void Deliver(std::uint32_t command, const std::vector<std::uint8_t>& body, std::uint32_t sequence = 0);
  ServicePacket Sent(std::uint32_t command, int nth = 0);
  // The sequence of the packet `call` sends.
  std::uint32_t SequenceOf(std::uint32_t command, const std::function<int()>& call);
  std::vector<std::uint32_t> EventIds();

  // One packet of a dispatcher table: what it raises, in order, and what it changes.
  struct Row {
    std::string what;
    std::uint32_t command;
    std::vector<std::uint8_t> body;
    std::vector<std::uint32_t> events;
    std::function<void()> check;
    std::uint32_t sequence = 0;
  };
  void RunRows(std::span<const Row> rows);
  // An error acknowledgement with this reason, answering the request of `sequence`.
  static Row Refusal(std::uint32_t reason, std::uint32_t sequence, std::vector<std::uint32_t> events);

  FakeServiceServer server;       // the service's own server
  FakeServiceServer main_server;  // the main server, for status requests
  FakeServiceHost host;
  FakeOrgStore store;
  FrameRecorder signals;  // also the services' chat sink
  std::unique_ptr<OvServer> main_link;
  std::unique_ptr<OvServer> link;
  std::unique_ptr<ServiceFrame> frame;

 private:
  ServiceTraits traits_{};
  std::uint32_t sentinel_ = 0;
};

std::vector<std::uint8_t> ErrorAckBody(std::uint32_t reason, std::uint32_t type = 1);

}  // namespace service_test
