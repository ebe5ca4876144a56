#include "sonavel/VoiceStart.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/debug_output.h"
#include "platform/named_mutex.h"
#include "platform/program_path.h"
#include "platform/termination_signals.h"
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

// The wait between reaching the voice server and creating or joining the channel: its
// default unless ORVANE_VOICE_JOIN_DELAY holds whole milliseconds from 0 to 60000. Read
// for tests that start this program, so a call's set-up does not wait a second per side.
int JoinDelayMs(int default_ms) {
  const char* text = std::getenv("ORVANE_VOICE_JOIN_DELAY");
  if (text == nullptr || *text == '\0') return default_ms;
  int ms = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, ms);
  return error == std::errc() && stop == end && ms >= 0 && ms <= 60000 ? ms : default_ms;
}

std::atomic<OvControlServer*> g_server{nullptr};  // set once it serves; never deleted
std::atomic<bool> g_ending{false};

// Everything ends here: the pipe's files are removed (we still hold its owner lock), the
// log is flushed, the process ends without running the destructors of objects other
// threads still use. The first caller ends it; a second waits for that.
[[noreturn]] void EndProcess(int code) {
  if (g_ending.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (OvControlServer* server = g_server.load()) server->RemoveFiles();
  std::fflush(stdout);
  VoiceLog::Default().shutdown();
  std::_Exit(code);
}

// SIGTERM and SIGINT end the program as the stop command does. Made before any other
// thread starts, so none of them dies of the signal instead.
std::unique_ptr<platform::TerminationSignals> EndOnSignals() {
  auto watched = platform::TerminationSignals::Watch([](int) { EndProcess(0); });
  if (!watched.ok()) return nullptr;  // the default action then ends us, files left behind
  return std::move(watched.value());
}

// Serves the control pipe and waits: the owner watchdog, the stop command or a signal
// ends the process.
[[noreturn]] void ServeAndWait(const std::string& pipe_name, VoiceSession& session) {
  VoiceSettings::Default().SetAudioSystem(AudioSystemCheck());
  static StdoutConsole console;
  static AudioDevices devices(&VoiceSettings::Default());
  static ControlContext context;
  context.parts = CSonavelTask::Parts{&session, &VoiceSettings::Default(), nullptr, &devices, &console};
  context.on_stop = [] { EndProcess(0); };
  context.timings.start_delay_ms = JoinDelayMs(context.timings.start_delay_ms);
  try {
    auto server = std::make_unique<OvControlServer>(pipe_name, context);
    server->resume();
    g_server.store(server.release());  // lives until the process ends
  } catch (const talk_base::Exception& e) {
    SONAVEL_LOG(kLogError, "pipe server failed: %s", e.getMessageUtf8().c_str());
  }
  console.AppendLine("Sonavel ready\n");
  // The hidden dialog's part: nothing to do but wait.
  talk_base::WindowsEvent never;
  never.waitForEvent();
  EndProcess(0);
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
    std::fputs("----- console cleared -----\n", stdout);
    std::fflush(stdout);
    return;
  }
  std::string line = text;
  if (line.empty() || line.back() != '\n') line += '\n';
  for (char c : line) lines_ += c == '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int RunSonavel(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::optional<VoiceCommandLine> line = ParseVoiceCommandLine(args);
  if (!args.empty() && !line) {
    std::fprintf(stderr, "usage: Sonavel -creater|-player <peer id> <own id> <owner mutex>\n");
    return 2;
  }
  const std::unique_ptr<platform::TerminationSignals> signals = EndOnSignals();
  VoiceSession& session = VoiceSession::Default();
  if (!line) {
    // Started by hand: no call values, no log, no owner to watch.
    ServeAndWait(kBarePipeName, session);
  }
  session.mode = line->mode;
  session.peer_id = static_cast<std::uint64_t>(line->peer_id);
  session.own_id = static_cast<std::uint32_t>(line->own_id);
  session.channel_id = line->mode == kModeCreator ? session.own_id : static_cast<std::uint32_t>(line->peer_id);

  const std::string folder = platform::BesideProgram("../log/");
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
  std::thread watchdog([mutex = owner.release()] {
    mutex->Wait();  // the owner released it (call over) or ended
    (void)mutex->Release();  // hands it on and removes its file: nobody else will
    EndProcess(0);
  });
  watchdog.detach();
  ServeAndWait(VoicePipeName(line->own_id), session);
}

}  // namespace sonavel
