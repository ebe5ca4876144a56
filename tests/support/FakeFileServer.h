// Loopback file servers for the file-transfer tests: the relay, the offline-file server
// and the picture server, speaking the big-endian frames (u32 id, u32 total length,
// body) with bytes written here by hand, independently of the product's codec. Each
// records every frame it reads and answers as the real one does:
// - relay: pairs the sender (10700005) and the receiver (10700006) of a guid, answers
//   the sender 10700001 {0, 4096, resume offset} once both are there, copies data frames
//   to the receiver and control frames to the other side;
// - offline files: answers an upload (10700000) with the configured result and resume
//   offset, keeps its data and sends control 5 after the last chunk; answers 10700002
//   with the configured list; serves a download (10700004) as data frames, or deletes
//   the file for the all-ones offset;
// - pictures: the same for an upload (11700000); a download (11700004) gets the stored
//   picture as data frames whose sequence word is its type, or control 6.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/Recorder.h"
#include "tests/support/WaitUntil.h"

namespace test_support {

class LoopbackListener;

// Big-endian message bytes: FileFrame(10700007).U8(5).U32(0).Take() has its length put in.
class FileFrame {
 public:
  explicit FileFrame(std::uint32_t id);
  FileFrame& U8(std::uint8_t v);
  FileFrame& U16(std::uint16_t v);
  FileFrame& U32(std::uint32_t v);
  FileFrame& U64(std::uint64_t v);
  FileFrame& Short(const std::string& text);  // u8 length, bytes
  FileFrame& Long(const std::string& text);   // u16 length, bytes
  FileFrame& Raw(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> Take();

 private:
  std::vector<std::uint8_t> bytes_;
};

// Big-endian reads at an offset of a frame; 0 past the end.
std::uint32_t LoadBigU32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint64_t LoadBigU64(std::span<const std::uint8_t> bytes, std::size_t offset);

struct FileServerFrame {
  int connection = 0;  // 0 for the first accepted connection, then 1, 2, ...
  std::uint32_t id = 0;
  std::vector<std::uint8_t> bytes;  // the whole frame
  // The file-info head of requests: sender, receiver, guid.
  std::uint64_t Sender() const { return LoadBigU64(bytes, 8); }
  std::uint64_t Receiver() const { return LoadBigU64(bytes, 16); }
  std::string Guid() const;
};

struct FakeOfflineEntry {
  std::uint64_t sender_id = 0;
  std::uint64_t receiver_id = 0;
  std::string guid;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t send_time_s = 0;
};

class FakeFileServer {
 public:
  enum class Role { Relay, OfflineFiles, Pictures };
  static constexpr std::chrono::milliseconds kDeadline = kWaitDeadline;

  explicit FakeFileServer(Role role);
  ~FakeFileServer();
  FakeFileServer(const FakeFileServer&) = delete;
  FakeFileServer& operator=(const FakeFileServer&) = delete;

  std::uint16_t port() const;
  static const char* Host() { return "127.0.0.1"; }

  // The answer to uploads and relay sends: result and the offset to resume from.
  void SetAnswer(std::int32_t result, std::uint64_t start_offset);
  void SetOfflineList(std::uint64_t server_time_s, std::vector<FakeOfflineEntry> entries);
  // A file or picture to serve on download; picture_type goes in the sequence word.
  void PutFile(const std::string& guid, std::vector<std::uint8_t> bytes, std::uint32_t picture_type = 0);
  std::optional<std::vector<std::uint8_t>> StoredFile(const std::string& guid) const;
  // Where the stored bytes of an upload begin: 0, or the resume offset when it was
  // beyond kMaxKeptOffset (the bytes before it are then not kept).
  static constexpr std::uint64_t kMaxKeptOffset = 64u << 20;
  std::uint64_t StoredBase(const std::string& guid) const;

  std::vector<FileServerFrame> Received() const;
  std::optional<FileServerFrame> WaitForFrame(std::uint32_t id, int nth = 0, std::chrono::milliseconds deadline = kDeadline) const;
  // Writes to a connection (-1: the newest still open); false when there is none.
  bool Send(std::span<const std::uint8_t> bytes, int connection = -1);
  bool SendControl(std::uint8_t code, int connection = -1);
  // Ends a connection (-1: the newest still open): the client reads end of stream.
  void CloseConnection(int connection = -1);
  bool WaitForClosed(int connection, std::chrono::milliseconds deadline = kDeadline) const;
  int ConnectionCount() const;
  // Waits until this many connections were accepted in all.
  bool WaitForConnections(int count, std::chrono::milliseconds deadline = kDeadline) const;

 private:
  struct Connection {
    int fd = -1;
    bool open = true;
    std::string guid;  // of the request the connection made
    std::uint32_t picture_type = 0;
  };

  void Serve(int fd, int stop_fd);
  void Handle(int connection, const std::vector<std::uint8_t>& frame);
  bool SendLocked(int connection, std::span<const std::uint8_t> bytes);  // under records_'s lock
  void SendFileLocked(int connection, const std::vector<std::uint8_t>& bytes, std::uint64_t from, std::uint32_t sequence);
  int PickLocked(int connection) const;

  const Role role_;
  mutable Recorder records_;  // its lock covers everything below but the listener
  std::vector<Connection> connections_;  // by index, never erased
  std::vector<FileServerFrame> received_;
  std::int32_t answer_result_ = 0;
  std::uint64_t answer_offset_ = 0;
  std::uint64_t list_time_s_ = 0;
  std::vector<FakeOfflineEntry> list_;
  std::map<std::string, std::vector<std::uint8_t>> files_;
  std::map<std::string, std::uint32_t> picture_types_;
  std::map<std::string, std::uint64_t> bases_;
  std::map<std::string, std::pair<int, int>> relay_pairs_;  // guid -> (sender, receiver) connections, -1 unknown
  // Last, so it stops first: its threads run Serve, which uses everything above.
  std::unique_ptr<LoopbackListener> listener_;
};

}  // namespace test_support
