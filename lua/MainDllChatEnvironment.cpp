// The chat objects' questions answered by the main object, its services and the settings.
#include "lua/MainDllChatEnvironment.h"

#include "app/main_object/MainDll.h"
#include "app/main_object/current_login.h"
#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/UserService.h"
#include "app/settings/XSettings.h"
#include "app/shell/message_box.h"
#include "lua/LuaOrvaneChatFactory.h"

namespace lua {

namespace {

constexpr std::uint32_t kStrangerTeam = 3000000;

// Stands in when there is no main object: no link, nothing posted.
class NoLinkRoad : public OimLinkRoad {
 public:
  bool WithTransferLink(const std::function<void(OimThread&)>&) override { return false; }
  int TransferLinkState() override { return 0; }
};

UserService* Users() {
  MainDll* main = MainDll::GetInstance();
  return main != nullptr ? main->GetUserService() : nullptr;
}

std::string FriendName(UserService& users, std::uint64_t id) {
  for (const FriendRecord& f : users.Friends()) {
    if (f.friend_id == id) return f.note_name;
  }
  return {};
}

}  // namespace

std::uint64_t MainDllChatEnvironment::CurrentUserId() { return GetCurrentUserId(); }

std::string MainDllChatEnvironment::ChatRecordPath() {
  MainDll* main = MainDll::GetInstance();
  return main != nullptr ? main->GetChatRecordPath() : std::string();
}

talk_base::Thread* MainDllChatEnvironment::UiThread() {
  MainDll* main = MainDll::GetInstance();
  return main != nullptr ? main->GetUiThread() : nullptr;
}

std::int64_t MainDllChatEnvironment::TimeOffset() {
  MainDll* main = MainDll::GetInstance();
  return main != nullptr ? main->GetTimeOffset() : 0;
}

OimLinkRoad& MainDllChatEnvironment::LinkRoad() {
  static NoLinkRoad none;
  MainDll* main = MainDll::GetInstance();
  return main != nullptr ? static_cast<OimLinkRoad&>(*main) : none;
}

bool MainDllChatEnvironment::IsMyFriend(std::uint64_t id) {
  UserService* users = Users();
  return users != nullptr && users->JudgeIsMyFriend(id) != 0;
}

bool MainDllChatEnvironment::IsInFriendList(std::uint64_t id) {
  UserService* users = Users();
  return users != nullptr && users->JudgeIsInFriendList(id) != 0;
}

bool MainDllChatEnvironment::IsMaskedUser(std::uint64_t id) {
  UserService* users = Users();
  return users != nullptr && (users->JudgeUserIsMaskMsg(id) != 0 || users->JudgeIsBlackList(id) != 0);
}

int MainDllChatEnvironment::OwnStatus() {
  UserService* users = Users();
  return users != nullptr ? users->OwnStatus() : 0;
}

std::string MainDllChatEnvironment::OwnName() {
  UserService* users = Users();
  std::string name = users != nullptr ? FriendName(*users, CurrentUserId()) : std::string();
  return name.empty() ? std::to_string(CurrentUserId()) : name;
}

void MainDllChatEnvironment::SendStrangerNote(std::uint64_t peer) {
  if (UserService* users = Users()) users->SendStrangerNote(peer, kStrangerTeam);
}

bool MainDllChatEnvironment::IsMaskedGroup(std::uint64_t group_id) {
  MainDll* main = MainDll::GetInstance();
  GroupService* groups = main != nullptr ? main->GetGroupService() : nullptr;
  return groups != nullptr && groups->IsMaskGroupMsg(group_id) != 0;
}

bool MainDllChatEnvironment::AcceptsDepartment(std::uint64_t dept_id) {
  MainDll* main = MainDll::GetInstance();
  EnterpriseService* enterprise = main != nullptr ? main->GetEnterpriseService() : nullptr;
  return enterprise != nullptr && enterprise->AcceptDeptMessage(dept_id) != 0;
}

std::uint64_t MainDllChatEnvironment::EnterpriseId() {
  MainDll* main = MainDll::GetInstance();
  EnterpriseService* enterprise = main != nullptr ? main->GetEnterpriseService() : nullptr;
  return enterprise != nullptr ? enterprise->EnterpriseId() : 0;
}

std::string MainDllChatEnvironment::DisplayName(int kind, std::uint64_t id) {
  MainDll* main = MainDll::GetInstance();
  if (main == nullptr) return {};
  UserService* users = main->GetUserService();
  EnterpriseService* enterprise = main->GetEnterpriseService();
  const auto member = [&] { return enterprise != nullptr ? enterprise->MemberName(id) : std::string(); };
  const auto friend_name = [&] { return users != nullptr ? FriendName(*users, id) : std::string(); };
  std::string name = kind == 3 ? member() : friend_name();
  if (name.empty()) name = kind == 3 ? friend_name() : member();
  return name;
}

bool MainDllChatEnvironment::SendServiceText(const OrvaneChatTextMsg& item) {
  MainDll* main = MainDll::GetInstance();
  if (main == nullptr) return false;
  switch (item.kind) {
    case 2:
      if (GroupService* groups = main->GetGroupService()) return groups->SendGroupMessage(item) != 0;
      return false;
    case 3:
      if (EnterpriseService* enterprise = main->GetEnterpriseService()) {
        return enterprise->SendEnterpriseMessage(item) != 0;
      }
      return false;
    case 7:
      if (DiscussService* discuss = main->GetDiscussService()) return discuss->SendDiscussMessage(item) != 0;
      return false;
    default: return false;
  }
}

bool MainDllChatEnvironment::AutoReplyOn() { return XSettings::instance().use_auto_reply() != 0; }

std::string MainDllChatEnvironment::AutoReplyPrompt() {
  const XSettings& settings = XSettings::instance();
  const std::vector<std::string> prompts = settings.prompt_messages();
  const std::int32_t selected = settings.selected_prompt();
  if (selected < 0 || static_cast<std::size_t>(selected) >= prompts.size()) return {};
  return prompts[static_cast<std::size_t>(selected)];
}

void MainDllChatEnvironment::ReportStoreFailure(const std::string& message) {
  // The record was shown but not kept; the program goes on (a full disk is the usual cause).
  ShowMessageBox("可用磁盘空间不足，请及时清理。", "orvane: " + message);
}

LuaOrvaneChatFactory* ProgramChatFactory() {
  static MainDllChatEnvironment* env = new MainDllChatEnvironment();
  static ChatRecordStore* store = new ChatRecordStore();
  // Never destroyed: links and services of the last login may still hold its slots at exit.
  static LuaOrvaneChatFactory* factory = new LuaOrvaneChatFactory(*env, *store);
  return factory;
}

}  // namespace lua
