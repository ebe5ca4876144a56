/*
 * Speaks a framed protocol over a named pipe. Each message is a big-endian 32-bit id and a 32-bit
 * value, and a start command adds a text after them. The controller's thread writes commands
 * through Write, while Run loops on the Thread's own thread, reading messages and handing the
 * known ones to the listener. Closing the pipe in the destructor is what ends Run, and Stop then
 * waits for it.
 */
#include "audio/AudioPipe.h"

#include "audio/voice_codes.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/AutoLock.h"
#include "talk_base/pipe/IOException.h"
#include "talk_base/pipe/voice_pipe.h"

namespace OrvaneAudio {

AudioPipe::AudioPipe(std::unique_ptr<talk_base::NamedPipe> pipe, std::uint64_t own_id, Listener listener)
    : pipe_(std::move(pipe)), out_(pipe_.get()), in_(pipe_.get()), own_id_(own_id), listener_(std::move(listener)) {}

AudioPipe::~AudioPipe() {
  try {
    if (pipe_ != nullptr) pipe_->close();  // wakes the reader
  } catch (const talk_base::Exception& e) {
    LOG(LS_WARNING) << "voice: pipe close: " << e.getMessageUtf8();
  }
  // Stop runs even when close threw, once the close has made the reader's blocked read fail.
  Stop();
}

bool AudioPipe::Write(const char* what, std::uint32_t id, std::uint32_t value, const std::string* text) {
  if (pipe_ == nullptr) return false;
  try {
    talk_base::AutoLock guard(pipe_->getWriteLock());  // one command, never split by another's
    out_.writeUint32BE(id);
    out_.writeUint32BE(value);
    if (text != nullptr) out_.writeUtf8String(talk_base::Utf8ToUtf16(*text).c_str());
    return true;
  } catch (const talk_base::Exception& e) {
    LOG(LS_ERROR) << "voice: " << own_id_ << " " << what << " error:" << e.getMessageUtf8();
    return false;
  }
}

bool AudioPipe::SendStartCommand(const std::string& address) {
  return Write("SendStartCommand", voice_pipe::AUDIO_PIPE_START, 0, &address);
}

bool AudioPipe::SendStopCommand() { return Write("SendStopCommand", voice_pipe::AUDIO_PIPE_STOP, 0); }

bool AudioPipe::SetVolume(bool microphone, std::uint32_t value) {
  return Write("SetVolume", microphone ? voice_pipe::AUDIO_PIPE_SET_MIC : voice_pipe::AUDIO_PIPE_SET_SOUND, value);
}

bool AudioPipe::SetMute(bool microphone, bool mute) {
  return Write("SetMute", microphone ? voice_pipe::AUDIO_PIPE_MIC_MUTE : voice_pipe::AUDIO_PIPE_SOUND_MUTE, mute ? 1 : 0);
}

void AudioPipe::Run() {
  if (pipe_ == nullptr) {
    LOG(LS_ERROR) << "voice: m_pPipeClient=NULL";
    return;
  }
  try {
    for (;;) {
      const std::uint32_t id = in_.readUint32BE();
      const std::uint32_t value = in_.readUint32BE();
      LOG(LS_INFO) << " Recieved pipeserver message ID " << id << " size " << value;
      switch (id) {
        case voice_pipe::AUDIO_PIPE_CREATE_DONE:
        case voice_pipe::AUDIO_PIPE_CONNECT_DONE:
        case voice_pipe::AUDIO_PIPE_ERROR:
        case voice_pipe::AUDIO_PIPE_SOUND_DEVICE:
        case voice_pipe::AUDIO_PIPE_MIC_DEVICE:
          listener_(id, value);
          break;
        case voice_pipe::AUDIO_PIPE_LEAVE:
          LOG(LS_INFO) << " recv pipe cmd-AUDIO_PIPE_LEAVE";
          // Leave is forwarded and then ends the reader, so no later message is read.
          listener_(id, value);
          return;
        default: {
          LOG(LS_WARNING) << "voice: Received unsupported message from Orvane control client";
          std::uint8_t sink[256];
          // An unknown message's value is taken as the length of its payload, read off in steps of
          // at most 256 bytes: 600 reads as 256, 256, then 88, so the next id starts where it
          // should.
          for (std::uint32_t left = value; left > 0;) {  // dropped as it comes: no allocation
            const std::uint32_t n = left < sizeof sink ? left : static_cast<std::uint32_t>(sizeof sink);
            in_.readExactly(sink, n);
            left -= n;
          }
          break;
        }
      }
    }
  } catch (const talk_base::Exception& e) {
    // A read failure, including the one the destructor's close causes, ends the reader and is
    // logged at Info.
    LOG(LS_INFO) << "voice: " << own_id_ << " Exception in pipe client thread: \"" << e.getMessageUtf8() << "\"";
  }
}

}  // namespace OrvaneAudio
