// The messages a file transfer exchanges over TCP with the relay, offline-file and
// picture servers and with a LAN peer: big-endian frames of a u32 id and a u32 total
// length, built in and read from one buffer of 20,480 bytes. Pure functions: no state, no
// input or output. Writers return 0 or -1 (a field or the whole message does not fit);
// readers take a whole message, header included, and return 0, -1 (short message, wrong
// header, a string too long for its field) or -2 where the message says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace file_packet {

inline constexpr std::size_t kBufferSize = 20480;
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kGuidField = 37;   // 36 characters and a NUL
inline constexpr std::size_t kNameField = 780;  // a file name or relative path in UTF-8
inline constexpr std::size_t kTrailField = 64;  // the trailing short text
inline constexpr std::size_t kUploadNameMax = 259;  // names offered for upload
inline constexpr std::size_t kDataChunk = 4096;
inline constexpr std::size_t kDataHeadSize = kHeaderSize + 1 + 4 + 4;  // header, last, sequence, chunk length
inline constexpr std::size_t kMaxListEntries = 50;
inline constexpr std::size_t kControlSize = 13;
inline constexpr std::size_t kServerAckSize = 24;

enum MessageId : std::uint32_t {
  kOfflineUpload = 10700000,
  kServerAck = 10700001,
  kOfflineListRequest = 10700002,
  kOfflineList = 10700003,
  kOfflineDownload = 10700004,
  kRelaySend = 10700005,
  kRelayReceive = 10700006,
  kControl = 10700007,
  kData = 10700008,
  kFolderItem = 10700009,
  kPictureUpload = 11700000,
  kPictureDownload = 11700004,
};

enum ControlCode : std::uint8_t {
  kControlRestart = 1,        // server to sender: start again from offset 0
  kControlSenderStopped = 2,
  kControlReceiverStopped = 3,
  kControlSkipFile = 4,       // the receiver gives this file up
  kControlComplete = 5,
  kControlNoPicture = 6,      // server to receiver: the picture does not exist
  kControlChunkReceived = 7,  // picture receiver: one per data message that is not the last
};

inline constexpr std::int32_t kAckGoOn = 0;
inline constexpr std::int32_t kAckRefused110 = -110;
inline constexpr std::int32_t kAckRefused111 = -111;
inline constexpr std::uint64_t kDeleteOffline = ~0ull;  // 10700004's offset without a target path

// The head of the messages about one file: who sends, who receives, which transfer.
struct FileInfo {
  std::uint64_t sender_id = 0;
  std::uint64_t receiver_id = 0;
  std::string guid;  // at most 36 bytes
};

struct OfflineUpload {  // 10700000
  FileInfo info;
  std::string name;  // the file part of the path, at most 259 bytes
  std::uint64_t size = 0;
};

struct ServerAck {  // 10700001
  std::int32_t result = 0;
  std::uint32_t block_size = 0;  // not used by the client
  std::uint64_t start_offset = 0;
};

struct OfflineListRequest {  // 10700002
  std::uint64_t user_id = 0;
  std::uint32_t start_index = 0;
};

struct OfflineEntry {
  std::uint64_t sender_id = 0;
  std::uint64_t receiver_id = 0;
  std::string guid;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t send_time_s = 0;
};

struct OfflineList {  // 10700003
  std::uint64_t head_u64 = 0;  // the server's time when it sends one
  std::uint32_t head_a = 0;
  std::uint32_t head_b = 0;
  std::vector<OfflineEntry> entries;
};

struct OfflineDownload {  // 10700004
  FileInfo info;
  std::string name;  // less than 780 bytes
  std::uint64_t start_offset = 0;  // kDeleteOffline asks the server to delete the file
};

struct RelayRequest {  // 10700005 from the sender, 10700006 from the receiver
  std::uint32_t id = kRelaySend;
  FileInfo info;
  std::string name;
  std::uint64_t size = 0;
};

struct Control {  // 10700007
  std::uint8_t code = 0;
  std::uint32_t value = 0;
};

struct Data {  // 10700008; the bytes travel beside the record
  std::uint8_t last = 0;
  std::uint32_t sequence = 0;
};

struct FolderItem {  // 10700009
  FileInfo info;  // guid: the folder transfer's
  std::string relative_path;  // inside the folder, as the peer wrote it
  std::uint64_t size = 0;
};

struct PictureUpload {  // 11700000
  FileInfo info;  // guid: the picture's
  std::uint32_t size_low = 0;
  std::uint64_t send_time_s = 0;
  std::uint32_t flags = 0;  // PictureFlags
};

struct PictureDownload {  // 11700004
  FileInfo info;
};

// The 8-byte header: -1 for fewer than 8 bytes.
std::int64_t PeekId(std::span<const std::uint8_t> bytes);
std::int64_t PeekLength(std::span<const std::uint8_t> bytes);
// Whether a frame of this id may claim this total length: at least the header, at most
// the buffer, and exactly the size of a fixed message. Asked before a byte of the body
// is read.
bool FrameLengthAcceptable(std::uint32_t id, std::uint32_t total_length);

// Picture flags of 11700000: bit 0 for kind 1, bits 8-15 the type of the extension.
std::uint32_t PictureTypeOf(const std::string& path);  // 1 jpg/jpeg, 2 gif, 3 png, 5 tiff, 4 other
std::string PictureExtensionOf(std::uint32_t type);    // ".jpg" ... ".tiff"; empty for others
std::uint32_t PictureFlags(std::uint32_t kind, const std::string& path);

// Writers: the message into out (at most kBufferSize is ever used), its length in *length.
int WriteOfflineUpload(const OfflineUpload& m, std::span<std::uint8_t> out, std::size_t* length);
int WriteOfflineListRequest(const OfflineListRequest& m, std::span<std::uint8_t> out, std::size_t* length);
int WriteOfflineDownload(const OfflineDownload& m, std::span<std::uint8_t> out, std::size_t* length);
int WriteRelayRequest(const RelayRequest& m, std::span<std::uint8_t> out, std::size_t* length);
int WriteControl(const Control& m, std::span<std::uint8_t> out, std::size_t* length);
int WriteData(const Data& m, std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out, std::size_t* length);
// The data message's kDataHeadSize bytes before a chunk of `chunk_length` bytes, for a
// sender that puts the chunk in place itself; -1 for a chunk over kDataChunk.
int WriteDataHead(const Data& m, std::size_t chunk_length, std::span<std::uint8_t, kDataHeadSize> out);
int WriteFolderItem(const FolderItem& m, std::span<std::uint8_t> out, std::size_t* length);
int WritePictureUpload(const PictureUpload& m, std::span<std::uint8_t> out, std::size_t* length);
int WritePictureDownload(const PictureDownload& m, std::span<std::uint8_t> out, std::size_t* length);
// What the servers write (the fake servers and the fuzz seeds use them).
int WriteServerAck(const ServerAck& m, std::span<std::uint8_t> out, std::size_t* length);
int WriteOfflineList(const OfflineList& m, std::span<std::uint8_t> out, std::size_t* length);

// Readers of whole messages.
int ReadServerAck(std::span<const std::uint8_t> message, ServerAck* out);
int ReadOfflineList(std::span<const std::uint8_t> message, OfflineList* out);  // -2: count or entry
int ReadControl(std::span<const std::uint8_t> message, Control* out);
// The file bytes go to `bytes` (at least kDataChunk long); -2 when fewer arrived than
// the length says.
int ReadData(std::span<const std::uint8_t> message, Data* out, std::span<std::uint8_t> bytes, std::size_t* count);
// The same without a copy: *bytes views the chunk inside message, which the receiver
// writes to the file from there.
int ReadData(std::span<const std::uint8_t> message, Data* out, std::span<const std::uint8_t>* bytes);
int ReadFolderItem(std::span<const std::uint8_t> message, FolderItem* out);
// The requests, as the servers read them.
int ReadOfflineUpload(std::span<const std::uint8_t> message, OfflineUpload* out);
int ReadOfflineListRequest(std::span<const std::uint8_t> message, OfflineListRequest* out);
int ReadOfflineDownload(std::span<const std::uint8_t> message, OfflineDownload* out);
int ReadRelayRequest(std::span<const std::uint8_t> message, RelayRequest* out);
int ReadPictureUpload(std::span<const std::uint8_t> message, PictureUpload* out);
int ReadPictureDownload(std::span<const std::uint8_t> message, PictureDownload* out);

}  // namespace file_packet
