/*
 * Encodes and decodes the transfer protocol's frames. Most writers push their fields through
 * Encoder, which keeps the first failure in ok_. Only at Finish does it copy the frame into out
 * and patch the big-endian total length into bytes 4-7. Most readers run Decoder straight through
 * the fields and ask Result once. The data message skips both classes and works on out or message
 * in place. The Peek helpers and FrameLengthAcceptable judge a header before any body is read.
 */
#include "file/file_packet.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "talk_base/net/NetBuffer.h"

namespace file_packet {

namespace {

// Appends the fields of one message in network order; Finish puts the length in.
class Encoder {
 public:
  explicit Encoder(std::uint32_t id) {
    // The length slot starts at 0 and Finish fills it once the total is known; if even these 8
    // bytes fail to write, ok_ stays false.
    ok_ = buffer_.WriteU32(id) && buffer_.WriteU32(0);
  }
  void U8(std::uint8_t v) { ok_ = ok_ && buffer_.WriteU8(v); }
  void U32(std::uint32_t v) { ok_ = ok_ && buffer_.WriteU32(v); }
  void U64(std::uint64_t v) { ok_ = ok_ && buffer_.WriteU64(v); }
  // A short string must leave room for its NUL in the reader's field.
  void Short(const std::string& s, std::size_t field) {
    // With kGuidField 37, a 36-byte guid passes and a 37-byte one sets ok_ false; the 0xFF check
    // keeps the size within its one-byte prefix.
    ok_ = ok_ && s.size() < field && s.size() <= 0xFF && buffer_.WriteU8(static_cast<std::uint8_t>(s.size())) &&
          buffer_.WriteText(s);
  }
  void Long(const std::string& s, std::size_t limit) {
    // Unlike Short, limit is the largest size allowed, not the field. Callers pass kNameField - 1
    // so the reader's n < kNameField check holds: a 779-byte name passes on both sides, a 780-byte
    // one on neither.
    ok_ = ok_ && s.size() <= limit && s.size() <= 0xFFFF &&
          buffer_.WriteU16(static_cast<std::uint16_t>(s.size())) && buffer_.WriteText(s);
  }
  void Raw(std::span<const std::uint8_t> bytes) { ok_ = ok_ && buffer_.WriteRaw(bytes.data(), bytes.size()); }
  void Fail() { ok_ = false; }
  void Head(const FileInfo& info) {
    U64(info.sender_id);
    U64(info.receiver_id);
    Short(info.guid, kGuidField);
  }

  int Finish(std::span<std::uint8_t> out, std::size_t* length) {
    // *length is zeroed before anything else, so every failure path, a null out included, reports
    // 0.
    if (length != nullptr) *length = 0;
    const std::size_t total = buffer_.Remaining();
    if (length == nullptr || out.data() == nullptr) return -1;
    // A total over kBufferSize is refused even when out is larger, so no frame ever exceeds 20,480
    // bytes.
    if (!ok_ || total > out.size() || total > kBufferSize) {
      // What fits of the header, with the length left 0, as a refused message has it.
      std::memcpy(out.data(), buffer_.ReadPointer(), std::min<std::size_t>(out.size(), 4));
      if (out.size() >= kHeaderSize) std::memset(out.data() + 4, 0, 4);
      return -1;
    }
    std::memcpy(out.data(), buffer_.ReadPointer(), total);
    // total fits in a u32 because it is at most kBufferSize. Example: a control message of 8 + 1 +
    // 4 = 13 bytes gets 00 00 00 0D in bytes 4-7.
    const auto n = static_cast<std::uint32_t>(total);
    out[4] = static_cast<std::uint8_t>(n >> 24);
    out[5] = static_cast<std::uint8_t>(n >> 16);
    out[6] = static_cast<std::uint8_t>(n >> 8);
    out[7] = static_cast<std::uint8_t>(n);
    *length = total;
    return 0;
  }

 private:
  talk_base::NetBuffer buffer_{talk_base::NetBuffer::ORDER_NETWORK};
  // Set by the constructor from the header writes; every later call only ANDs into it.
  bool ok_ = false;
};

// Reads the fields of one whole message after checking its header. Every read after
// the first failure fails, so a reader goes straight through and asks once at the end.
class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> message, std::uint32_t id) : buffer_(message.data(), message.size()) {
    std::uint32_t got_id = 0;
    std::uint32_t got_length = 0;
    // The header's length must equal the span's size exactly, so missing or extra bytes fail here,
    // as does a wrong id; every later read then fails too.
    ok_ = message.data() != nullptr && buffer_.ReadU32(&got_id) && buffer_.ReadU32(&got_length) &&
          got_id == id && got_length == message.size();
  }
  // After a failure each read returns 0, so a value means something only when ok or Result says
  // so.
  std::uint8_t U8() {
    std::uint8_t v = 0;
    ok_ = ok_ && buffer_.ReadU8(&v);
    return v;
  }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    ok_ = ok_ && buffer_.ReadU32(&v);
    return v;
  }
  std::uint64_t U64() {
    std::uint64_t v = 0;
    ok_ = ok_ && buffer_.ReadU64(&v);
    return v;
  }
  // Both kinds of string must fit their field with a NUL behind them.
  std::string Short(std::size_t field) {
    std::uint8_t n = 0;
    // n < field mirrors the writer: a 37-byte guid read with kGuidField fails before any text is
    // read, and a Long name of 780 bytes fails while 779 passes.
    ok_ = ok_ && buffer_.ReadU8(&n) && n < field;
    return Text(n);
  }
  std::string Long(std::size_t field) {
    std::uint16_t n = 0;
    ok_ = ok_ && buffer_.ReadU16(&n) && n < field;
    return Text(n);
  }
  bool Raw(std::span<std::uint8_t> out) { return ok_ = ok_ && buffer_.ReadRaw(out.data(), out.size()); }
  FileInfo Head() {
    FileInfo info;
    info.sender_id = U64();
    info.receiver_id = U64();
    info.guid = Short(kGuidField);
    return info;
  }
  std::uint32_t Remaining() const { return buffer_.Remaining(); }
  bool ok() const { return ok_; }
  // 0 when every field was there and nothing is left over.
  int Result() const { return ok_ && buffer_.Remaining() == 0 ? 0 : -1; }

 private:
  // ReadText runs only while ok_ holds, so a failed length check above leaves s empty.
  std::string Text(std::size_t n) {
    std::string s;
    ok_ = ok_ && buffer_.ReadText(&s, n);
    return s;
  }

  talk_base::NetBuffer buffer_;
  bool ok_ = false;
};

// Indexes bytes[at] to bytes[at + 3] directly; each caller here checks the span's size first.
std::uint32_t BigEndianAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         bytes[at + 3];
}

void PutBigEndian(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t v) {
  bytes[at] = static_cast<std::uint8_t>(v >> 24);
  bytes[at + 1] = static_cast<std::uint8_t>(v >> 16);
  bytes[at + 2] = static_cast<std::uint8_t>(v >> 8);
  bytes[at + 3] = static_cast<std::uint8_t>(v);
}

// Goes through unsigned char so bytes above 0x7F never reach tolower as negative values.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// Both peeks read the raw header only; whether the id is known or the length plausible is left to
// FrameLengthAcceptable.
std::int64_t PeekId(std::span<const std::uint8_t> bytes) {
  return bytes.size() < kHeaderSize ? -1 : static_cast<std::int64_t>(BigEndianAt(bytes, 0));
}

std::int64_t PeekLength(std::span<const std::uint8_t> bytes) {
  return bytes.size() < kHeaderSize ? -1 : static_cast<std::int64_t>(BigEndianAt(bytes, 4));
}

// Fixed messages must match exactly: a server ack is 8 + 4 + 4 + 8 = 24 bytes. A data frame
// carries 0 to kDataChunk bytes after its 17-byte head, so 17 through 4113 pass. Every other id
// passes any length from 8 to 20,480.
bool FrameLengthAcceptable(std::uint32_t id, std::uint32_t total_length) {
  if (total_length < kHeaderSize || total_length > kBufferSize) return false;
  switch (id) {
    case kServerAck:
      return total_length == kServerAckSize;
    case kControl:
      return total_length == kControlSize;
    case kData:
      return total_length >= kHeaderSize + 9 && total_length <= kHeaderSize + 9 + kDataChunk;
    default:
      return true;
  }
}

std::uint32_t PictureTypeOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 4;
  const std::string ext = Lower(path.substr(dot));
  if (ext == ".jpg" || ext == ".jpeg") return 1;
  if (ext == ".gif") return 2;
  if (ext == ".png") return 3;
  if (ext == ".tiff") return 5;
  return 4;
}

std::string PictureExtensionOf(std::uint32_t type) {
  static const char* const kExtensions[] = {".jpg", ".gif", ".png", ".bmp", ".tiff"};
  // Types index the table from 1, so type 3 gives ".png"; 0 and anything above 5 give an empty
  // string.
  return type >= 1 && type <= 5 ? kExtensions[type - 1] : "";
}

std::uint32_t PictureFlags(std::uint32_t kind, const std::string& path) {
  // Example: kind 1 with "x.png" gives 1 | (3 << 8) = 0x301; any other kind leaves bit 0 clear.
  return (kind == 1 ? 1u : 0u) | (PictureTypeOf(path) << 8);
}

int WriteOfflineUpload(const OfflineUpload& m, std::span<std::uint8_t> out, std::size_t* length) {
  Encoder e(kOfflineUpload);
  e.Head(m.info);
  // Upload names are held to kUploadNameMax bytes, though the reader accepts up to 779.
  e.Long(m.name, kUploadNameMax);
  e.U64(m.size);
  // These zeros and the empty trail string are read and discarded by ReadOfflineUpload.
  e.U64(0);
  e.U32(0);
  e.Short("", kTrailField);
  return e.Finish(out, length);
}

int WriteOfflineListRequest(const OfflineListRequest& m, std::span<std::uint8_t> out, std::size_t* length) {
  Encoder e(kOfflineListRequest);
  e.U64(m.user_id);
  e.U32(m.start_index);
  // The request always asks for kMaxListEntries, the most ReadOfflineList accepts.
  e.U32(kMaxListEntries);
  e.Short("", kTrailField);
  return e.Finish(out, length);
}

int WriteOfflineDownload(const OfflineDownload& m, std::span<std::uint8_t> out, std::size_t* length) {
  Encoder e(kOfflineDownload);
  e.Head(m.info);
  e.Long(m.name, kNameField - 1);
  e.U64(m.start_offset);
  e.Short("", kTrailField);
  return e.Finish(out, length);
}

int WriteRelayRequest(const RelayRequest& m, std::span<std::uint8_t> out, std::size_t* length) {
  // Only the two relay ids share this layout; any other id is refused before anything is written,
  // with *length zeroed as Finish would.
  if (m.id != kRelaySend && m.id != kRelayReceive) {
    if (length != nullptr) *length = 0;
    return -1;
  }
  Encoder e(m.id);
  e.Head(m.info);
  e.Long(m.name, kNameField - 1);
  e.U64(m.size);
  // ReadRelayRequest reads this u32 without keeping it.
  e.U32(1);
  e.Short("", kTrailField);
  return e.Finish(out, length);
}

int WriteControl(const Control& m, std::span<std::uint8_t> out, std::size_t* length) {
  Encoder e(kControl);
  e.U8(m.code);
  e.U32(m.value);
  return e.Finish(out, length);
}

// The data message is the bulk of every transfer: its fixed head is written in place and
// the chunk copied once, straight into out, where the encoder would copy it twice.
int WriteData(const Data& m, std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out, std::size_t* length) {
  // Zeroed before the null check, so every failure reports 0, as in Encoder::Finish.
  if (length != nullptr) *length = 0;
  if (length == nullptr || out.data() == nullptr) return -1;
  // Example: a full 4096-byte chunk makes 17 + 4096 = 4113 bytes, always under kBufferSize, so no
  // separate buffer cap is needed.
  const std::size_t total = kDataHeadSize + bytes.size();
  if (bytes.size() > kDataChunk || total > out.size()) {
    // What fits of the header, with the length left 0, as the encoder refuses a message.
    std::uint8_t id[4];
    PutBigEndian(id, 0, kData);
    std::memcpy(out.data(), id, std::min<std::size_t>(out.size(), 4));
    if (out.size() >= kHeaderSize) std::memset(out.data() + 4, 0, 4);
    return -1;
  }
  (void)WriteDataHead(m, bytes.size(), out.first<kDataHeadSize>());
  // An empty chunk is not copied, since bytes.data() may then be null.
  if (!bytes.empty()) std::memcpy(out.data() + kDataHeadSize, bytes.data(), bytes.size());
  *length = total;
  return 0;
}

// Bytes 0-7 are the usual header with the frame's total length, byte 8 is the last flag, 9-12 the
// sequence, and 13-16 the chunk length, which ReadData checks against the bytes that follow.
int WriteDataHead(const Data& m, std::size_t chunk_length, std::span<std::uint8_t, kDataHeadSize> out) {
  if (chunk_length > kDataChunk) return -1;
  PutBigEndian(out, 0, kData);
  PutBigEndian(out, 4, static_cast<std::uint32_t>(kDataHeadSize + chunk_length));
  out[8] = m.last;
  PutBigEndian(out, 9, m.sequence);
  PutBigEndian(out, 13, static_cast<std::uint32_t>(chunk_length));
  return 0;
}

int WriteFolderItem(const FolderItem& m, std::span<std::uint8_t> out, std::size_t* length) {
  Encoder e(kFolderItem);
  e.Head(m.info);
  // An empty long string precedes the relative path; ReadFolderItem reads and drops it.
  e.Long("", kNameField);
  e.Long(m.relative_path, kNameField - 1);
  e.U64(m.size);
  e.U32(0);
  e.U32(0);
  e.U32(0);
  e.Short("", kTrailField);
  return e.Finish(out, length);
}

int WritePictureUpload(const PictureUpload& m, std::span<std::uint8_t> out, std::size_t* length) {
  Encoder e(kPictureUpload);
  e.Head(m.info);
  e.U32(m.size_low);
  e.U64(m.send_time_s);
  e.U32(m.flags);
  e.Short("", kTrailField);
  return e.Finish(out, length);
}

int WritePictureDownload(const PictureDownload& m, std::span<std::uint8_t> out, std::size_t* length) {
  Encoder e(kPictureDownload);
  e.Head(m.info);
  e.U32(0);
  e.Short("", kTrailField);
  return e.Finish(out, length);
}

int WriteServerAck(const ServerAck& m, std::span<std::uint8_t> out, std::size_t* length) {
  Encoder e(kServerAck);
  // result travels as its u32 bit pattern and ReadServerAck casts it back, so -110 survives the
  // round trip.
  e.U32(static_cast<std::uint32_t>(m.result));
  e.U32(m.block_size);
  e.U64(m.start_offset);
  return e.Finish(out, length);
}

int WriteOfflineList(const OfflineList& m, std::span<std::uint8_t> out, std::size_t* length) {
  Encoder e(kOfflineList);
  e.U64(m.head_u64);
  e.U32(m.head_a);
  e.U32(m.head_b);
  // The count is written as given; a list longer than kMaxListEntries still encodes, but
  // ReadOfflineList answers it with -2.
  e.U32(static_cast<std::uint32_t>(m.entries.size()));
  for (const OfflineEntry& entry : m.entries) {
    e.U64(entry.sender_id);
    e.U64(entry.receiver_id);
    e.Short(entry.guid, kGuidField);
    e.Long(entry.name, kNameField - 1);
    e.U64(entry.size);
    e.U64(entry.send_time_s);
  }
  return e.Finish(out, length);
}

int ReadServerAck(std::span<const std::uint8_t> message, ServerAck* out) {
  *out = {};
  Decoder d(message, kServerAck);
  out->result = static_cast<std::int32_t>(d.U32());
  out->block_size = d.U32();
  out->start_offset = d.U64();
  return d.Result();
}

int ReadOfflineList(std::span<const std::uint8_t> message, OfflineList* out) {
  *out = {};
  Decoder d(message, kOfflineList);
  out->head_u64 = d.U64();
  out->head_a = d.U32();
  out->head_b = d.U32();
  const std::uint32_t count = d.U32();
  // A bad header or short head gives -1 before the count is judged; a count over kMaxListEntries
  // gives -2 without reading any entry.
  if (!d.ok()) return -1;
  if (count > kMaxListEntries) return -2;
  for (std::uint32_t i = 0; i < count; ++i) {
    OfflineEntry entry;
    entry.sender_id = d.U64();
    entry.receiver_id = d.U64();
    entry.guid = d.Short(kGuidField);
    entry.name = d.Long(kNameField);
    entry.size = d.U64();
    entry.send_time_s = d.U64();
    // An incomplete entry ends the loop unpushed, and Result below then fails.
    if (!d.ok()) break;
    out->entries.push_back(std::move(entry));
  }
  if (d.Result() == 0) return 0;
  // Any failure after the count, including bytes left past the last entry, clears the entries and
  // reports -2, so a caller never sees part of a list.
  out->entries.clear();
  return -2;
}

int ReadControl(std::span<const std::uint8_t> message, Control* out) {
  *out = {};
  Decoder d(message, kControl);
  out->code = d.U8();
  out->value = d.U32();
  return d.Result();
}

// Read in place, without the decoder's copy of the whole message: see WriteData.
int ReadData(std::span<const std::uint8_t> message, Data* out, std::span<const std::uint8_t>* bytes) {
  *out = {};
  *bytes = {};
  // This works on the raw header: fewer than 17 bytes cannot hold the head, and the header length
  // must equal the span's size, as in Decoder.
  if (message.data() == nullptr || message.size() < kDataHeadSize) return -1;
  if (BigEndianAt(message, 0) != kData || BigEndianAt(message, 4) != message.size()) return -1;
  out->last = message[8];
  out->sequence = BigEndianAt(message, 9);
  const std::uint32_t n = BigEndianAt(message, 13);
  // A chunk length over kDataChunk is malformed (-1) before it is compared with the bytes present.
  if (n > kDataChunk) return -1;
  const std::size_t rest = message.size() - kDataHeadSize;
  // Example: a 100-byte message leaves rest 83; a chunk length of 90 gives -2, and one of 50 gives
  // -1 for the 33 extra bytes.
  if (rest < n) return -2;
  if (rest > n) return -1;  // bytes past the chunk
  *bytes = message.last(n);
  return 0;
}

int ReadData(std::span<const std::uint8_t> message, Data* out, std::span<std::uint8_t> bytes, std::size_t* count) {
  *count = 0;
  std::span<const std::uint8_t> chunk;
  const int rc = ReadData(message, out, &chunk);
  if (rc != 0) return rc;
  // A destination shorter than the chunk gives -1, with last and sequence already filled in out.
  if (chunk.size() > bytes.size()) return -1;
  std::copy(chunk.begin(), chunk.end(), bytes.begin());
  *count = chunk.size();
  return 0;
}

int ReadFolderItem(std::span<const std::uint8_t> message, FolderItem* out) {
  *out = {};
  Decoder d(message, kFolderItem);
  out->info = d.Head();
  // The empty long string WriteFolderItem puts before the path is read and dropped.
  d.Long(kNameField);
  out->relative_path = d.Long(kNameField);
  out->size = d.U64();
  d.U32();
  d.U32();
  d.U32();
  d.Short(kTrailField);
  return d.Result();
}

int ReadOfflineUpload(std::span<const std::uint8_t> message, OfflineUpload* out) {
  *out = {};
  Decoder d(message, kOfflineUpload);
  out->info = d.Head();
  out->name = d.Long(kNameField);
  out->size = d.U64();
  d.U64();
  d.U32();
  d.Short(kTrailField);
  return d.Result();
}

int ReadOfflineListRequest(std::span<const std::uint8_t> message, OfflineListRequest* out) {
  *out = {};
  Decoder d(message, kOfflineListRequest);
  out->user_id = d.U64();
  out->start_index = d.U32();
  d.U32();
  d.Short(kTrailField);
  return d.Result();
}

int ReadOfflineDownload(std::span<const std::uint8_t> message, OfflineDownload* out) {
  *out = {};
  Decoder d(message, kOfflineDownload);
  out->info = d.Head();
  out->name = d.Long(kNameField);
  out->start_offset = d.U64();
  d.Short(kTrailField);
  return d.Result();
}

int ReadRelayRequest(std::span<const std::uint8_t> message, RelayRequest* out) {
  *out = {};
  // Either relay id is valid, so the id is peeked first. A message under 8 bytes peeks as -1 and
  // matches neither id. Decoder then checks the header against that same id and the full length.
  const std::int64_t id = PeekId(message);
  if (id != kRelaySend && id != kRelayReceive) return -1;
  Decoder d(message, static_cast<std::uint32_t>(id));
  out->id = static_cast<std::uint32_t>(id);
  out->info = d.Head();
  out->name = d.Long(kNameField);
  out->size = d.U64();
  d.U32();
  d.Short(kTrailField);
  return d.Result();
}

int ReadPictureUpload(std::span<const std::uint8_t> message, PictureUpload* out) {
  *out = {};
  Decoder d(message, kPictureUpload);
  out->info = d.Head();
  out->size_low = d.U32();
  out->send_time_s = d.U64();
  out->flags = d.U32();
  d.Short(kTrailField);
  return d.Result();
}

int ReadPictureDownload(std::span<const std::uint8_t> message, PictureDownload* out) {
  *out = {};
  Decoder d(message, kPictureDownload);
  out->info = d.Head();
  d.U32();
  d.Short(kTrailField);
  return d.Result();
}

}  // namespace file_packet
