// A damaged database file where the store expects the user's database or the saved
// logins: the store checks and opens it, reads every list from it, writes to it and reads
// again, and each call answers with its result code, never more.
//
// Input: one byte choosing the file (even: the user's database, odd: loginfo.db), then
// the file's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/store/OrvaneDiscussStore.h"
#include "app/store/OrvaneEnterpriseStore.h"
#include "app/store/OrvaneGroupStore.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/OrvaneUserStore.h"
#include "app/store/SavedLogins.h"
#include "app/store/ScriptStore.h"
#include "talk_base/base/logging.h"

namespace {

constexpr std::uint64_t kUser = 9;
std::filesystem::path g_root;

void WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void ReadEverything(OrvaneSqlite& store) {
  OrvaneUserStore user(store);
  OrvaneGroupStore group(store);
  OrvaneDiscussStore discuss(store);
  OrvaneEnterpriseStore enterprise(store);
  UserLoginVersion versions;
  user.GetUserLoginVersion(versions);
  GroupVersionList group_versions;
  group.GetGroupVersion(group_versions);
  DiscussVersionList discuss_versions;
  discuss.GetDiscussVersion(discuss_versions);
  EnterpriseVersion enterprise_version;
  enterprise.GetEnterpriseVersion(enterprise_version);
  TeamMap teams;
  user.GetUserTeam(teams);
  std::vector<FriendRecord> friends;
  user.GetUserFriendInfo(friends);
  UserInfoRecord own;
  user.GetMyBasicInfo(own);
  ProfileMap profiles;
  user.GetUserBasicInfo(profiles);
  GroupMap groups;
  group.GetGroupBasicInfo(groups);
  GroupMemberMap group_members;
  group.GetGroupMemberList(group_members);
  DiscussMap discussions;
  discuss.GetDiscussBasicInfo(discussions);
  DiscussMemberMap discuss_members;
  discuss.GetDiscussMemberList(discuss_members);
  EnterpriseInfoRecord company;
  enterprise.GetEnterpriseInfo(company);
  std::vector<EnterpriseDeptRecord> depts;
  enterprise.GetEnterpriseDeptInfo(depts);
  std::vector<EnterpriseMemberRecord> members;
  enterprise.GetEnterpriseMembersInfo(members);
  std::vector<SentBroadcastBlock> sent;
  enterprise.GetSendEnterprsieBroadCast(sent);
  std::vector<BroadcastNoticeRecord> received;
  enterprise.GetEnterpriseBroadCast(received);
  std::vector<std::int64_t> filter;
  enterprise.GetEnterpriseMsgFilter(filter);
  std::vector<LoginInfoRecord> logins;
  SavedLogins(store).GetUsersLoginInfo(logins);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);
  // In memory where the machine has it: the store syncs every commit, and a disk makes
  // that the whole cost of an input.
  std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  pattern += "/orvane-store-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  g_root = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::filesystem::remove_all(g_root / "Users");
  const std::string user = std::to_string(kUser);
  const std::filesystem::path file = (data[0] & 1) == 0 ? g_root / "Users" / user / (user + ".db")
                                                        : g_root / "Users" / "All Users" / "loginfo.db";
  WriteFile(file, data + 1, size - 1);

  OrvaneSqlite store(g_root.string());
  store.SetCurrentUserSource([] { return kUser; });
  store.checkLoginDB();
  store.Initialize();
  store.EnsureBroadcastTable();
  ReadEverything(store);

  // Writes on the same file answer with their codes too (whether they stick depends on
  // what the file's schema does, so nothing is asked of what reads back).
  TeamMap teams;
  teams[3].team_id = 3;
  OrvaneUserStore(store).SetUserTeam(teams);
  ScriptStore(store).InsertRecentContacts(1, 77, 1000);
  ReadEverything(store);
  return 0;
}
