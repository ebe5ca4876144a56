// A chat factory over a fake client: the test's thread is the UI thread, the user and his
// chatrecord.db are the test's to switch, the services' answers are settable, and a Lua
// host has the chat and JSON objects registered.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/OimLinkRoad.h"
#include "lua/ChatEnvironment.h"
#include "lua/ChatRecordStore.h"
#include "lua/LuaOrvaneChatFactory.h"
#include "talk_base/thread/ScopedCurrentThread.h"
#include "tests/support/LuaHost.h"
#include "tests/support/TempDir.h"

namespace chat_test {

// No transfer link: personal texts fail, nothing is posted to a link.
class NoLink : public OimLinkRoad {
 public:
  bool WithTransferLink(const std::function<void(OimThread&)>&) override { return false; }
  int TransferLinkState() override { return 0; }
};

class FakeChatEnvironment : public lua::ChatEnvironment {
 public:
  std::uint64_t CurrentUserId() override { return user; }
  std::string ChatRecordPath() override { return path; }
  talk_base::Thread* UiThread() override { return ui; }
  std::int64_t TimeOffset() override { return offset_s; }
  OimLinkRoad& LinkRoad() override { return *road; }
  bool IsMyFriend(std::uint64_t id) override { return id == user || friends.count(id) != 0; }
  bool IsInFriendList(std::uint64_t id) override { return IsMyFriend(id); }
  bool IsMaskedUser(std::uint64_t id) override { return masked.count(id) != 0; }
  int OwnStatus() override { return status; }
  std::string OwnName() override { return "me"; }
  void SendStrangerNote(std::uint64_t peer) override { stranger_notes.push_back(peer); }
  bool IsMaskedGroup(std::uint64_t id) override { return masked.count(id) != 0; }
  bool AcceptsDepartment(std::uint64_t id) override { return refused_departments.count(id) == 0; }
  std::uint64_t EnterpriseId() override { return enterprise; }
  std::string DisplayName(int, std::uint64_t id) override { return names.count(id) ? names[id] : ""; }
  bool SendServiceText(const lua::OrvaneChatTextMsg& item) override {
    service_sends.push_back(item);
    return true;
  }
  bool AutoReplyOn() override { return auto_reply; }
  std::string AutoReplyPrompt() override { return "away"; }
  void ReportStoreFailure(const std::string& message) override { store_failures.push_back(message); }

  std::uint64_t user = 5001;
  std::string path;
  talk_base::Thread* ui = nullptr;
  std::int64_t offset_s = 0;
  OimLinkRoad* road = nullptr;
  std::set<std::uint64_t> friends, masked, refused_departments;
  std::map<std::uint64_t, std::string> names;
  int status = 1;
  std::uint64_t enterprise = 0;
  bool auto_reply = false;
  std::vector<std::uint64_t> stranger_notes;
  std::vector<lua::OrvaneChatTextMsg> service_sends;
  std::vector<std::string> store_failures;
};

class ChatKit {
 public:
  ChatKit();
  ~ChatKit();

  // A new chatrecord.db with its tables for the user; the environment switches to it.
  std::string UseUser(std::uint64_t user);
  // Runs what was posted to the UI thread.
  void Pump();
  // A record as the link or a service hands it over (date in milliseconds).
  void Receive(int kind, std::uint64_t first, std::uint64_t second, std::uint64_t third, const std::string& text,
               int type, std::uint64_t date_ms = 1700000000000);

  test_support::TempDir dir;
  test_support::LuaHost host;
  talk_base::ScopedCurrentThread ui;
  NoLink no_link;
  FakeChatEnvironment env;
  lua::ChatRecordStore store;
  lua::LuaOrvaneChatFactory factory{env, store};
};

// A personal record (kind 1) as the link delivers it.
lua::OrvaneChatTextMsg Personal(std::uint64_t sender, const std::string& text, int type, std::uint64_t date_ms);

}  // namespace chat_test
