// Updater start, user switch and program information through Lua; every method of the
// families reachable, and none of them touching a service before a login.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_object/command_line_words.h"
#include "app/main_object/lua_program.h"
#include "app/shell/message_box.h"
#include "platform/program_path.h"
#include "tests/app/main_object/ScriptedMain.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/TempDir.h"

namespace main_object_test {
namespace {

using shell_test::RecordedArgs;

// Tests the program-level methods of the main object: updater start, user switch, build
// information and byte length. It also tests a Windows-style command-line splitter, and checks
// that every family method exists and gives no value before any login. ProgramMain is a scripted
// main object whose Dump prints 'none' for no return values and otherwise the first value as a
// string. ProgramFolder builds a temporary folder of stub program copies and points the program
// path and TMPDIR into it. It undoes those settings and the test hooks when destroyed.
struct ProgramMain : ScriptedMain {
  ProgramMain()
      : ScriptedMain("function Dump(...) local n = select('#', ...) if n == 0 then return 'none' end\n"
                     "  return tostring((...)) end") {}
};

// A program folder with the stand-in program under the given names, the running client
// pretending to live there and the temporary folder inside it.
class ProgramFolder {
 public:
  // Each named program is a copy of the stub, which records its arguments in a file beside it with
  // .args added to its name.
  explicit ProgramFolder(const std::vector<std::string>& programs) {
    for (const std::string& name : programs) shell_test::CopyProgram(shell_test::StubProgram(), dir_.Join("bin/" + name));
    // The client is made to believe it runs from bin/orvane, which is where the updater tests
    // place the programs they expect it to start.
    platform::SetProgramPathForTesting(dir_.Join("bin/orvane"));
    // The old TMPDIR is kept, or its absence noted, so the destructor can put it back or unset it.
    const char* old = std::getenv("TMPDIR");
    had_tmp_ = old != nullptr;
    if (had_tmp_) old_tmp_ = old;
    setenv("TMPDIR", dir_.Join("tmp").c_str(), 1);
  }
  ~ProgramFolder() {
    platform::SetProgramPathForTesting("");
    if (had_tmp_) {
      setenv("TMPDIR", old_tmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    // The question, desktop-opener and exit hooks are reset as well, so hooks a test sets do not
    // reach the next test.
    SetQuestionAnswererForTesting(nullptr);
    SetDesktopOpenerForTesting("");
    SetSwitchUserExitForTesting(nullptr);
  }
  std::string Bin(const std::string& name) const { return dir_.Join("bin/" + name); }
  std::string Join(const std::string& name) const { return dir_.Join(name); }

 private:
  test_support::TempDir dir_;
  std::string old_tmp_;
  bool had_tmp_ = false;
};

// The table follows the Windows rules. Backslashes are literal unless a quote follows them. 2n
// backslashes before a quote give n backslashes, and the quote opens or closes quoting. 2n+1
// backslashes give n backslashes and a literal quote. A doubled quote inside quotes gives one
// quote, and an unclosed quote runs to the end. So a\\"b c" gives a\b c.
TEST(CommandLineWords, TheWindowsRulesTable) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {R"(-u "C:\Program Files\Orvane\orvane.exe" 3.2.1)", {"-u", R"(C:\Program Files\Orvane\orvane.exe)", "3.2.1"}},
      {R"("a b"c d)", {"a bc", "d"}},
      {R"(a\\b c\)", {R"(a\\b)", R"(c\)"}},
      {R"(a\"b)", {"a\"b"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("" x)", {"", "x"}},
      {R"("say ""hi""")", {"say \"hi\""}},
      {R"("open)", {"open"}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(SplitCommandLineWords(text), words) << text;
}

TEST(LuaMainDllProgram, InformationMethods) {
  test_support::LuaHost host;
  std::string text = "<buildsettings><build><serverAddr type=\"1\">";
  for (int entry = 1; entry <= 28; ++entry) {
    text += "<server no=\"" + std::to_string(entry) + "\" addr=\"a" + std::to_string(entry) + "\"/>";
  }
  text += "</serverAddr></build></buildsettings>";
  // The 28 numbered server entries hold a1 to a28, so each address read back shows which entry a
  // key maps to.
  const BuildConfig directory(141, "3.2", text);
  MainDll main(directory);
  RegisterMainDllObj(host.env());
  ASSERT_TRUE(host.Run("main = GetGlobalObject('Orvane.MainDll.Obj')"));
  EXPECT_EQ(host.Number("main:GetOIMVersionType()"), 1);
  EXPECT_EQ(host.Number("main:StringLenStr('abc')"), 3);
  EXPECT_EQ(host.Number("main:StringLenStr('\\228\\184\\173')"), 3) << "bytes, not characters";
  EXPECT_EQ(host.Number("main:StringLenStr('ab\\0cd')"), 2) << "up to the first NUL";
  EXPECT_EQ(host.Number("main:StringLenStr()"), 0);
  const std::vector<std::pair<const char*, int>> keys = {
      {"appcenter", 9},      {"serverAddr", 10},   {"helpServer", 11}, {"payServer", 12},     {"findPwdUrl", 14},
      {"changePwdUrl", 13},  {"registOimUrl", 15}, {"oaHelpUrl", 19},  {"avatarUrl", 20},     {"personSNS", 16},
      {"enterpriseSNS", 17}, {"enterpriseNews", 18}, {"thirdUrl", 22}, {"voipUrl", 24},       {"rankUrl", 27},
      {"appConfigUrl", 23},
  };
  // GetServerAddr fills 16 keys from the 28 entries. Entries 1 to 8, 21, 25, 26 and 28 are not
  // used.
  ASSERT_TRUE(host.Run("addr = main:GetServerAddr() count = 0 for _ in pairs(addr) do count = count + 1 end"));
  EXPECT_EQ(host.Number("count"), 16);
  for (const auto& [key, entry] : keys) EXPECT_EQ(host.String(std::string("addr.") + key), "a" + std::to_string(entry)) << key;
}

TEST(LuaMainDllProgram, TheInstalledUpdaterStartsWithTheScriptsArgumentsAndIsCopied) {
  // Both updaters are present, and only OrvaneUpdate may be started.
  ProgramFolder folder({"OrvaneUpdate", "OIMClientAutoUpdater"});
  ProgramMain s;
  // The first argument is split into words, and the quoted path keeps its space. The second
  // argument is not passed on.
  ASSERT_TRUE(s.host.Run(R"(main:AutoUpdateOrvane('-u "/opt/my client/orvane" 3.2', 'unused'))"));
  // The start is seen through the stub's argument file, which the test waits for.
  ASSERT_TRUE(shell_test::WaitForFile(folder.Bin("OrvaneUpdate.args")));
  EXPECT_EQ(RecordedArgs(folder.Bin("OrvaneUpdate")),
            (std::vector<std::string>{folder.Bin("OrvaneUpdate"), "-u", "/opt/my client/orvane", "3.2"}));
  EXPECT_TRUE(std::filesystem::exists(folder.Join("tmp/OrvaneUpdate"))) << "a copy in the temporary folder";
  EXPECT_FALSE(std::filesystem::exists(folder.Bin("OIMClientAutoUpdater.args")));
}

TEST(LuaMainDllProgram, TheAuxiliaryUpdaterWhenTheUpdaterIsMissing) {
  // Without OrvaneUpdate, the auxiliary updater is started, and with no script argument it gets
  // none.
  ProgramFolder folder({"OIMClientAutoUpdater"});
  ProgramMain s;
  ASSERT_TRUE(s.host.Run("main:AutoUpdateOrvane()"));
  ASSERT_TRUE(shell_test::WaitForFile(folder.Bin("OIMClientAutoUpdater.args")));
  EXPECT_EQ(RecordedArgs(folder.Bin("OIMClientAutoUpdater")), (std::vector<std::string>{folder.Bin("OIMClientAutoUpdater")}))
      << "no parameters: none passed";
}

TEST(LuaMainDllProgram, WithoutAnUpdaterTheUserIsAskedAndYesOpensTheWebSite) {
  // Only the opener is present, so neither updater can start, and the question hook is asked
  // instead.
  ProgramFolder folder({"opener"});
  ProgramMain s;
  std::vector<std::string> questions;
  bool answer = false;
  SetQuestionAnswererForTesting([&](const std::string& text, const std::string& caption) {
    questions.push_back(caption + ": " + text);
    return answer;
  });
  SetDesktopOpenerForTesting(folder.Bin("opener"));
  ASSERT_TRUE(s.host.Run("main:AutoUpdateOrvane('x')"));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "用户提醒: 应用程序无法找到更新程序！\n是否前往主站下载安装程序完成本次升级?");
  // After a no, a second call with the answer set to yes passes kProductWebSite to the opener.
  answer = true;
  ASSERT_TRUE(s.host.Run("main:AutoUpdateOrvane('x')"));
  ASSERT_TRUE(shell_test::WaitForFile(folder.Bin("opener.args")));
  EXPECT_EQ(RecordedArgs(folder.Bin("opener")), (std::vector<std::string>{folder.Bin("opener"), kProductWebSite}));
}

TEST(LuaMainDllProgram, SwitchUserRestartsTheClientAndEnds) {
  ProgramFolder folder({"orvane"});
  ProgramMain s;
  std::vector<int> exits;
  // The exit hook records each exit code that is asked for.
  SetSwitchUserExitForTesting([&](int code) { exits.push_back(code); });
  // SwitchUser returns no values, starts orvane with no arguments, and asks to exit with code 0.
  EXPECT_EQ(s.host.String("Dump(main:SwitchUser())"), "none");
  ASSERT_TRUE(shell_test::WaitForFile(folder.Bin("orvane.args")));
  EXPECT_EQ(RecordedArgs(folder.Bin("orvane")), (std::vector<std::string>{folder.Bin("orvane")})) << "no arguments";
  EXPECT_EQ(exits, (std::vector<int>{0}));
  EXPECT_EQ(s.main.GateFlag(1), 0u);
}

TEST(LuaMainDllProgram, AFailedRestartLeavesTheProgramRunning) {
  // The folder holds no program, so the restart fails and no exit is asked for.
  ProgramFolder folder({});
  ProgramMain s;
  std::vector<int> exits;
  SetSwitchUserExitForTesting([&](int code) { exits.push_back(code); });
  EXPECT_EQ(s.host.String("Dump(main:SwitchUser())"), "none");
  EXPECT_TRUE(exits.empty());
}

// Every method of the families, called before any login: none reaches a service, each
// gives its failure value, and none raises a script error.
TEST(LuaMainDllFamilies, BeforeAnyLoginEveryMethodGivesItsFailureValue) {
  ProgramFolder folder({});
  ProgramMain s;
  const char* const methods[] = {
      "UpdataMyInfo", "UserChangeMood", "VerifyUseridIsExistReq", "UpdataAvatar", "CppToLuaUserStatus",
      "ReqGroupOnlineStatus", "ReqEnterOnlineStatus", "ReqDeptOnlineStatus", "ReqPersonalOnlineStatus",
      "UserOnlineStatusChange", "FindFriends", "UserFuzzySearch", "ReqUserCompanyCard", "ClearFriendStatus",
      "ReqDiscussOnlineStatus", "UserTeamNameUpdata", "UserAddTeam", "UserDeleteTeam", "CppToLuaTeamList",
      "CppToLuaTeam", "CppToLuaTeamCount", "UserFriendTeamChange", "UserFriendDelete", "UserFriendNotenameUpdata",
      "CppToLuaFriendID", "JudgeIsMyFriend", "CppToLuaTeamMembers", "CppToLuaFriend", "CppToLuaFriendList",
      "ApplyAddFriend", "AgreeAddFriend", "RefuseAddFriend", "AgreeAndAddFriend", "CppToLuaUserIsMaskMsg",
      "MaskFriendMsg", "ReqLeaveGroup", "UpdataGroupManagerInfo", "CppToLuaGroupMembersID", "ApplyJoinGroup",
      "CreateGroup", "GroupFuzzySearch", "JudgeIsMyGroup", "GetGroupMyRank", "GetGroupMemRank", "RemoveGroupMember",
      "RemoveGroup", "FindGroup", "ReqUpdataGroupInfo", "CppToLuaGroupList", "CppToLuaGroupMemList", "CppToLuaGroup",
      "CppToLuaGroupMem", "ModifyGroupNote", "GroupMaskMsg", "CppToLuaGroupNote", "ApplyRefuseGroup",
      "ApplyAgreeGroup", "InviteJoinGroup", "InviteAgreeGroup", "InviteRefuseGroup", "GroupUpdataAnnouncement",
      "IsMaskGroupMsg", "GroupManagerNumIsOverflow", "CppToLuaMyGroupInfo", "CppToLuaGroupCount",
      "JudgeMeIsGroupCreater", "ReqCreateEnterpriseGroup", "ReqUpdataEnterpriseInfo", "ReqRemoveEnterpriseGroup",
      "ReqInquiryEnterpriseInfo", "SendEnterpriseNotice", "JudgeIsMyCompany", "ReqVerifyIsExistEnterprise",
      "CppToLuaEnterprise", "JudgeMeIsEnterpriseCreater", "CppToLuaEnterManager", "CppToLuaEnterpriseID",
      "CppToLuaSearchEnterprise", "ReqSendEnterNotice", "JudgeEnterManagerIsOverflow", "ReqUpdataEnterRank",
      "JudgeIsEnterSuperManager", "ReqUpdataEnterpriseLogo", "EnterpriseFuzzySearch", "ReqEnterprisePayInfo",
      "CppToLuaEnterpriseMemCount", "ApplyJoinEnterprise", "ApplyRefuseEnterprise", "ApplyAgreeEnterprise",
      "InviteJoinEnterprise", "InviteAgreeEnterprise", "InviteRefuseEnterprise", "ReqUserEnterprsieInfo",
      "AddEnterprise", "EnterpriseMsgManager", "JudgeRevDeptMsg", "ReqMemberMoveDept", "CppToLuaEnterMembersID",
      "CppToLuaUserEnterCard", "ExistsDeptName", "ReqCreateDepartment", "ReqUpdataDepartmentInfo",
      "ReqRemoveDepartment", "ReqUpdataCompetenceDept", "CppToLuaLowerDeptList", "CppToLuaDeptList", "CppToLuaDept",
      "DeptUpdataAnnounce", "JudgeDeptManagerIsOverflow", "JudgeIsDeptManager", "RemoveEnterpriseMember",
      "ReqLeaveEnterprise", "ReqUpdataMemberInfo", "ReqMoveMemToHall", "FindUserDeptId", "GetEnterMemPowerInDept",
      "FindMyDeptId", "CppToLuaEnterMemList", "CppToLuaEnterMem", "CppToLuaDeptMemList", "JudgeUserIsOneEnterprise",
      "JudgeIsExitChildDept", "CppToLuaDeptMemCount", "CppToLuaAllDeptMember", "ReqLeaveDiscuss",
      "CppToLuaDiscussMembersID", "CreateDiscuss", "JudgeIsMyDiscuss", "RemoveDiscussMember", "RemoveDiscuss",
      "CppToLuaDiscussList", "CppToLuaDiscussMemList", "CppToLuaDiscuss", "CppToLuaDiscussMem", "InviteJoinDiscuss",
      "CppToLuaDiscussCount", "ChangeTopic", "JudgeMeIsDiscussCreater", "JudgeDiscussIsExist", "FindDiscuss",
      "JudgeDiscussInList",
  };
  for (const char* method : methods) {
    SCOPED_TRACE(method);
    ASSERT_TRUE(s.host.Bool(std::string("type(main.") + method + ") == 'function'"));
    // Every method gets the same arguments, 7, 8, 'x' and {9}, whatever it expects, and it must
    // return nothing.
    EXPECT_EQ(s.host.String(std::string("Dump(main:") + method + "(7, 8, 'x', {9}))"), "none");
  }
  // The display names need no service: an unknown user shows as the id.
  for (const char* method : {"CppToLuaGetFriendTrueName", "CppToLuaGetFriendRemarkName", "CppToLuaGetFriendNickName",
                             "CppToLuaGetFriendName"}) {
    EXPECT_EQ(s.host.String(std::string("Dump(main:") + method + "(7))"), "7") << method;
  }
  // These five are only checked to exist here, since the tests above call them.
  for (const char* method : {"AutoUpdateOrvane", "GetOIMVersionType", "GetServerAddr", "SwitchUser", "StringLenStr"}) {
    EXPECT_TRUE(s.host.Bool(std::string("type(main.") + method + ") == 'function'")) << method;
  }
  // No call above may leave a script error behind.
  EXPECT_TRUE(s.host.errors().empty());
}

TEST(LuaMainDllFamilies, AMethodCalledOnAnotherValueRaisesTheTypeErrorOnly) {
  ProgramMain s;
  // A dot call passes {} and then 5 as the object, so each call fails the object check. Exactly
  // two errors shows that neither call raised anything more.
  EXPECT_FALSE(s.host.Run("main.CppToLuaGroupList({})"));
  EXPECT_FALSE(s.host.Run("main.CppToLuaGetFriendName(5, 7)"));
  EXPECT_EQ(s.host.errors().size(), 2u);
}

}  // namespace
}  // namespace main_object_test
