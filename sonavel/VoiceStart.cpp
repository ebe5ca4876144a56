#include "sonavel/VoiceStart.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/debug_output.h"
#include "platform/named_mutex.h"
#include "platform/program_path.h"
#include "sonavel/AudioDevices.h"
#include "sonavel/OvControlServer.h"
#include "sonavel/SettingsBlock.h"
#include "sonavel/VoiceLog.h"
#include "sonavel/VoiceSession.h"
#include "sonavel/audio_system_check.h"
#include "talk_base/pipe/WindowsEvent.h"

namespace sonavel {
namespace {

bool ParseId(const std::string& text, std::int64_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *out = value;
  return true;
}

// Everything ends here: the log is flushed, the process ends without running the
// destructors of objects other threads still use.
[[noreturn]] void EndProcess(int code) {
  std::fflush(stdout);
  VoiceLog::Default().shutdown();
  std::_Exit(code);
}

}  // namespace

std::optional<VoiceCommandLine> ParseVoiceCommandLine(const std::vector<std::string>& args) {
  if (args.size() < 4) return std::nullopt;
  VoiceCommandLine line;
  line.mode = args[0] == "-creater" ? kModeCreator : kModeJoiner;
  if (!ParseId(args[1], &line.peer_id) || !ParseId(args[2], &line.own_id)) return std::nullopt;
  line.mutex_name = args[3];
  if (line.mutex_name.empty()) return std::nullopt;
  return line;
}

void StdoutConsole::AppendLine(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (lines_ > kMaxLines) {
    lines_ = 0;
    std::fputs("\n----- console cleared -----\n", stdout);
    std::fflush(stdout);
    return;
  }
  for (char c : text) lines_ += c == '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int RunSonavel(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::optional<VoiceCommandLine> line = ParseVoiceCommandLine(args);
  if (!line) {
    std::fprintf(stderr, "usage: Sonavel -creater|-player <peer id> <own id> <owner mutex>\n");
    return 2;
  }
  VoiceSession& session = VoiceSession::Default();
  session.mode = line->mode;
  session.peer_id = static_cast<std::uint64_t>(line->peer_id);
  session.own_id = static_cast<std::uint32_t>(line->own_id);
  session.channel_id = line->mode == kModeCreator ? session.own_id : static_cast<std::uint32_t>(line->peer_id);

  const std::string program = platform::ProgramPath();
  const std::string folder = program.substr(0, program.find_last_of('/') + 1) + "../log/";
  if (VoiceLog::Default().init(folder, "voiceLog" + std::to_string(static_cast<std::int32_t>(session.own_id))) != 0)
    platform::DebugOutput("init log fail");
  SONAVEL_LOG(kLogError, "\n\n\n^^^^^^^^^^^^^^^^^ voice client begin, is creater=%d ^^^^^^^^^^^^^^^\n\n",
              line->mode == kModeCreator ? 1 : 0);

  // The owner holds the mutex for the whole call; without an owner there is no call.
  platform::Result<platform::NamedMutex> opened = platform::NamedMutex::Create(line->mutex_name, false);
  if (!opened.ok() || opened.value().open_result() != platform::MutexOpen::AlreadyExists) {
    std::fprintf(stderr, "Sonavel: the owner mutex is not held\n");
    return 1;
  }
  auto owner = std::make_unique<platform::NamedMutex>(std::move(opened.value()));
  std::thread watchdog([mutex = owner.get()] {
    mutex->Wait();  // the owner released it (call over) or ended
    (void)mutex->Release();  // ending anyway: the system frees what is left
    EndProcess(0);
  });
  watchdog.detach();

  VoiceSettings::Default().SetAudioSystem(AudioSystemCheck());
  static StdoutConsole console;
  static AudioDevices devices(&VoiceSettings::Default());
  static ControlContext context;
  context.parts = CSonavelTask::Parts{&session, &VoiceSettings::Default(), nullptr, &devices, &console};
  context.on_stop = [] { EndProcess(0); };
  std::unique_ptr<OvControlServer> server;
  try {
    server = std::make_unique<OvControlServer>(VoicePipeName(line->own_id), context);
    server->resume();
  } catch (const talk_base::Exception& e) {
    SONAVEL_LOG(kLogError, "pipe server failed: %s", e.getMessageUtf8().c_str());
  }
  console.AppendLine("Sonavel ready\n");
  // The hidden dialog's part: nothing to do but wait; the watchdog or stop ends us.
  talk_base::WindowsEvent never;
  never.waitForEvent();
  EndProcess(0);
}

}  // namespace sonavel
