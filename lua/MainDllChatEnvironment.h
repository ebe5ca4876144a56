// The chat objects' view of the running client: the main object, its services and settings.
#pragma once

#include "lua/ChatEnvironment.h"

namespace lua {

// Any thread; every question goes to the main object of the moment (none: empty answers).
class MainDllChatEnvironment : public ChatEnvironment {
 public:
  std::uint64_t CurrentUserId() override;
  std::string ChatRecordPath() override;
  talk_base::Thread* UiThread() override;
  std::int64_t TimeOffset() override;
  OimLinkRoad& LinkRoad() override;
  bool IsMyFriend(std::uint64_t id) override;
  bool IsInFriendList(std::uint64_t id) override;
  bool IsMaskedUser(std::uint64_t id) override;
  int OwnStatus() override;
  std::string OwnName() override;
  void SendStrangerNote(std::uint64_t peer) override;
  bool IsMaskedGroup(std::uint64_t group_id) override;
  bool AcceptsDepartment(std::uint64_t dept_id) override;
  std::uint64_t EnterpriseId() override;
  std::string DisplayName(int kind, std::uint64_t id) override;
  bool SendServiceText(const OrvaneChatTextMsg& item) override;
  bool AutoReplyOn() override;
  std::string AutoReplyPrompt() override;
  void ReportStoreFailure(const std::string& message) override;
};

class LuaOrvaneChatFactory;
// The program's factory over the main object, made on first use and never destroyed.
LuaOrvaneChatFactory* ProgramChatFactory();

}  // namespace lua
