// The chat objects' questions answered by the main object, its services and the settings.
#include "lua/MainDllChatEnvironment.h"

#include "app/main_object/LoginLinks.h"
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

// Passed as the team argument of every stranger note.
constexpr std::uint32_t kStrangerTeam = 3000000;

// Stands in when there is no main object: no link, nothing posted.
class NoLinkRoad : public OimLinkRoad {
 public:
  // Returns false without running the callback. OrvaneChat::SendText then leaves posted false and
  // raises a send-failed event.
  bool WithTransferLink(const std::function<void(OimThread&)>&) override { return false; }
  int TransferLinkState() override { return 0; }
};

// Asked from any thread: each answer borrows the login's services for that call only.
template <typename Answer, typename Ask>
Answer AskUsers(Answer none, Ask ask) {
  // Starts from the caller's default and overwrites it only when the main object exists and
  // WithUserService actually calls back. Otherwise the default is what comes back, for example
  // false for the Is... questions.
  MainDll* main = MainDll::GetInstance();
  if (main != nullptr) main->WithUserService([&](UserService& users) { none = ask(users); });
  return none;
}

// Same pattern as AskUsers, but over LoginLinks. Each service pointer there can be null, so every
// ask checks its own service, as the lambdas below do.
template <typename Answer, typename Ask>
Answer AskLinks(Answer none, Ask ask) {
  MainDll* main = MainDll::GetInstance();
  if (main != nullptr) main->WithLinks([&](LoginLinks& links) { none = ask(links); });
  return none;
}

// A linear scan of the friend list that returns the note name of the first matching friend. It
// gives an empty string when the id is not a friend or the note is empty.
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

// The main object is itself the OimLinkRoad. The static NoLinkRoad lives for the whole program, so
// the returned reference is valid even when there is no main object.
OimLinkRoad& MainDllChatEnvironment::LinkRoad() {
  static NoLinkRoad none;
  MainDll* main = MainDll::GetInstance();
  return main != nullptr ? static_cast<OimLinkRoad&>(*main) : none;
}

bool MainDllChatEnvironment::IsMyFriend(std::uint64_t id) {
  return AskUsers(false, [id](UserService& users) { return users.JudgeIsMyFriend(id) != 0; });
}

bool MainDllChatEnvironment::IsInFriendList(std::uint64_t id) {
  return AskUsers(false, [id](UserService& users) { return users.JudgeIsInFriendList(id) != 0; });
}

bool MainDllChatEnvironment::IsMaskedUser(std::uint64_t id) {
  return AskUsers(false, [id](UserService& users) {
    // A user counts as masked when either the message mask or the black list says so.
    return users.JudgeUserIsMaskMsg(id) != 0 || users.JudgeIsBlackList(id) != 0;
  });
}

int MainDllChatEnvironment::OwnStatus() {
  return AskUsers(0, [](UserService& users) { return users.OwnStatus(); });
}

std::string MainDllChatEnvironment::OwnName() {
  // The user is seldom in his own friend list: his name is his own profile's.
  std::string name = AskUsers(std::string(), [](UserService& users) { return users.OwnProfile().nick_name(); });
  // An empty nickname, or no main object, falls back to the decimal id, for example 12345 gives
  // "12345".
  return name.empty() ? std::to_string(CurrentUserId()) : name;
}

void MainDllChatEnvironment::SendStrangerNote(std::uint64_t peer) {
  // AskUsers needs an answer type, so the note's result is produced and then discarded.
  AskUsers(0, [peer](UserService& users) { return users.SendStrangerNote(peer, kStrangerTeam); });
}

bool MainDllChatEnvironment::IsMaskedGroup(std::uint64_t group_id) {
  return AskLinks(false, [group_id](LoginLinks& links) {
    return links.group_service != nullptr && links.group_service->IsMaskGroupMsg(group_id) != 0;
  });
}

bool MainDllChatEnvironment::AcceptsDepartment(std::uint64_t dept_id) {
  return AskLinks(false, [dept_id](LoginLinks& links) {
    return links.enterprise_service != nullptr && links.enterprise_service->AcceptDeptMessage(dept_id) != 0;
  });
}

std::uint64_t MainDllChatEnvironment::EnterpriseId() {
  return AskLinks(std::uint64_t{0}, [](LoginLinks& links) {
    return links.enterprise_service != nullptr ? links.enterprise_service->EnterpriseId() : std::uint64_t{0};
  });
}

std::string MainDllChatEnvironment::DisplayName(int kind, std::uint64_t id) {
  return AskLinks(std::string(), [kind, id](LoginLinks& links) {
    UserService* users = links.user_service.get();
    EnterpriseService* enterprise = links.enterprise_service.get();
    const auto member = [&] { return enterprise != nullptr ? enterprise->MemberName(id) : std::string(); };
    const auto friend_name = [&] { return users != nullptr ? FriendName(*users, id) : std::string(); };
    // Kind 3 tries the enterprise member name first and then the friend note; every other kind
    // tries them in reverse. When both are empty, the name is empty.
    std::string name = kind == 3 ? member() : friend_name();
    if (name.empty()) name = kind == 3 ? friend_name() : member();
    return name;
  });
}

bool MainDllChatEnvironment::SendServiceText(const OrvaneChatTextMsg& item) {
  return AskLinks(false, [&item](LoginLinks& links) {
    // Only kinds 2, 3 and 7 have a service here. Kind 1 goes over the transfer link in OrvaneChat,
    // and any other kind is reported as not sent.
    switch (item.kind) {
      case 2: return links.group_service != nullptr && links.group_service->SendGroupMessage(item) != 0;
      case 3: return links.enterprise_service != nullptr && links.enterprise_service->SendEnterpriseMessage(item) != 0;
      case 7: return links.discuss_service != nullptr && links.discuss_service->SendDiscussMessage(item) != 0;
      default: return false;
    }
  });
}

bool MainDllChatEnvironment::AutoReplyOn() { return XSettings::instance().use_auto_reply() != 0; }

std::string MainDllChatEnvironment::AutoReplyPrompt() {
  const XSettings& settings = XSettings::instance();
  const std::vector<std::string> prompts = settings.prompt_messages();
  const std::int32_t selected = settings.selected_prompt();
  // An out-of-range selection gives an empty prompt. For example, with 3 prompts, selected 3 or -1
  // gives "".
  if (selected < 0 || static_cast<std::size_t>(selected) >= prompts.size()) return {};
  return prompts[static_cast<std::size_t>(selected)];
}

void MainDllChatEnvironment::ReportStoreFailure(const std::string& message) {
  // The record was shown but not kept; the program goes on (a full disk is the usual cause).
  ShowMessageBox("可用磁盘空间不足，请及时清理。", "orvane: " + message);
}

LuaOrvaneChatFactory* ProgramChatFactory() {
  // These function-local statics are built once, on the first call, even with concurrent callers.
  // The factory keeps references to env and store, so they must stay alive at least as long as it
  // does.
  static MainDllChatEnvironment* env = new MainDllChatEnvironment();
  static ChatRecordStore* store = new ChatRecordStore();
  // Never destroyed: links and services of the last login may still hold its slots at exit.
  static LuaOrvaneChatFactory* factory = new LuaOrvaneChatFactory(*env, *store);
  return factory;
}

}  // namespace lua
