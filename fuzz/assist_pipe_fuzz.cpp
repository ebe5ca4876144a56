// What the assistance program writes into its control pipe, read by the client's end of
// it: the answer to the start command (the rest of the command goes only after a 0), then
// messages whose declared sizes keep the reader in step; 38 to 41 reach the controller,
// in order, for this session, every other is skipped, and the pipe's end is reported
// once, last. Or the program's answer to "who holds you": the u64 it wrote, 0 when it
// wrote less.
//
// Input: one byte of mode (bit 0: the start command goes first; bit 1: for the helped
// side; bit 2: ask who holds the program instead), then the pipe's bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/pipe_peer.h"
#include "remoteassist/RemoteAssistOwner.h"
#include "remoteassist/RemoteAssistPipe.h"
#include "talk_base/base/logging.h"

namespace {

constexpr std::uint64_t kSession = 77;
constexpr std::uint64_t kHelpedId = 0x0000000280000001ull;
const std::string kAddress = "10.1.2.3::5900";

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "assistance pipe: %s\n", what);
  std::abort();
}

// One report to the controller: the message id it stands for (0: the end), and the flag.
struct Report {
  std::uint32_t id = 0;
  bool flag = false;
  bool operator==(const Report&) const = default;
};

class Owner : public RemoteAssistOwner {
 public:
  void OnProcessStarted(std::uint64_t, int) override { Fail("a process report from the pipe"); }
  void OnStartFailed(std::uint64_t, int) override { Fail("a start failure from the pipe"); }
  void OnProgramEnded(std::uint64_t session) override { Hear(session, {0, false}); }
  void OnServerConnected(std::uint64_t session) override { Hear(session, {38, false}); }
  void OnServerDisconnected(std::uint64_t session) override { Hear(session, {39, false}); }
  void OnViewerConnected(std::uint64_t session) override { Hear(session, {40, false}); }
  void OnViewerDisconnected(std::uint64_t session, bool stopped_there) override { Hear(session, {41, stopped_there}); }

  std::vector<Report> heard;

 private:
  void Hear(std::uint64_t session, Report report) {
    if (session != kSession) Fail("a report for another session");
    if (!heard.empty() && heard.back().id == 0) Fail("a report after the end");
    heard.push_back(report);
  }
};

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Our start command as the program must read it, written out here field by field.
std::vector<std::uint8_t> WholeStartCommand(bool helped_side) {
  std::vector<std::uint8_t> out;
  Put32(out, 8);
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(kAddress.size() + 1));
  out.insert(out.end(), kAddress.begin(), kAddress.end());
  out.push_back(0);  // the string's terminator
  out.push_back(0);  // the byte after the address
  const std::uint8_t tag[] = {'t', 'a', 'n', 'd', 'r', 'i', 'k', '4'};
  out.insert(out.end(), tag, tag + 8);
  std::array<std::uint8_t, 20> rest{};
  const std::uint32_t side = helped_side ? 20003 : 20001;
  for (int i = 0; i < 4; ++i) rest[4 + i] = static_cast<std::uint8_t>(side >> (8 * i));
  for (int i = 0; i < 8; ++i) rest[12 + i] = static_cast<std::uint8_t>(kHelpedId >> (8 * i));
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// What the reader must report and what our side must have written, read from the bytes here.
void Expect(const std::uint8_t* data, std::size_t size, bool start, bool helped_side, std::vector<Report>* reports,
            std::vector<std::uint8_t>* written) {
  fuzz::ProgramBytes program(data, size);
  if (start) {
    std::uint32_t answer = 1;
    const bool answered = program.U32(&answer);
    *written = WholeStartCommand(helped_side);
    if (!answered || answer != 0) written->resize(8);  // the command's head only
  }
  for (;;) {
    std::uint32_t id = 0;
    std::uint32_t bytes = 0;
    if (!program.U32(&id) || !program.U32(&bytes)) break;
    if (id == 41 && bytes > 0) {
      std::uint8_t flag = 0;
      if (!program.U8(&flag) || !program.Take(bytes - 1)) break;
      reports->push_back({41, flag != 0});
      continue;
    }
    if (!program.Take(bytes)) break;
    if (id >= 38 && id <= 41) reports->push_back({id, false});
  }
  reports->push_back({0, false});
}

void RunReader(std::uint8_t mode, const std::uint8_t* data, std::size_t size) {
  const bool start = (mode & 1) != 0;
  const bool helped_side = (mode & 2) != 0;
  Owner owner;
  fuzz::PipePeer peer(data, size);
  std::optional<PipeStartCommand> command;
  if (start) command = PipeStartCommand{.address = kAddress, .extra = 0, .helped_id = kHelpedId, .helped_side = helped_side};
  {
    RemoteAssistPipe pipe(&owner, kSession, peer.TakeOurEnd(), command);
    pipe.Run();  // the thread's body, here on this thread: it ends at the pipe's end
    if (!pipe.start_finished()) Fail("the start command never finished");
  }
  std::vector<Report> reports;
  std::vector<std::uint8_t> written;
  Expect(data, size, start, helped_side, &reports, &written);
  if (owner.heard != reports) Fail("the reports differ from the messages the pipe held");
  if (peer.Written() != written) Fail("our side wrote other bytes than the start command");
}

void AskOccupant(const std::uint8_t* data, std::size_t size) {
  fuzz::PipePeer peer(data, size);
  std::uint64_t expected = 0;
  fuzz::ProgramBytes program(data, size);
  program.U64(&expected);
  const auto pipe = peer.TakeOurEnd();
  if (RemoteAssistPipe::QueryOccupant(*pipe, 60000) != expected) Fail("the occupant differs from the answer");
  const std::vector<std::uint8_t> asked = {0, 0, 0, 49, 0, 0, 0, 0};
  if (peer.Written() != asked) Fail("the question was not 49, 0");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size - 1 > fuzz::kMaxPipeInput) return 0;
  if ((data[0] & 4) != 0) {
    AskOccupant(data + 1, size - 1);
  } else {
    RunReader(data[0], data + 1, size - 1);
  }
  return 0;
}
