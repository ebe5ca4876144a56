// Stand-ins for what the services need of the shell, the store and the chat objects:
// they accept everything and keep nothing, so one input's run leaves no state behind.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/services/ChatLink.h"
#include "app/services/PresenceMonitor.h"
#include "app/services/ServiceHost.h"
#include "app/services/ServiceStores.h"
#include "app/services/UserStore.h"

namespace fuzz {

// Reports a logged-in user with fixed id 10001 and fixed client version 3230, and drops every
// message, request and setting it is given.
class NullServiceHost : public ServiceHost {
 public:
  void SendUiMessage(std::uint32_t, const void*, std::uint32_t) override {}
  std::uint64_t GetMyUserId() const override { return 10001; }
  bool IsLoggedIn() const override { return true; }
  // The session key is the one value kept: GetSessionKey returns the last key set, or an empty
  // string before any.
  void SetSessionKey(std::string_view key) override { key_ = key; }
  std::string GetSessionKey() const override { return key_; }
  void RequestUserRecord(std::uint64_t, bool) override {}
  void KeepLoginAnswer(std::span<const std::uint8_t>) override {}
  void SetSettingValue(const std::string&, const std::string&, const std::string&) override {}
  PresenceSettings GetPresenceSettings() const override { return {}; }
  std::int32_t GetClientVersion() const override { return 3230; }
  // The database path points under a folder named nonexistent, so anything opening it should find
  // no file.
  std::string GetLoginDbPath() const override { return "/nonexistent/loginfo.db"; }
  void RequestRestart() override {}
  // Callers get no presence monitor at all and must cope with a null pointer.
  std::unique_ptr<PresenceMonitor> CreatePresenceMonitor() override { return nullptr; }

 private:
  std::string key_;
};

// One object stands in for all four stores, so a service that takes several of them can be handed
// the same instance for each.
class NullStores : public UserStore, public GroupStore, public DiscussStore, public EnterpriseStore {
 public:
  int Initialize() override { return 1; }
  void LoadVersions() override {}
  void LoadCachedLists() override {}
  void InsertUserBasicInfo(std::span<const std::uint8_t>) override {}
  void ForgetSavedPassword(std::uint64_t) override {}
  void InsertGroupBasicInfo(const GroupInfoRecord&) override {}
  void InsertDiscussBasicInfo(const DiscussInfoRecord&) override {}
  void InsertEnterpriseBasicInfo(const EnterpriseInfoRecord&) override {}
  // Every insert reports notice id 1, so two broadcasts get the same id; notice_id is written
  // without a null check and must point to storage.
  int InsertEnterpriseBroadCast(const BroadcastNoticeRecord&, std::uint32_t* notice_id) override {
    *notice_id = 1;
    return 1;
  }
  int SaveEnterpriseBroadCast(const SentBroadcastRecord&, std::uint32_t* notice_id) override {
    *notice_id = 1;
    return 1;
  }
  int DelEnterpriseAllBroadCast() override { return 1; }
  int DeleteEnterpriseMsgFilter() override { return 1; }
};

class NullChatLink : public ChatLink {
 public:
  // Never a customer-service account, so code that runs only for one is not reached through this
  // link.
  bool IsSelfCustomerService() const override { return false; }
  void NotifyCustomerService(const FriendRecord&) override {}
};

}  // namespace fuzz
