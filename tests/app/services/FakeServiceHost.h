// Fakes of what the services need from the shell, the store and the chat objects; they
// record what the services hand them, and tests wait for it with a deadline.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/services/ChatLink.h"
#include "app/services/PresenceMonitor.h"
#include "app/services/ServiceHost.h"
#include "app/services/UserStore.h"
#include "tests/app/services/ServiceTestKit.h"
#include "tests/support/Recorder.h"

namespace service_test {

struct UiEvent {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> payload;  // empty when none was passed
  bool had_payload = false;
};

class FakePresenceMonitor : public PresenceMonitor {
 public:
  void Start() override { started = true; }
  bool started = false;
};

class FakeServiceHost : public ServiceHost {
 public:
  void SendUiMessage(std::uint32_t event_id, const void* data, std::uint32_t length) override;
  std::uint64_t GetMyUserId() const override { return my_id.load(); }
  bool IsLoggedIn() const override { return logged_in.load(); }
  void SetSessionKey(std::string_view key) override;
  std::string GetSessionKey() const override;
  void RequestUserRecord(std::uint64_t user_id, bool unless_known) override;
  void KeepLoginAnswer(std::span<const std::uint8_t> answer) override;
  void SetSettingValue(const std::string& section, const std::string& key, const std::string& value) override;
  PresenceSettings GetPresenceSettings() const override { return presence; }
  std::int32_t GetClientVersion() const override { return 3230; }
  std::string GetLoginDbPath() const override { return login_db_path; }
  void RequestRestart() override { ++restarts; }
  std::unique_ptr<PresenceMonitor> CreatePresenceMonitor() override;

  std::vector<UiEvent> Events();
  void ClearEvents();
  // Waits for an event with this id (and payload, when one is given).
  bool WaitForEvent(std::uint32_t id, const std::vector<std::uint8_t>* payload = nullptr,
                    std::chrono::milliseconds deadline = kDeadline);
  std::string SessionKey();
  std::vector<std::uint8_t> LoginAnswer();
  std::vector<std::string> SettingWrites();
  // The user records the services asked for: (user id, unless known).
  std::vector<std::pair<std::uint64_t, bool>> UserRequests();

  std::atomic<std::uint64_t> my_id{10001};  // a test may change it while the receive thread reads it
  std::atomic<bool> logged_in{false};
  PresenceSettings presence;
  std::string login_db_path;
  std::atomic<int> restarts{0};
  FakePresenceMonitor* monitor = nullptr;  // the last one made; owned by the service

 private:
  mutable std::mutex mutex_;  // the fields below but events_, which keeps its own
  std::vector<std::pair<std::uint64_t, bool>> user_requests_;
  test_support::RecordList<UiEvent> events_;
  std::string session_key_;
  std::vector<std::uint8_t> login_answer_;
  std::vector<std::string> settings_;
};

class FakeUserStore : public UserStore {
 public:
  int Initialize() override { return initialize_result; }
  void LoadVersions() override {
    if (load_versions) load_versions();
  }
  void LoadCachedLists() override {
    if (load_lists) load_lists();
  }
  void InsertUserBasicInfo(std::span<const std::uint8_t> record) override;
  void ForgetSavedPassword(std::uint64_t user_id) override {
    std::scoped_lock guard(mutex_);
    forgotten_.push_back(user_id);
  }
  std::vector<std::uint64_t> Forgotten() {
    std::scoped_lock guard(mutex_);
    return forgotten_;
  }
  std::vector<std::vector<std::uint8_t>> Inserted();

  int initialize_result = 0;
  std::function<void()> load_versions;
  std::function<void()> load_lists;

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> inserted_;
  std::vector<std::uint64_t> forgotten_;
};

class FakeChatLink : public ChatLink {
 public:
  bool IsSelfCustomerService() const override { return self_customer_service; }
  void NotifyCustomerService(const FriendRecord& new_friend) override;
  std::vector<FriendRecord> Notified();
  void OnServiceText(const lua::OrvaneChatTextMsg& text) override;
  void OnServiceTextFailed(const lua::OrvaneChatTextMsg& text) override;
  std::vector<lua::OrvaneChatTextMsg> ServiceTexts();
  std::vector<lua::OrvaneChatTextMsg> FailedTexts();

  bool self_customer_service = false;

 private:
  std::mutex mutex_;
  std::vector<FriendRecord> notified_;
  std::vector<lua::OrvaneChatTextMsg> texts_, failed_;
};

}  // namespace service_test
