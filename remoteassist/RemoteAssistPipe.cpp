/*
 * Drives the assistance program's control pipe from the client end. The thread first sends the
 * start command: 8 and 0, then a wait for a zero reply, then the address, one extra byte and the
 * 28-byte record. It then marks the start as finished and reads framed messages until the pipe
 * fails, turning ids 38 to 41 into owner reports tagged with its session. On every path it reports
 * the program's end. A stop may be written from another thread under the pipe's write lock once
 * the start is through, and QueryOccupant is a separate blocking question bounded by a watchdog
 * thread.
 */
#include "remoteassist/RemoteAssistPipe.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "remoteassist/RemoteAssistOwner.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/AutoLock.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/IOException.h"
#include "talk_base/wire/little_endian.h"

// Layout: bytes 0–7 hold the tag, 8–11 stay zero, 12–15 hold the side value, 16–19 stay zero and
// 20–27 hold the helped id, both little-endian; for the helped side, 20003 is stored at offset 12.
std::array<std::uint8_t, kStartRecordSize> BuildStartRecord(std::uint64_t helped_id, bool helped_side) {
  std::array<std::uint8_t, kStartRecordSize> record{};
  std::memcpy(record.data(), "tandrik4", 8);  // a tag without terminator
  const std::uint32_t side = helped_side ? kHelpedSideValue : kViewerSideValue;
  packet::StoreLittleAt(record, 12, 4, side);
  packet::StoreLittleAt(record, 20, 8, helped_id);
  return record;
}

// The streams exist only when a pipe is given; Run and SendStopCommand check pipe_ before touching
// them, and Skip runs only under Run's non-null branch.
RemoteAssistPipe::RemoteAssistPipe(RemoteAssistOwner* owner, std::uint64_t session,
                                   std::unique_ptr<talk_base::NamedPipe> pipe, std::optional<PipeStartCommand> start)
    : owner_(owner), session_(session), pipe_(std::move(pipe)), start_(std::move(start)) {
  if (pipe_ != nullptr) {
    in_ = std::make_unique<talk_base::DataInputStream>(pipe_.get());
    out_ = std::make_unique<talk_base::DataOutputStream>(pipe_.get());
  }
}

// Close must come first: it makes a read blocked in ReadMessages throw, so the thread ends and
// Stop can join it.
RemoteAssistPipe::~RemoteAssistPipe() {
  Close();
  Stop();  // the reader has ended by now: the pipe is closed under it
}

void RemoteAssistPipe::Close() {
  if (pipe_ == nullptr) return;
  try {
    pipe_->close();
  } catch (const talk_base::Exception& e) {
    LOG(LS_ERROR) << "close remoteassist namepipe: " << e.getMessageUtf8();
  }
}

// OnProgramEnded is reached on every path, even with no pipe, so the controller always hears this
// session's end.
void RemoteAssistPipe::Run() {
  if (pipe_ == nullptr) {
    LOG(LS_ERROR) << "m_pPipeClient=NULL";
  } else {
    if (start_) SendStartCommand(*start_);
    // Set even when the start command failed or was refused, so later stops are no longer left
    // out.
    started_.store(true);
    ReadMessages();
  }
  owner_->OnProgramEnded(session_);
}

void RemoteAssistPipe::SendStartCommand(const PipeStartCommand& start) {
  try {
    {
      // The lock covers only the header; it is released before the blocking read of the reply.
      talk_base::AutoLock command(pipe_->getWriteLock());
      out_->writeUint32BE(kPipeStart);
      out_->writeUint32BE(0);
    }
    const std::uint32_t reply = in_->readUint32BE();
    // A nonzero reply ends the start here: the address and record are never sent.
    if (reply != 0) return;  // the program refused; the connect time-out ends the session
    const std::u16string address = talk_base::Utf8ToUtf16(start.address);
    const auto record = BuildStartRecord(start.helped_id, start.helped_side);
    // The address, extra byte and record go out as one locked block, so no other command lands
    // between them.
    talk_base::AutoLock command(pipe_->getWriteLock());
    out_->writeUtf8String(address.c_str());
    out_->writeUint8(start.extra);
    out_->writeExactly(record.data(), record.size());
  } catch (const talk_base::Exception& e) {
    LOG(LS_ERROR) << "SendStartCommand error:" << e.getMessageUtf8();
  }
}

void RemoteAssistPipe::SendStopCommand() {
  if (pipe_ == nullptr) return;
  if (!started_.load()) {
    LOG(LS_INFO) << "remote: stop left out, the start command is under way";
    return;
  }
  try {
    talk_base::AutoLock command(pipe_->getWriteLock());
    out_->writeUint32BE(kPipeStop);
    out_->writeUint32BE(0);
  } catch (const talk_base::Exception& e) {
    LOG(LS_ERROR) << "SendStopCommand error:" << e.getMessageUtf8();
  }
}

// Discards exactly bytes bytes in chunks of at most 256; for a size of 600, it reads 256, 256 and
// then 88.
void RemoteAssistPipe::Skip(std::uint32_t bytes) {
  std::uint8_t sink[256];
  while (bytes > 0) {
    const std::size_t n = bytes < sizeof(sink) ? bytes : sizeof(sink);
    in_->readExactly(sink, n);
    bytes -= static_cast<std::uint32_t>(n);
  }
}

void RemoteAssistPipe::ReadMessages() {
  try {
    for (;;) {
      // Each message is a big-endian u32 id and then a u32 size; the loop only ends when a read
      // throws, for example once Close runs.
      const std::uint32_t id = in_->readUint32BE();
      const std::uint32_t size = in_->readUint32BE();
      LOG(LS_SENSITIVE) << "Recieved pipeserver message ID " << id << " size " << size;
      switch (id) {
        case kPipeServerConnected:
          Skip(size);
          owner_->OnServerConnected(session_);
          break;
        case kPipeServerDisconnected:
          Skip(size);
          owner_->OnServerDisconnected(session_);
          break;
        case kPipeViewerConnected:
          Skip(size);
          owner_->OnViewerConnected(session_);
          break;
        case kPipeViewerDisconnected: {
          // The declared size bounds what is read, so a message without its flag byte
          // cannot pull the next message's header in.
          const bool flag = size > 0 && in_->readUint8() != 0;
          // With size 1, the flag byte is read and nothing is skipped; with size 0, the flag is
          // false and nothing is read.
          if (size > 0) Skip(size - 1);
          owner_->OnViewerDisconnected(session_, flag);
          break;
        }
        // Unknown ids are skipped whole, so the next header is still read from the right place.
        default:
          Skip(size);
          LOG(LS_WARNING) << "Received unsupported message from Orvane control client";
          break;
      }
    }
  } catch (const talk_base::Exception& e) {
    LOG(LS_ERROR) << "Exception in pipe client thread: \"" << e.getMessageUtf8() << "\"";
  }
}

std::uint64_t RemoteAssistPipe::QueryOccupant(talk_base::NamedPipe& pipe, int deadline_ms) {
  // A program that takes the question and never answers must not hold its asker (the UI
  // or the transfer link) for good: past the deadline the pipe is closed under the read.
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  // Waits up to deadline_ms for done; if it is still false, the pipe is closed, so the blocked
  // readUint64BE throws and occupant stays 0.
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!done_changed.wait_for(lock, std::chrono::milliseconds(deadline_ms), [&] { return done; })) pipe.close();
  });
  std::uint64_t occupant = 0;
  try {
    talk_base::DataOutputStream out(&pipe);
    talk_base::DataInputStream in(&pipe);
    {
      talk_base::AutoLock command(pipe.getWriteLock());
      out.writeUint32BE(kPipeStopAndAsk);
      out.writeUint32BE(0);
    }
    occupant = in.readUint64BE();
  } catch (const talk_base::Exception& e) {
    LOG(LS_ERROR) << "SendStopCommand error:" << e.getMessageUtf8();
  }
  {
    // Set under the mutex so the watchdog's predicate sees it; the notify wakes the watchdog early
    // without a close.
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  done_changed.notify_all();
  // Joined before returning, because the watchdog refers to mutex, done and pipe by reference.
  watchdog.join();
  return occupant;
}
