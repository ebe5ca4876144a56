/*
 * A loopback server that speaks the file-transfer frames: an 8-byte big-endian header holding the
 * id and the total length, followed by the body. The listener runs Serve for each accepted
 * connection; Serve reads whole frames and passes them to Handle, which records each one and
 * answers according to the role and to what the test set with SetAnswer, SetOfflineList and
 * PutFile. Every piece of state, including the connection table, is changed and read through
 * records_, so the test thread can configure, inspect and wait while the connection threads work.
 * Replies go out through SendLocked from inside those records_ calls.
 */
#include "tests/support/FakeFileServer.h"

#include <sys/socket.h>

#include <algorithm>

#include "tests/support/LoopbackListener.h"

namespace test_support {

namespace {

constexpr std::uint32_t kOfflineUpload = 10700000;
constexpr std::uint32_t kAnswer = 10700001;
constexpr std::uint32_t kListRequest = 10700002;
constexpr std::uint32_t kList = 10700003;
constexpr std::uint32_t kDownload = 10700004;
constexpr std::uint32_t kRelaySend = 10700005;
constexpr std::uint32_t kRelayReceive = 10700006;
constexpr std::uint32_t kControl = 10700007;
constexpr std::uint32_t kData = 10700008;
constexpr std::uint32_t kPictureUpload = 11700000;
constexpr std::uint32_t kPictureDownload = 11700004;
constexpr std::size_t kMaxFrame = 20480;
constexpr std::size_t kChunk = 4096;
constexpr std::uint8_t kComplete = 5;
constexpr std::uint8_t kNoPicture = 6;

// Loops until length bytes have arrived; it returns false when WaitReadable gives up or recv
// reports close or error, and any partial data is then abandoned.
bool ReadExact(int fd, int stop_fd, std::uint8_t* out, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    if (!WaitReadable(fd, stop_fd, -1)) return false;
    const ssize_t n = recv(fd, out + got, length - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Header, result (a negative value travels as its two's complement), the chunk size and the u64
// offset: 24 bytes in all.
std::vector<std::uint8_t> Answer(std::int32_t result, std::uint64_t offset) {
  return FileFrame(kAnswer).U32(static_cast<std::uint32_t>(result)).U32(kChunk).U64(offset).Take();
}

// Header, the code byte and a zero u32: 13 bytes.
std::vector<std::uint8_t> Control(std::uint8_t code) { return FileFrame(kControl).U8(code).U32(0).Take(); }

}  // namespace

// The length is written as zero here and filled in by Take once the whole frame is built.
FileFrame::FileFrame(std::uint32_t id) {
  U32(id);
  U32(0);
}

FileFrame& FileFrame::U8(std::uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

// High byte first: 0x1234 is written as 0x12, then 0x34.
FileFrame& FileFrame::U16(std::uint16_t v) { return U8(static_cast<std::uint8_t>(v >> 8)).U8(static_cast<std::uint8_t>(v)); }

FileFrame& FileFrame::U32(std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) U8(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

FileFrame& FileFrame::U64(std::uint64_t v) { return U32(static_cast<std::uint32_t>(v >> 32)).U32(static_cast<std::uint32_t>(v)); }

// One length byte and then the raw bytes, with no terminator; Long does the same with a two-byte
// length.
FileFrame& FileFrame::Short(const std::string& text) {
  U8(static_cast<std::uint8_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

FileFrame& FileFrame::Long(const std::string& text) {
  U16(static_cast<std::uint16_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

FileFrame& FileFrame::Raw(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Writes the total size, header included, into bytes 4 to 7 (a Control frame becomes 00 00 00 0D)
// and moves the buffer out, so call it once per frame.
std::vector<std::uint8_t> FileFrame::Take() {
  const auto n = static_cast<std::uint32_t>(bytes_.size());
  for (int i = 0; i < 4; ++i) bytes_[4 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return std::move(bytes_);
}

// Returns 0 when fewer than 4 bytes remain, so a short frame reads as zero rather than failing.
std::uint32_t LoadBigU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset + 4 > bytes.size()) return 0;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | bytes[offset + i];
  return v;
}

std::uint64_t LoadBigU64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return (std::uint64_t{LoadBigU32(bytes, offset)} << 32) | LoadBigU32(bytes, offset + 4);
}

// Byte 24 holds the guid's length and the text starts at byte 25; the length is clipped to what
// the frame holds, and a frame shorter than 25 bytes gives an empty string.
std::string FileServerFrame::Guid() const {
  if (bytes.size() < 25) return {};
  const std::size_t n = std::min<std::size_t>(bytes[24], bytes.size() - 25);
  return std::string(bytes.begin() + 25, bytes.begin() + 25 + static_cast<std::ptrdiff_t>(n));
}

FakeFileServer::FakeFileServer(Role role) : role_(role) {
  listener_ = std::make_unique<LoopbackListener>([this](int fd, int stop_fd) { Serve(fd, stop_fd); });
}

// Stopping happens in the body, before any member is destroyed, because Serve and Handle use those
// members.
FakeFileServer::~FakeFileServer() { listener_->Stop(); }

std::uint16_t FakeFileServer::port() const { return listener_->port(); }

void FakeFileServer::SetAnswer(std::int32_t result, std::uint64_t start_offset) {
  records_.Change([&] {
    answer_result_ = result;
    answer_offset_ = start_offset;
  });
}

void FakeFileServer::SetOfflineList(std::uint64_t server_time_s, std::vector<FakeOfflineEntry> entries) {
  records_.Change([&] {
    list_time_s_ = server_time_s;
    list_ = std::move(entries);
  });
}

void FakeFileServer::PutFile(const std::string& guid, std::vector<std::uint8_t> bytes, std::uint32_t picture_type) {
  records_.Change([&] {
    files_[guid] = std::move(bytes);
    picture_types_[guid] = picture_type;
  });
}

// 0 means no base was stored for that guid, which is the case when its last upload started at or
// below kMaxKeptOffset.
std::uint64_t FakeFileServer::StoredBase(const std::string& guid) const {
  return records_.Read([&] {
    const auto it = bases_.find(guid);
    return it == bases_.end() ? 0 : it->second;
  });
}

std::optional<std::vector<std::uint8_t>> FakeFileServer::StoredFile(const std::string& guid) const {
  return records_.Read([&]() -> std::optional<std::vector<std::uint8_t>> {
    const auto it = files_.find(guid);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  });
}

std::vector<FileServerFrame> FakeFileServer::Received() const {
  return records_.Read([&] { return received_; });
}

// nth counts from zero among frames with this id on all connections; found is set inside the
// predicate and stays empty if the deadline passes.
std::optional<FileServerFrame> FakeFileServer::WaitForFrame(std::uint32_t id, int nth,
                                                            std::chrono::milliseconds deadline) const {
  std::optional<FileServerFrame> found;
  records_.WaitFor(
      [&] {
        int seen = 0;
        for (const FileServerFrame& f : received_) {
          if (f.id == id && seen++ == nth) {
            found = f;
            return true;
          }
        }
        return false;
      },
      deadline);
  return found;
}

// A non-negative index is returned whenever it is in range, even for a closed connection; a
// negative one picks the most recently accepted connection that is still open, for example 0 when
// connections 1 and 2 are closed.
int FakeFileServer::PickLocked(int connection) const {
  if (connection >= 0) return connection < static_cast<int>(connections_.size()) ? connection : -1;
  for (int i = static_cast<int>(connections_.size()) - 1; i >= 0; --i) {
    if (connections_[static_cast<std::size_t>(i)].open) return i;
  }
  return -1;
}

// False for an index out of range, a closed connection or a failed write.
bool FakeFileServer::SendLocked(int connection, std::span<const std::uint8_t> bytes) {
  if (connection < 0 || connection >= static_cast<int>(connections_.size())) return false;
  const Connection& c = connections_[static_cast<std::size_t>(connection)];
  return c.open && SendAll(c.fd, bytes.data(), bytes.size());
}

bool FakeFileServer::Send(std::span<const std::uint8_t> bytes, int connection) {
  return records_.Read([&] { return SendLocked(PickLocked(connection), bytes); });
}

bool FakeFileServer::SendControl(std::uint8_t code, int connection) { return Send(Control(code), connection); }

// Uses shutdown rather than close, so the fd stays with Serve: its read then fails and Serve
// clears open, which WaitForClosed can observe.
void FakeFileServer::CloseConnection(int connection) {
  records_.Change([&] {
    const int picked = PickLocked(connection);
    if (picked < 0) return;
    Connection& c = connections_[static_cast<std::size_t>(picked)];
    if (c.open) shutdown(c.fd, SHUT_RDWR);
  });
}

bool FakeFileServer::WaitForClosed(int connection, std::chrono::milliseconds deadline) const {
  return records_.WaitFor(
      [&] {
        return connection < static_cast<int>(connections_.size()) &&
               !connections_[static_cast<std::size_t>(connection)].open;
      },
      deadline);
}

int FakeFileServer::ConnectionCount() const {
  return records_.Read([&] { return static_cast<int>(connections_.size()); });
}

bool FakeFileServer::WaitForConnections(int count, std::chrono::milliseconds deadline) const {
  return records_.WaitFor([&] { return static_cast<int>(connections_.size()) >= count; }, deadline);
}

// The connection registers before reading anything, and connections_ only ever grows, so index
// stays valid for this connection's whole life.
void FakeFileServer::Serve(int fd, int stop_fd) {
  int index = 0;
  records_.Change([&] {
    index = static_cast<int>(connections_.size());
    connections_.emplace_back();
    connections_.back().fd = fd;
  });
  std::vector<std::uint8_t> frame;
  for (;;) {
    std::uint8_t header[8];
    if (!ReadExact(fd, stop_fd, header, sizeof(header))) break;
    // The length includes the 8 header bytes, so a Control frame reports 13.
    const std::uint32_t length = LoadBigU32(header, 4);
    if (length < 8 || length > kMaxFrame) break;  // out of step: this server hangs up
    frame.assign(header, header + 8);
    frame.resize(length);
    if (!ReadExact(fd, stop_fd, frame.data() + 8, length - 8)) break;
    Handle(index, frame);
  }
  records_.Change([&] { connections_[static_cast<std::size_t>(index)].open = false; });
}

// Sends the file in 4096-byte pieces starting at from, which is clipped to the size: a 10000-byte
// file sent from 0 goes out as 4096, 4096 and then 1808 marked last. Because of the do-while, an
// empty remainder still sends one empty frame marked last.
void FakeFileServer::SendFileLocked(int connection, const std::vector<std::uint8_t>& bytes, std::uint64_t from,
                                    std::uint32_t sequence) {
  std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(from, bytes.size()));
  do {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    const bool last = at + n == bytes.size();
    const auto chunk = std::span(bytes).subspan(at, n);
    // The layout is header, last flag, sequence, length and data, so the data starts at byte 17,
    // which is the layout the kData case parses.
    SendLocked(connection, FileFrame(kData).U8(last ? 1 : 0).U32(sequence).U32(static_cast<std::uint32_t>(n)).Raw(chunk).Take());
    at += n;
  } while (at < bytes.size());
}

void FakeFileServer::Handle(int connection, const std::vector<std::uint8_t>& frame) {
  const std::uint32_t id = LoadBigU32(frame, 0);
  FileServerFrame record{connection, id, frame};
  // The frame is recorded before it is answered, and both happen inside the same Change, so a
  // waiter that sees the frame also sees its effects.
  records_.Change([&] {
    received_.push_back(record);
    Connection& self = connections_[static_cast<std::size_t>(connection)];
    switch (id) {
      case kRelaySend:
      case kRelayReceive: {
        self.guid = record.Guid();
        // first is the sending connection and second the receiving one; the sender gets its Answer
        // once both have arrived, whichever came first.
        auto& pair = relay_pairs_.try_emplace(self.guid, -1, -1).first->second;
        (id == kRelaySend ? pair.first : pair.second) = connection;
        if (pair.first >= 0 && pair.second >= 0) SendLocked(pair.first, Answer(0, answer_offset_));
        return;
      }
      case kOfflineUpload:
      case kPictureUpload:
        self.guid = record.Guid();
        if (answer_offset_ > kMaxKeptOffset) {
          // Far into a big file: only what comes from the offset on is kept.
          bases_[self.guid] = answer_offset_;
          files_[self.guid].clear();
        } else {
          bases_.erase(self.guid);
          files_[self.guid].resize(static_cast<std::size_t>(answer_offset_));
        }
        SendLocked(connection, Answer(answer_result_, answer_offset_));
        return;
      case kData: {
        // Bytes 9 to 12 hold the sequence and 13 to 16 the data length; a frame too short for its
        // stated length is ignored.
        const std::uint32_t n = LoadBigU32(frame, 13);
        if (frame.size() < 17 || frame.size() - 17 < n) return;
        // In the relay role the whole frame is forwarded to the receiver and also stored, and no
        // completion control is sent.
        if (role_ == Role::Relay) {
          const auto pair = relay_pairs_.find(self.guid);
          if (pair != relay_pairs_.end()) SendLocked(pair->second.second, frame);
        }
        std::vector<std::uint8_t>& file = files_[self.guid];
        file.insert(file.end(), frame.begin() + 17, frame.begin() + 17 + n);
        if (frame[8] == 1 && role_ != Role::Relay) SendLocked(connection, Control(kComplete));
        return;
      }
      case kControl: {
        // A control frame from the sender goes to the receiver, and one from any other connection
        // goes to the sender.
        if (role_ != Role::Relay) return;
        const auto pair = relay_pairs_.find(self.guid);
        if (pair == relay_pairs_.end()) return;
        SendLocked(connection == pair->second.first ? pair->second.second : pair->second.first, frame);
        return;
      }
      case kListRequest: {
        FileFrame list(kList);
        // Server time as a u64, two zero u32s and the entry count, followed by each entry's fields
        // in order.
        list.U64(list_time_s_).U32(0).U32(0).U32(static_cast<std::uint32_t>(list_.size()));
        for (const FakeOfflineEntry& e : list_) {
          list.U64(e.sender_id).U64(e.receiver_id).Short(e.guid).Long(e.name).U64(e.size).U64(e.send_time_s);
        }
        SendLocked(connection, list.Take());
        return;
      }
      case kDownload:
      case kPictureDownload: {
        self.guid = record.Guid();
        const auto file = files_.find(self.guid);
        if (id == kDownload) {
          // After the file-info head: the name (u16 length), then the u64 offset.
          const std::size_t name_at = 25 + frame[24];
          const std::size_t offset_at = name_at + 2 + ((std::size_t{frame[name_at]} << 8) | frame[name_at + 1]);
          const std::uint64_t offset = LoadBigU64(frame, offset_at);
          // An all-ones offset drops the stored file and gets no answer.
          if (offset == ~0ull) {
            files_.erase(self.guid);
            return;
          }
          // A guid with no stored file gets no answer at all on this path.
          if (file != files_.end()) SendFileLocked(connection, file->second, offset, 0);
          return;
        }
        // A picture download for an unknown guid gets a kNoPicture control; otherwise the whole
        // file is sent from 0, with the picture type in the sequence field.
        if (file == files_.end()) {
          SendLocked(connection, Control(kNoPicture));
          return;
        }
        SendFileLocked(connection, file->second, 0, picture_types_[self.guid]);
        return;
      }
      default:
        return;
    }
  });
}

}  // namespace test_support
