/*
 * Runs the control pipe. The server thread accepts connections and makes each client under
 * current_lock_ while marking it current, then starts it and gives it to the collector. Each
 * client owns a conference task whose pipe sink is the server, so task messages reach whichever
 * client is current. The client's thread reads frames of two big-endian 32-bit words, a command id
 * and a value, and dispatches them. Destruction runs in this order: clear current, close the pipe,
 * join the thread, then end the task's threads.
 */
#include "sonavel/OvControlServer.h"

#include <algorithm>

#include "platform/debug_output.h"
#include "sonavel/VoiceConsole.h"
#include "sonavel/VoiceLog.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/StringStorage.h"

namespace sonavel {

// pipe_ is declared before in_ and out_, so the streams are built over a pipe that already exists.
OvControlClient::OvControlClient(std::unique_ptr<talk_base::NamedPipe> pipe, OvControlServer* server,
                                 const ControlContext& context)
    : pipe_(std::move(pipe)), in_(pipe_.get()), out_(pipe_.get()), server_(server), context_(context) {
  SONAVEL_LOG(kLogInfo, "come here, ovContrlCLient");
  CSonavelTask::Parts parts = context_.parts;
  parts.pipe = server_;  // the task's messages go to the newest connection
  task_ = std::make_unique<CSonavelTask>(parts, context_.timings);
  speaker_ = context_.make_volume();
  microphone_ = context_.make_volume();
  // Each open result, 1 found or 0 not found, is sent to the client at once as the value of its
  // device message.
  Send(AUDIO_PIPE_SOUND_DEVICE, static_cast<std::uint32_t>(speaker_->open(VolumeControl::kSpeaker)));
  Send(AUDIO_PIPE_MIC_DEVICE, static_cast<std::uint32_t>(microphone_->open(VolumeControl::kMicrophone)));
}

OvControlClient::~OvControlClient() {
  // Clearing current first means the server's WithCurrent can no longer reach this client.
  // terminate closes the pipe, which unblocks the read; wait joins the thread.
  server_->ClearCurrent(this);  // no message is written to us from here on
  terminate();
  wait();
  task_.reset();  // ends the network, capture and playback threads
}

void OvControlClient::onTerminate() { pipe_->close(); }

void OvControlClient::Send(std::uint32_t id, std::uint32_t value) {
  try {
    // Holding the write lock keeps the two words of one message next to each other, even when
    // several threads send.
    std::lock_guard<talk_base::LocalMutex> guard(pipe_->getWriteLock());
    out_.writeUint32BE(id);
    out_.writeUint32BE(value);
  } catch (const talk_base::Exception&) {
    // The client has gone; its end of the call comes through the owner mutex.
  }
}

void OvControlClient::SendCreateDone() { Send(AUDIO_PIPE_CREATE_DONE, 0); }
void OvControlClient::SendConnectDone() { Send(AUDIO_PIPE_CONNECT_DONE, 0); }
// Kind 0 goes out as the error message, and any other kind as the leave message.
void OvControlClient::SendErrorMsg(int kind) { Send(kind == 0 ? AUDIO_PIPE_ERROR : AUDIO_PIPE_LEAVE, 0); }

void OvControlClient::execute() {
  while (!isTerminating()) {
    try {
      // A read that fails because the pipe closed throws talk_base::Exception, which ends the
      // loop.
      const std::uint32_t id = in_.readUint32BE();
      const std::uint32_t value = in_.readUint32BE();
      HandleCommand(id, value);
    } catch (const OvControlException&) {
      // Unknown command: its bytes are gone; the next frame is read.
    } catch (const talk_base::Exception&) {
      return;  // the pipe broke or was closed
    }
  }
}

void OvControlClient::HandleCommand(std::uint32_t id, std::uint32_t value) {
  // Worked case: a value of 250 becomes 100. The clamp is done unsigned, so huge values never turn
  // negative.
  const int percent = static_cast<int>(std::min<std::uint32_t>(value, 100));
  switch (id) {
    case AUDIO_PIPE_START: {
      talk_base::StringStorage address;
      // The start frame is followed by the address as a UTF-8 string, which is stored as UTF-16
      // and converted back.
      in_.readUTF8(&address);  // bounded by the stream's string limit
      task_->OnPipeStart(talk_base::Utf16ToUtf8(address.getString()));
      return;
    }
    case AUDIO_PIPE_STOP:
      // The task leaves or closes first; then on_stop runs, which by default ends the process.
      task_->OnPipeStop();
      context_.on_stop();
      return;
    case AUDIO_PIPE_SET_SOUND:
      platform::DebugOutput("sonexe recv set sound\n");
      speaker_->setVolume(percent);
      return;
    case AUDIO_PIPE_SET_MIC:
      platform::DebugOutput("sonexe recv set mic\n");
      microphone_->setVolume(percent);
      return;
    case AUDIO_PIPE_SOUND_MUTE:
      VoiceLog::Default().debugPrint("vol: setVOLmute %d\n", value ? 1 : 0);
      SONAVEL_LOG(kLogInfo, "vol: setVOLmute %d", value ? 1 : 0);
      // Any nonzero value mutes.
      speaker_->setMute(value ? 1 : 0);
      return;
    case AUDIO_PIPE_MIC_MUTE:
      SONAVEL_LOG(kLogInfo, "piperecv mic mute=%d", static_cast<int>(value));
      VoiceLog::Default().debugPrint("vol: setMICmute %d\n", value ? 1 : 0);
      SONAVEL_LOG(kLogInfo, "vol: setMICmute %d", value ? 1 : 0);
      microphone_->setMute(value ? 1 : 0);
      return;
    default: {
      // For an unknown id, value counts the trailing bytes to discard, read in chunks of at most
      // 256. For example, 600 is read as 256, 256 and 88. The throw is caught in execute, which
      // goes on to the next frame.
      std::uint8_t skipped[256];
      for (std::uint32_t left = value; left > 0;) {
        const std::uint32_t n = std::min<std::uint32_t>(left, sizeof skipped);
        in_.readExactly(skipped, n);
        left -= n;
      }
      throw OvControlException(std::string("Unknown command"));
    }
  }
}

OvControlServer::OvControlServer(const std::string& pipe_name, const ControlContext& context)
    : context_(context),
      pipe_server_(std::make_unique<talk_base::PipeServer>(talk_base::Utf8ToUtf16(pipe_name).c_str())),
      collector_(std::make_unique<talk_base::ThreadCollector>()) {}

OvControlServer::~OvControlServer() {
  // onTerminate closes the pipe server, so a blocked accept throws and execute returns before
  // wait.
  terminate();
  wait();
  // Deleting the collector ends the clients. Their destructors call ClearCurrent, so the server
  // must still be whole at this point.
  collector_.reset();  // each connection ends and is deleted; they still reach us
  pipe_server_.reset();
}

void OvControlServer::onTerminate() { pipe_server_->close(); }

void OvControlServer::execute() {
  while (!isTerminating()) {
    std::unique_ptr<talk_base::NamedPipe> pipe;
    try {
      pipe = pipe_server_->accept();
    } catch (const talk_base::Exception& e) {
      SONAVEL_LOG(kLogError, "pipe server ends: %s", e.getMessageUtf8().c_str());
      return;
    }
    OvControlClient* client;
    {
      // Made under the lock: once its client has read messages 12 and 13, the
      // connection is the one the task's messages go to, and none came in between.
      std::lock_guard<std::recursive_mutex> guard(current_lock_);
      client = new OvControlClient(std::move(pipe), this, context_);
      current_ = client;
    }
    // The thread starts only after the client is current and its device messages are written.
    client->resume();
    collector_->add(client);
  }
}

void OvControlServer::ClearCurrent(OvControlClient* client) {
  std::lock_guard<std::recursive_mutex> guard(current_lock_);
  // A client that is no longer current leaves the newer one in place.
  if (current_ == client) current_ = nullptr;
}

template <class F>
void OvControlServer::WithCurrent(F&& f) {
  // The lock is held during the send, so a client's ClearCurrent waits until any message to it has
  // been written.
  std::lock_guard<std::recursive_mutex> guard(current_lock_);
  if (current_) f(current_);
}

void OvControlServer::SendCreateDone() {
  if (context_.parts.console) context_.parts.console->AppendLine("SendCreateDone\n");
  WithCurrent([](OvControlClient* c) { c->SendCreateDone(); });
}

void OvControlServer::SendConnectDone() {
  if (context_.parts.console) context_.parts.console->AppendLine("SendConnectDone\n");
  WithCurrent([](OvControlClient* c) { c->SendConnectDone(); });
}

void OvControlServer::SendErrorMsg(int kind) {
  // The console notes the error kind only, not the leave kind.
  if (kind == 0 && context_.parts.console) context_.parts.console->AppendLine("SendErrorMsg\n");
  WithCurrent([kind](OvControlClient* c) { c->SendErrorMsg(kind); });
}

}  // namespace sonavel
