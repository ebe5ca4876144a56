// The program rather than the user's contacts: the scripts' start of the updater, the
// restart for another user, and program information.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/main_object/command_line_words.h"
#include "app/main_object/lua_family.h"
#include "app/main_object/lua_program.h"
#include "app/shell/BuildConfig.h"
#include "app/shell/message_box.h"
#include "app/store/OrvaneSqlite.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/program_path.h"
#include "talk_base/base/logging.h"

namespace {

using namespace lua_family;
using namespace uiengine;

constexpr const char* kDesktopOpener = "/usr/bin/xdg-open";
constexpr const char* kUpdaterProgram = "OrvaneUpdate";
constexpr const char* kAuxiliaryUpdater = "OIMClientAutoUpdater";

std::mutex g_seam_lock;
std::string g_opener;  // empty: the desktop's own
std::function<void(int)> g_exit;

std::string Opener() {
  std::scoped_lock guard(g_seam_lock);
  return g_opener.empty() ? kDesktopOpener : g_opener;
}

void ExitAfterRestart(int code) {
  std::function<void(int)> exit;
  {
    std::scoped_lock guard(g_seam_lock);
    exit = g_exit;
  }
  if (exit) {
    exit(code);
  } else {
    std::exit(code);
  }
}

bool Exists(const std::string& path) { return platform::PathInfo(path).ok(); }

// Starts `program` with the scripts' parameter text as its arguments; false when it
// could not be started, with the system's error number.
bool StartWithParameters(const std::string& program, const std::string& parameters, int* error) {
  std::vector<std::string> argv{program};
  for (std::string& word : SplitCommandLineWords(parameters)) argv.push_back(std::move(word));
  auto started = platform::Process::Start(argv);
  if (started.ok()) return true;
  *error = started.status().code();
  return false;
}

// main:AutoUpdateOrvane(parameters, unused): the installed updater (a copy of it kept in
// the temporary folder), else the auxiliary one, else the offer of the web site.
int AutoUpdateOrvane(lua_State* L) {
  if (LuaMainDll::Self(L) == nullptr) return 0;
  const std::string parameters = TextArg(L, 2);
  const std::filesystem::path program = platform::ProgramPath();
  const std::filesystem::path folder = program.parent_path();
  const std::filesystem::path temp = platform::TemporaryFolder();
  if (!Exists(temp.string())) {
    const platform::Status made = platform::MakeFolder(temp.string());
    if (!made.ok()) LOG(LS_WARNING) << "no temporary folder, error " << made.code();
  }
  const std::string updater = (folder / kUpdaterProgram).string();
  const std::string auxiliary = (folder / kAuxiliaryUpdater).string();
  int error = 0;
  if (Exists(updater)) {
    // A copy already there is kept: it may be the one running.
    if (!Exists((temp / kUpdaterProgram).string())) {
      const platform::Status copied = platform::CopyFileNoReplace(updater, (temp / kUpdaterProgram).string());
      if (!copied.ok()) LOG(LS_WARNING) << "updater not copied to the temporary folder, error " << copied.code();
    }
    if (!StartWithParameters(updater, parameters, &error)) LOG(LS_ERROR) << "启动OrvaneUpdate.exe失败:" << error;
  } else if (Exists(auxiliary)) {
    if (!StartWithParameters(auxiliary, parameters, &error)) LOG(LS_ERROR) << "启动OIMClientAutoUpdater.exe失败:" << error;
  } else if (AskYesNo("应用程序无法找到更新程序！\n是否前往主站下载安装程序完成本次升级?", "用户提醒")) {
    auto opened = platform::Process::Start({Opener(), kProductWebSite});
    if (!opened.ok()) LOG(LS_ERROR) << "cannot open the web site, error " << opened.status().code();
  }
  return 0;
}

// main:GetOIMVersionType() -> 1
int GetOIMVersionType(lua_State* L) {
  if (LuaMainDll::Self(L) == nullptr) return 0;
  lua_pushnumber(L, 1);
  return 1;
}

// The web addresses the scripts may read, by their keys, in the order they are set.
constexpr const char* kServerAddrKeys[] = {
    "appcenter",   "serverAddr", "helpServer",    "payServer",      "findPwdUrl", "changePwdUrl",
    "registOimUrl", "oaHelpUrl", "avatarUrl",     "personSNS",      "enterpriseSNS", "enterpriseNews",
    "thirdUrl",    "voipUrl",    "rankUrl",       "appConfigUrl",
};

// main:GetServerAddr() -> the sixteen web addresses of the server directory
int GetServerAddr(lua_State* L) {
  MainDll* main = LuaMainDll::Self(L);
  if (main == nullptr) return 0;
  const BuildConfig& directory = main->server_directory();
  lua_createtable(L, 0, static_cast<int>(std::size(kServerAddrKeys)));
  for (const char* key : kServerAddrKeys) SetText(L, key, directory.Address(BuildConfig::EntryForScriptKey(key)));
  return 1;
}

// main:SwitchUser(): the store closes, the login stops and the client starts again
// without arguments; this process ends once the new one runs.
int SwitchUser(lua_State* L) {
  MainDll* main = LuaMainDll::Self(L);
  if (main == nullptr) return 0;
  OrvaneSqlite::instance().Uninitialize();
  main->StopClient();
  auto started = platform::Process::Start({platform::ProgramPath()});
  if (started.ok()) {
    ExitAfterRestart(0);
    return 0;
  }
  LOG(LS_ERROR) << "切换用户失败:" << started.status().code();
  return 0;
}

// main:StringLenStr(text) -> its length in bytes, up to a NUL
int StringLenStr(lua_State* L) {
  if (LuaMainDll::Self(L) == nullptr) return 0;
  const std::string text = TextArg(L, 2);
  lua_pushnumber(L, static_cast<double>(std::strlen(text.c_str())));
  return 1;
}

}  // namespace

void SetDesktopOpenerForTesting(const std::string& program) {
  std::scoped_lock guard(g_seam_lock);
  g_opener = program;
}

void SetSwitchUserExitForTesting(std::function<void(int)> exit) {
  std::scoped_lock guard(g_seam_lock);
  g_exit = std::move(exit);
}

const LRT_MethodEntry kMainDllProgramMethods[] = {
    {"AutoUpdateOrvane", AutoUpdateOrvane, nullptr},
    {"GetOIMVersionType", GetOIMVersionType, nullptr},
    {"GetServerAddr", GetServerAddr, nullptr},
    {"SwitchUser", SwitchUser, nullptr},
    {"StringLenStr", StringLenStr, nullptr},
    {nullptr, nullptr, nullptr},
};
