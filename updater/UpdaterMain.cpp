#include "updater/UpdaterMain.h"

#include <optional>

#include "platform/files.h"
#include "platform/message_loop.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/window_registry.h"
#include "talk_base/base/logging.h"
#include "talk_base/files/Filesystem.h"
#include "talk_base/files/PathName.h"
#include "talk_base/http/http_answers.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/window/Win32Thread.h"
#include "uiengine/engine_host.h"
#include "uiengine/lua_runtime.h"
#include "updater/LuaMainDll.h"
#include "updater/MainDll.h"
#include "updater/update_list.h"

namespace updater {

namespace {

// A client that keeps its window through many destroy requests is not waited for longer.
constexpr int kMaxWindowCloses = 20;

// The client's hidden window, whatever its title (the client retitles it after a login),
// is destroyed before any file is touched.
void CloseClientWindows() {
  for (int i = 0; i < kMaxWindowCloses; ++i) {
    const std::optional<platform::FoundWindow> found = platform::FindTopLevelWindow(kClientWindowClass, std::nullopt);
    if (!found) return;
    (void)platform::RequestWindowDestroy(*found);
  }
  LOG(LS_WARNING) << "the client's window is still there after " << kMaxWindowCloses << " requests";
}

// The box here is the log.
int OnScriptError(void*, const char16_t* context, const char16_t* message, void*) {
  uiengine::ShowScriptErrorOnce(context, message, [](const std::string& text) {
    LOG(LS_ERROR) << "为了帮助我们改进质量,请反馈此脚本错误: " << text;
  });
  return 0;
}

// The package lies in "xar" beside the folder that holds the updater.
bool LoadUpdaterXar() {
  talk_base::PathName program;
  talk_base::Filesystem::GetAppPathname(&program);
  return uiengine::LoadPackage(program.ParentFolder() + "xar", kUpdaterPackage) == 0;
}

}  // namespace

bool SplitVersion(const std::string& text, int values[4]) {
  for (int i = 0; i < 4; ++i) values[i] = 0;
  return talk_base::ParseVersionParts(text, 4, values);
}

void KillProcessByPath(const std::string& program_path) {
  const std::string name = talk_base::PathName(program_path).FileName();
  for (int pid : platform::FindProgramsByFileName(name)) {
    const std::string file = platform::ProgramFileOf(pid);
    LOG(LS_INFO) << "enum process name : " << file;
    if (file != program_path) continue;  // only this installation's client
    auto process = platform::Process::Open(pid);
    if (!process.ok()) {
      LOG(LS_INFO) << "Unable to get handle of process: " << "Error is: " << process.status().code();
      continue;
    }
    (void)process->Terminate(0);
  }
}

int UpdaterMain(const std::vector<std::string>& args) {
  if (args.size() < 4) {
    LOG(LS_ERROR) << "Illegal command line!";
    return -1;
  }
  // The version texts name a folder of the installation: nothing but four numbers.
  if (!talk_base::IsVersionText(args[2]) || !talk_base::IsVersionText(args[3])) {
    LOG(LS_ERROR) << "Parameter format does not match";
    return -1;
  }
  int latest[4];
  int request[4];
  SplitVersion(args[2], latest);
  SplitVersion(args[3], request);
  if (talk_base::CompareVersionParts(latest, request, 4) < 0) {
    LOG(LS_ERROR) << "RequestVersion > LatestVersion";
    return -1;
  }
  auto client_path = platform::AbsolutePath(args[1]);
  if (!client_path.ok()) {
    LOG(LS_ERROR) << "the client's path cannot be read: " << client_path.status().message();
    return -1;
  }

  CloseClientWindows();
  KillProcessByPath(client_path.value());

  auto mutex = platform::NamedMutex::Create(kUpdaterMutexName, true);
  if (!mutex.ok() || mutex->open_result() == platform::MutexOpen::AlreadyExists) {
    LOG(LS_ERROR) << "another updater is running";
    return -1;
  }

  talk_base::Win32Thread ui_thread;
  ui_thread.WrapCurrentThread();
  uiengine::StampProgramLog();

  uiengine::StartEngine(OnScriptError);
  RegisterUpdaterObj(LRT_GetEnv(nullptr));
  MainDll* main = MainDll::GetInstance();
  main->SetServerUrl(args[0]);
  main->SetMainExePath(client_path.value());
  main->SetLatestVersion(args[2]);
  main->SetRequestVersion(args[3]);

  int exit_code = 1;
  if (!LoadUpdaterXar()) {
    // Without its UI the update never ran: the client is not restarted.
    LOG(LS_ERROR) << "Load XAR失败!";
    MainDll::DiscardInstance();
  } else {
    exit_code = platform::RunMessageLoop();
    (void)mutex->Release();
    MainDll::DestroyInstance();  // restarts the client
  }
  uiengine::StopEngine();
  talk_base::CurrentThreadRegistry::SetCurrentThread(nullptr);
  return exit_code;
}

}  // namespace updater
