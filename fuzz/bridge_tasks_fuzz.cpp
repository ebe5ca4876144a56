// What the transfer server hands the voice and remote-assistance tasks on the transfer
// link: the engine frames the stream (cut into pieces of a size the input picks) and
// offers each packet to the link's tasks in the order the client registers them. A peer's
// assistance request (2007010) or answer (2007020), a voice command (2008000) and the
// server's notice (2010010) about one of those two commands reach exactly their task's
// signal once, with the fields where the byte layouts put them; a packet too short for
// its record, or a notice about anything else, reaches neither.
//
// Input: one byte giving the piece size less one, then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/AudioTask.h"
#include "client/FileTransferTask.h"
#include "client/PictureChatReceiveTask.h"
#include "client/PictureChatSendTask.h"
#include "client/TextChatReceiveTask.h"
#include "client/TextChatSendTask.h"
#include "fuzz/transfer_link.h"
#include "remoteassist/RemoteAssistTask.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/little_endian.h"

namespace {

[[noreturn]] void Fail(const char* what, std::uint32_t command) {
  std::fprintf(stderr, "bridge tasks: %s (packet %u)\n", what, command);
  std::abort();
}

// Which signal a packet must raise, read from its bytes here rather than by the tasks.
enum class Expect { kNone, kAssistRequest, kAssistReply, kAssistNotice, kVoiceCommand, kVoiceNotice };

Expect ExpectedFor(std::uint32_t command, const std::vector<std::uint8_t>& body) {
  switch (command) {
    case RemoteAssistTask::kApplyCommand:
      return body.size() >= 72 ? Expect::kAssistRequest : Expect::kNone;
    case RemoteAssistTask::kReplyCommand:
      return body.size() >= 76 ? Expect::kAssistReply : Expect::kNone;
    case AudioTask::kVoiceCommand:
      return body.size() >= 20 ? Expect::kVoiceCommand : Expect::kNone;
    case kTransferNoticeCommand: {
      if (body.size() < 16) return Expect::kNone;
      const auto subject = static_cast<std::uint32_t>(packet::LoadLittleAt(body, 0, 4));
      if (subject == RemoteAssistTask::kApplyCommand) return Expect::kAssistNotice;
      if (subject == AudioTask::kVoiceCommand) return Expect::kVoiceNotice;
      return Expect::kNone;
    }
    default:
      return Expect::kNone;
  }
}

// Sees every packet first (level 1 takes none), and checks each signal against it.
class Witness : public OimTask {
 public:
  explicit Witness(OimTaskParentInterface* parent) : OimTask(parent, 1) {}

  bool HandlePacket(Packet* packet) override {
    Settle();
    command_ = packet->command;
    const auto body = packet->body();
    body_.assign(body.begin(), body.end());
    expect_ = ExpectedFor(command_, body_);
    heard_ = Expect::kNone;
    return false;
  }

  // The packet before ended with the signal it owed, and no other.
  void Settle() {
    if (heard_ != expect_) Fail("a packet's signal missing or wrong", command_);
    expect_ = heard_ = Expect::kNone;
  }

  void OnAssistRequest(const std::uint64_t& sender) {
    Heard(Expect::kAssistRequest);
    if (sender != U64At(0)) Fail("request sender", command_);
  }
  void OnAssistReply(const std::uint64_t& sender, const int& code) {
    Heard(Expect::kAssistReply);
    if (sender != U64At(0) || static_cast<std::uint32_t>(code) != U32At(16)) Fail("answer fields", command_);
  }
  void OnAssistNotice(const TransferNotice& notice) {
    Heard(Expect::kAssistNotice);
    CheckNotice(notice);
  }
  void OnVoiceCommand(const unsigned long long& sender, const int& code) {
    Heard(Expect::kVoiceCommand);
    if (sender != U64At(0) || static_cast<std::uint32_t>(code) != U32At(16)) Fail("voice command fields", command_);
  }
  void OnVoiceNotice(TRANSFER_NOTICE_ACK* notice) {
    Heard(Expect::kVoiceNotice);
    CheckNotice(*notice);
  }

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }

 private:
  void Heard(Expect what) {
    if (heard_ != Expect::kNone) Fail("a second signal for one packet", command_);
    heard_ = what;
  }
  void CheckNotice(const TransferNotice& notice) {
    if (notice.command != U32At(0) || notice.type != U32At(4) || notice.receiver != U64At(8)) {
      Fail("notice fields", command_);
    }
  }
  std::uint32_t U32At(std::size_t at) const { return static_cast<std::uint32_t>(packet::LoadLittleAt(body_, at, 4)); }
  std::uint64_t U64At(std::size_t at) const { return packet::LoadLittleAt(body_, at, 8); }

  std::uint32_t command_ = 0;
  std::vector<std::uint8_t> body_;
  Expect expect_ = Expect::kNone;
  Expect heard_ = Expect::kNone;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
  data += 1;
  size -= 1;

  fuzz::Runner runner;  // owns the link and the tasks (children of the link) from Start on
  auto* link = new fuzz::Link(&runner, false);
  link->Start();
  auto* witness = new Witness(link);
  auto* assist = new RemoteAssistTask(link);
  auto* voice = new AudioTask(link);
  assist->SignalRequest.Connect(witness, &Witness::OnAssistRequest);
  assist->SignalReply.Connect(witness, &Witness::OnAssistReply);
  assist->SignalNotice.Connect(witness, &Witness::OnAssistNotice);
  voice->SignalPeerCommand.Connect(witness, &Witness::OnVoiceCommand);
  voice->SignalNotice.Connect(witness, &Witness::OnVoiceNotice);
  // The link's other tasks as the client registers them, ahead of the two: a notice or
  // command they took would never reach its own task.
  OimTask* tasks[] = {witness,
                      new PictureChatReceiveTask(link),
                      new PictureChatSendTask(link),
                      new TextChatSendTask(link),
                      new TextChatReceiveTask(link, [] { return 1000u; }),
                      new FileTransferTask(link),
                      assist,
                      voice};
  for (OimTask* task : tasks) task->Start();
  runner.RunTasks();
  for (std::size_t at = 0; at < size; at += piece) {
    link->engine.HandleInput(data + at, size - at < piece ? size - at : piece);
    runner.RunTasks();
  }
  witness->Settle();
  return 0;
}
