// The two helpers of the controller against real peers: the pipe client against a pipe
// served here, the process watcher with the voice client program and its owner mutex.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/AudioPipe.h"
#include "audio/AudioProcess.h"
#include "platform/error_numbers.h"
#include "platform/named_mutex.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/DataInputStream.h"
#include "talk_base/pipe/DataOutputStream.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/PipeClient.h"
#include "talk_base/pipe/PipeServer.h"
#include "talk_base/pipe/voice_pipe.h"
#include "tests/support/Recorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace OrvaneAudio {
namespace {

constexpr std::uint64_t kOwn = 0x8000000000000005ull;  // a negative signed id

// Notes from another thread, waited for with a deadline.
template <class T>
using Notes = test_support::RecordList<T>;
constexpr std::chrono::seconds kNotesWait{20};

TEST(AudioPipe, CommandsAreWholeAndUnknownMessagesAreSkipped) {
  test_support::ScopedRuntimeDir runtime;
  EXPECT_EQ(voice_pipe::VoicePipeName(static_cast<std::int64_t>(kOwn)), "Orvane_Audio_Pipe_-9223372036854775803");
  const std::u16string name = talk_base::Utf8ToUtf16(voice_pipe::VoicePipeName(static_cast<std::int64_t>(kOwn)));
  talk_base::PipeServer server(name.c_str());
  std::unique_ptr<talk_base::NamedPipe> served;
  std::thread accepting([&] { served = server.accept(); });
  auto client_end = talk_base::PipeClient::connect(name.c_str());
  accepting.join();
  ASSERT_TRUE(served);

  Notes<std::pair<std::uint32_t, std::uint32_t>> heard;
  auto pipe = std::make_unique<AudioPipe>(std::move(client_end), kOwn,
                                          [&](std::uint32_t id, std::uint32_t value) { heard.Add({id, value}); });
  ASSERT_TRUE(pipe->Start());
  ASSERT_TRUE(pipe->SendStartCommand("127.0.0.1:38000"));
  ASSERT_TRUE(pipe->SetMute(true, true));
  ASSERT_TRUE(pipe->SetVolume(false, 70));
  talk_base::DataInputStream in(served.get());
  EXPECT_EQ(in.readUint32BE(), 0u);
  EXPECT_EQ(in.readUint32BE(), 0u);
  EXPECT_EQ(in.readUtf8String(), "127.0.0.1:38000");
  for (std::uint32_t want : {9u, 1u, 6u, 70u}) EXPECT_EQ(in.readUint32BE(), want);

  talk_base::DataOutputStream out(served.get());
  for (std::uint32_t v : {12u, 1u, 7u, 5u}) out.writeUint32BE(v);
  out.writeExactly("\x0b\x00\x00\x00\x00", 5);  // skipped whatever they look like
  for (std::uint32_t v : {13u, 0u, 11u, 0u, 4u, 0u}) out.writeUint32BE(v);
  ASSERT_TRUE(heard.WaitCount(3, kNotesWait));
  EXPECT_EQ(heard.Items(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{12, 1}, {13, 0}, {11, 0}}));
  pipe.reset();  // the reader ended at the leave message; nothing after it was taken
  EXPECT_EQ(heard.Count(), 3u);
}

std::string StagedVoiceClient() {
  const char* stage = std::getenv("ORVANE_STAGE_DIR");
  return std::string(stage != nullptr ? stage : "") + "/bin/Sonavel";
}

std::vector<std::string> FilesIn(const test_support::ScopedRuntimeDir& runtime) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(runtime.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct Watched {
  Notes<int> started, failed;
  Notes<int> exited;
  AudioProcess::Listener Listener() {
    return {[this](int pid) { started.Add(pid); }, [this] { exited.Add(0); }, [this](int e) { failed.Add(e); }};
  }
};

TEST(AudioProcess, TheVoiceClientRunsUnderItsOwnersMutexAndEndsThroughItsHandle) {
  test_support::ScopedRuntimeDir runtime;
  const VoiceClientLaunch launch{StagedVoiceClient(), true, 0x100000002ull, kOwn};
  EXPECT_EQ(VoiceClientArguments(launch), (std::vector<std::string>{"-creater", "4294967298", "-9223372036854775803"}));
  const std::string mutex_name = VoiceClientMutexName(launch);
  EXPECT_EQ(mutex_name.size(), 32u);

  Watched watched;
  auto process = std::make_unique<AudioProcess>(launch, watched.Listener());
  ASSERT_TRUE(process->Start());
  ASSERT_TRUE(watched.started.WaitCount(1, kNotesWait));
  // The voice client serves its pipe under the name its own id gives, while we hold the mutex.
  const std::u16string pipe = talk_base::Utf8ToUtf16(voice_pipe::VoicePipeName(static_cast<std::int64_t>(kOwn)));
  EXPECT_TRUE(test_support::WaitUntil(
      [&] {
        try {
          talk_base::PipeClient::connect(pipe.c_str());
          return true;
        } catch (const talk_base::Exception&) {
          return false;
        }
      },
      test_support::PollStep(), std::chrono::seconds(20)));
  auto held = platform::NamedMutex::Create(mutex_name, false);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held.value().open_result(), platform::MutexOpen::AlreadyExists);

  process->Terminate();
  ASSERT_TRUE(watched.exited.WaitCount(1, kNotesWait));
  // Killed, the voice client removed nothing itself: by its end's news, nothing of the
  // call is left in the runtime folder.
  EXPECT_EQ(FilesIn(runtime), std::vector<std::string>{}) << "after the voice client's end";
  process.reset();
  auto free = platform::NamedMutex::Create(mutex_name, true);
  ASSERT_TRUE(free.ok());
  EXPECT_TRUE(free.value().owned());  // released with the voice client's end
  EXPECT_TRUE(watched.failed.Items().empty());
}

TEST(AudioProcess, NothingStartsWhenTheMutexIsHeldOrTheCallEndedFirst) {
  test_support::ScopedRuntimeDir runtime;
  const VoiceClientLaunch launch{StagedVoiceClient(), false, 1, 2};
  auto other = platform::NamedMutex::Create(VoiceClientMutexName(launch), true);
  ASSERT_TRUE(other.ok());
  Watched held;
  AudioProcess blocked(launch, held.Listener());
  ASSERT_TRUE(blocked.Start());
  ASSERT_TRUE(held.failed.WaitCount(1, kNotesWait));
  EXPECT_EQ(held.failed.Items()[0], platform::kErrorAlreadyExists);
  ASSERT_TRUE(other.value().Release().ok());

  Watched early;
  {
    AudioProcess ended(launch, early.Listener());
    ended.Terminate();
    ASSERT_TRUE(ended.Start());
  }  // the watcher has finished: it never started the voice client
  EXPECT_TRUE(early.started.Items().empty());
  EXPECT_TRUE(early.failed.Items().empty());
  EXPECT_EQ(FilesIn(runtime), std::vector<std::string>{});  // its mutex was released, not abandoned
}

}  // namespace
}  // namespace OrvaneAudio
