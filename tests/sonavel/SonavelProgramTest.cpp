// The Sonavel program as the client runs it: a real process under its owner's mutex,
// steered over its control pipe, ending on stop or when the mutex is released.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/named_mutex.h"
#include "platform/process.h"
#include "sonavel/OvControlServer.h"
#include "sonavel/VoiceStart.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/DataInputStream.h"
#include "talk_base/pipe/DataOutputStream.h"
#include "talk_base/pipe/PipeClient.h"
#include "tests/support/FakeVoiceServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace sonavel {
namespace {

using test_support::VoiceBytes;

std::string SonavelPath() {
  const char* stage = std::getenv("ORVANE_STAGE_DIR");
  return std::string(stage ? stage : "") + "/bin/Sonavel";
}

// A started Sonavel with its standard output and error read by the test.
class SonavelProcess {
 public:
  // The child's environment only: its debug output on standard error, its sound files.
  SonavelProcess(const test_support::TempDir& dir, const std::vector<std::string>& args) {
    setenv("ORVANE_DEBUG_OUTPUT", "1", 1);
    setenv("ORVANE_AUDIO_IN", dir.Join("silence.wav").c_str(), 1);
    setenv("ORVANE_AUDIO_OUT", dir.Join("heard.wav").c_str(), 1);
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    from_child_ = fds[0];
    std::vector<std::string> argv = {SonavelPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto started = platform::Process::Start(argv, {-1, fds[1], fds[1]});
    close(fds[1]);
    for (const char* name : {"ORVANE_DEBUG_OUTPUT", "ORVANE_AUDIO_IN", "ORVANE_AUDIO_OUT"}) unsetenv(name);
    EXPECT_TRUE(started.ok());
    if (started.ok()) process_ = std::make_unique<platform::Process>(std::move(started.value()));
  }
  ~SonavelProcess() {
    if (process_ && !process_->ExitCode()) (void)process_->Terminate(-9);
    if (process_) process_->Wait(10000);
    close(from_child_);
  }
  // Waits for output containing the text (everything read so far counts).
  bool WaitForOutput(const std::string& text, int deadline_ms = 20000) {
    return test_support::WaitUntil(
        [&] {
          pollfd p{from_child_, POLLIN, 0};
          while (poll(&p, 1, 0) == 1) {
            char buffer[4096];
            const ssize_t n = read(from_child_, buffer, sizeof buffer);
            if (n <= 0) break;
            output_.append(buffer, static_cast<std::size_t>(n));
          }
          return output_.find(text) != std::string::npos;
        },
        test_support::PollStep(), std::chrono::milliseconds(deadline_ms));
  }
  void Signal(int signal_number) const {
    if (process_) ::kill(process_->pid(), signal_number);
  }
  int WaitExit(int deadline_ms = 20000) {
    if (!process_ || !process_->Wait(deadline_ms)) return -1000;
    return process_->ExitCode().value_or(-1000);
  }
  const std::string& output() const { return output_; }

 private:
  int from_child_ = -1;
  std::string output_;
  std::unique_ptr<platform::Process> process_;
};

// The client's end of the pipe.
struct PipeClientEnd {
  explicit PipeClientEnd(const std::string& name) {
    const std::u16string wide = talk_base::Utf8ToUtf16(name);
    EXPECT_TRUE(test_support::WaitUntil(
        [&] {
          try {
            pipe = talk_base::PipeClient::connect(wide.c_str());
          } catch (const talk_base::Exception&) {
          }
          return pipe != nullptr;
        },
        test_support::PollStep(), std::chrono::seconds(20)));
    if (pipe) {
      in = std::make_unique<talk_base::DataInputStream>(pipe.get());
      out = std::make_unique<talk_base::DataOutputStream>(pipe.get());
    }
  }
  std::pair<std::uint32_t, std::uint32_t> Read() {
    const std::uint32_t id = in->readUint32BE();
    return {id, in->readUint32BE()};
  }
  void Command(std::uint32_t id, std::uint32_t value) {
    out->writeUint32BE(id);
    out->writeUint32BE(value);
  }
  std::unique_ptr<talk_base::NamedPipe> pipe;
  std::unique_ptr<talk_base::DataInputStream> in;
  std::unique_ptr<talk_base::DataOutputStream> out;
};

// The runtime folder's files, the voice pipe's alone when asked.
std::vector<std::string> FilesIn(const test_support::ScopedRuntimeDir& runtime, bool pipe_only = false) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(runtime.path())) {
    const std::string name = entry.path().filename();
    if (!pipe_only || name.rfind("Orvane_Audio_Pipe", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SonavelProgram, TheCreatorIsSteeredOverItsPipeAndEndsOnStop) {
  test_support::TempDir dir;
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeVoiceServer server;
  auto owner = platform::NamedMutex::Create("sonavel-call-creator", true);
  ASSERT_TRUE(owner.ok());
  // An own id past 32 bits: the pipe carries all of it, as the client names it.
  const std::int64_t own_id = 4294967297 + 40000;
  SonavelProcess sonavel(dir, {"-creater", "50001", std::to_string(own_id), "sonavel-call-creator"});
  PipeClientEnd client(VoicePipeName(own_id));
  ASSERT_TRUE(client.pipe);
  const auto sound = client.Read();
  const auto mic = client.Read();
  EXPECT_EQ(sound.first, 12u);
  EXPECT_EQ(mic.first, 13u);
  EXPECT_LE(sound.second, 1u);
  EXPECT_LE(mic.second, 1u);

  client.out->writeUint32BE(AUDIO_PIPE_START);
  client.out->writeUint32BE(0);
  client.out->writeUtf8String(talk_base::Utf8ToUtf16(server.Address()).c_str());
  VoiceBytes create;
  ASSERT_TRUE(server.WaitForRequest(1, &create, 20000));
  const std::uint32_t low_id = static_cast<std::uint32_t>(own_id);
  EXPECT_EQ(test_support::VoiceU32(create, 6), low_id);
  ASSERT_TRUE(server.Send(test_support::VoiceControlRecord(2, 1, 0, low_id, 777)));
  EXPECT_EQ(client.Read(), (std::pair<std::uint32_t, std::uint32_t>{AUDIO_PIPE_CREATE_DONE, 0}));
  EXPECT_TRUE(sonavel.WaitForOutput("SendCreateDone"));

  client.Command(5, 3);  // unknown: its three bytes are skipped
  client.out->writeExactly("abc", 3);
  client.Command(AUDIO_PIPE_SET_SOUND, 250);
  client.Command(AUDIO_PIPE_SET_MIC, 40);
  client.Command(AUDIO_PIPE_SOUND_MUTE, 1);
  client.Command(AUDIO_PIPE_MIC_MUTE, 1);
  EXPECT_TRUE(sonavel.WaitForOutput("vol: setMICmute 1"));
  EXPECT_NE(sonavel.output().find("sonexe recv set sound"), std::string::npos);
  EXPECT_NE(sonavel.output().find("sonexe recv set mic"), std::string::npos);
  EXPECT_NE(sonavel.output().find("vol: setVOLmute 1"), std::string::npos);

  client.Command(AUDIO_PIPE_STOP, 0);
  VoiceBytes close_request;
  EXPECT_TRUE(server.WaitForRequest(2, &close_request, 20000));
  EXPECT_EQ(sonavel.WaitExit(), 0);
  EXPECT_EQ(FilesIn(runtime, true), std::vector<std::string>{});  // its pipe's files went with it
}

TEST(SonavelProgram, TheJoinerJoinsAndEndsWhenItsOwnerReleasesTheMutex) {
  test_support::TempDir dir;
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeVoiceServer server;
  auto owner = platform::NamedMutex::Create("sonavel-call-joiner", true);
  ASSERT_TRUE(owner.ok());
  SonavelProcess sonavel(dir, {"-player", "60001", "60002", "sonavel-call-joiner"});
  PipeClientEnd client(VoicePipeName(60002));
  ASSERT_TRUE(client.pipe);
  client.Read();
  client.Read();
  client.out->writeUint32BE(AUDIO_PIPE_START);
  client.out->writeUint32BE(0);
  client.out->writeUtf8String(talk_base::Utf8ToUtf16(server.Address()).c_str());
  VoiceBytes join;
  ASSERT_TRUE(server.WaitForRequest(16, &join, 20000));
  EXPECT_EQ(test_support::VoiceU32(join, 10), 60001u);  // the peer's channel

  ASSERT_TRUE(owner.value().Release().ok());
  EXPECT_EQ(sonavel.WaitExit(), 0);
  EXPECT_EQ(FilesIn(runtime), std::vector<std::string>{});  // neither its pipe's files nor the mutex's
}

// Started by hand, without arguments: no owner to wait for, the pipe under its bare name,
// served until the stop command or a signal ends the program, which leaves no file.
TEST(SonavelProgram, WithoutArgumentsItServesTheBarePipeUntilStopOrASignal) {
  test_support::TempDir dir;
  test_support::ScopedRuntimeDir runtime;
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "stop");
    SonavelProcess sonavel(dir, {});
    PipeClientEnd client(kBarePipeName);
    ASSERT_TRUE(client.pipe);
    EXPECT_EQ(client.Read().first, AUDIO_PIPE_SOUND_DEVICE);
    EXPECT_EQ(client.Read().first, AUDIO_PIPE_MIC_DEVICE);
    EXPECT_TRUE(sonavel.WaitForOutput("Sonavel ready\n"));
    EXPECT_EQ(FilesIn(runtime), (std::vector<std::string>{"Orvane_Audio_Pipe.pipe", "Orvane_Audio_Pipe.pipe-owner"}));
    if (by_signal) {
      sonavel.Signal(SIGTERM);
    } else {
      client.Command(AUDIO_PIPE_STOP, 0);
    }
    EXPECT_EQ(sonavel.WaitExit(), 0);
    EXPECT_EQ(FilesIn(runtime), std::vector<std::string>{});
  }
}

TEST(SonavelProgram, WithoutAHeldOwnerMutexOrAllFourArgumentsItEndsAtOnce) {
  test_support::TempDir dir;
  test_support::ScopedRuntimeDir runtime;
  {
    SonavelProcess sonavel(dir, {"-player", "1", "2", "nobody-holds-this"});
    EXPECT_EQ(sonavel.WaitExit(), 1);
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-player"}, {"-player", "1", "2"}}) {
    SonavelProcess sonavel(dir, args);
    EXPECT_EQ(sonavel.WaitExit(), 2);
    EXPECT_TRUE(sonavel.WaitForOutput("usage: Sonavel"));
  }
  EXPECT_EQ(FilesIn(runtime), std::vector<std::string>{});  // the probe of the missing owner left no file
}

// Standard output stands in for the console: every line ends with a newline, whether or
// not its writer put one, so nothing read line by line comes out joined.
TEST(StdoutConsole, EndsEveryLineItWrites) {
  StdoutConsole console;
  testing::internal::CaptureStdout();
  console.AppendLine("SendCreateDone");
  console.AppendLine("[10:00:00] [5] say: hi\r\n");
  console.AppendLine("data recv success\n");
  console.AppendLine("");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SendCreateDone\n[10:00:00] [5] say: hi\r\ndata recv success\n\n");
}

TEST(VoiceCommandLine, ModeIdsAndChannelComeFromTheFourArguments) {
  auto line = ParseVoiceCommandLine({"-Creater", "8589934593", "007", "m"});
  ASSERT_TRUE(line);
  EXPECT_EQ(line->mode, 2);  // the switch is case-sensitive
  EXPECT_EQ(line->peer_id, 8589934593);
  EXPECT_EQ(line->own_id, 7);
  EXPECT_EQ(VoicePipeName(line->own_id), "Orvane_Audio_Pipe_7");
  EXPECT_EQ(ParseVoiceCommandLine({"-creater", "1", "2", "m"})->mode, 1);
  EXPECT_FALSE(ParseVoiceCommandLine({"-creater", "1", "x2", "m"}));
  EXPECT_FALSE(ParseVoiceCommandLine({}));
}

}  // namespace
}  // namespace sonavel
