/*
 * Builds and checks the fixed-size records of file transfers: a file offer with fields at set
 * offsets, a transfer note that is a picture note optionally followed by a listening address, and
 * a datagram envelope of id, total size and one record. Builders give an empty vector when an
 * input does not fit; parsers accept only exact sizes and well-formed guids.
 */
#include "file/transfer_records.h"

#include <cctype>

#include "client/picture_note.h"
#include "p2p/OrvanePacket.h"
#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

namespace {

constexpr std::size_t kKindOffset = 16;
constexpr std::size_t kFolderGuidOffset = 20;
constexpr std::size_t kNameOffset = 57;
constexpr std::size_t kFileCountOffset = 577;
constexpr std::size_t kGuidOffset = 796;
constexpr std::size_t kSizeOffset = 833;

// Reverses byte order: 0x0A000001 becomes 0x0100000A.
std::uint32_t Swap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace

bool IsTransferGuid(const std::string& guid) {
  // Must be strictly shorter than its field; characters are read as unsigned char, so std::isalnum
  // never sees a negative value.
  if (guid.empty() || guid.size() >= kTransferGuidField) return false;
  for (unsigned char c : guid) {
    if (std::isalnum(c) == 0 && c != '-' && c != '{' && c != '}') return false;
  }
  return true;
}

std::vector<std::uint8_t> BuildFileOffer(const FILE_SEND_FILE_REQ& offer) {
  if (!IsTransferGuid(offer.guid) || offer.name.size() >= kOfferNameChars) return {};
  if (!offer.folder_guid.empty() && !IsTransferGuid(offer.folder_guid)) return {};
  // Zero-filled, so gaps skipped by Seek stay zero.
  std::vector<std::uint8_t> bytes(kFileOfferSize, 0);
  packet::PacketWriter w(bytes);
  w.U64(offer.sender_id);
  w.U64(offer.receiver_id);
  w.Seek(kKindOffset);
  w.U32(offer.kind);
  w.Seek(kFolderGuidOffset);
  w.FixedText(offer.folder_guid, kTransferGuidField);
  w.Seek(kNameOffset);
  // Each UTF-16 unit goes low byte first; the size check leaves at least one zero unit after the
  // name.
  for (char16_t c : offer.name) {
    w.U8(static_cast<std::uint8_t>(c));
    w.U8(static_cast<std::uint8_t>(c >> 8));
  }
  w.Seek(kFileCountOffset);
  // Only a folder offer carries a file count; other kinds write 0.
  w.U32(offer.kind == kOfferFolder ? offer.file_count : 0);
  w.Seek(kGuidOffset);
  w.FixedText(offer.guid, kTransferGuidField);
  w.Seek(kSizeOffset);
  w.U64(offer.size);
  // Failed() reports a write past the buffer, so no partial record is returned.
  if (w.Failed()) return {};
  return bytes;
}

std::optional<FILE_SEND_FILE_REQ> ParseFileOffer(std::span<const std::uint8_t> record) {
  if (record.size() != kFileOfferSize) return std::nullopt;
  packet::PacketReader r(record);
  FILE_SEND_FILE_REQ offer;
  offer.sender_id = r.U64();
  offer.receiver_id = r.U64();
  offer.kind = r.U32();
  offer.folder_guid = r.FixedText(kTransferGuidField);
  for (std::size_t i = 0; i < kOfferNameChars; ++i) {
    const std::uint8_t low = r.U8();
    const auto c = static_cast<char16_t>(low | (r.U8() << 8));
    if (c == 0) break;
    offer.name.push_back(c);
  }
  // The name loop stops at its first zero unit, leaving the reader's place unknown, so count, guid
  // and size are read through fresh readers at fixed offsets.
  packet::PacketReader count(record.subspan(kFileCountOffset, 4));
  offer.file_count = count.U32();
  packet::PacketReader tail(record.subspan(kGuidOffset));
  offer.guid = tail.FixedText(kTransferGuidField);
  offer.size = tail.U64();
  // The name field holds 259 characters and a NUL; one filled to its end is no name.
  if (offer.name.size() >= kOfferNameChars || !IsTransferGuid(offer.guid)) return std::nullopt;
  if (offer.kind != kOfferFolderItem) {
    offer.folder_guid.clear();  // only a folder item's field means anything
  } else if (!IsTransferGuid(offer.folder_guid)) {
    return std::nullopt;
  }
  return offer;
}

std::vector<std::uint8_t> BuildTransferNote(const TransferNote& note, bool with_address) {
  if (!IsTransferGuid(note.guid)) return {};
  std::vector<std::uint8_t> bytes = picture_note::Build({note.sender_id, note.receiver_id, note.guid, note.type});
  // Without an address, or with an empty listener, the record keeps the short size.
  if (!with_address || note.listener.IsEmpty()) return bytes;
  bytes.resize(kTransferNoteWithAddressSize, 0);
  // The address goes right after the base record into the zeroed tail, its port high byte first.
  packet::PacketWriter w(std::span<std::uint8_t>(bytes).subspan(kTransferNoteSize));
  w.U32(Swap32(note.listener.IPv4Number()));  // the bytes of the address as it stands on the wire
  w.U8(static_cast<std::uint8_t>(note.listener.Port() >> 8));
  w.U8(static_cast<std::uint8_t>(note.listener.Port()));
  return bytes;
}

std::optional<TransferNote> ParseTransferNote(std::span<const std::uint8_t> record) {
  if (record.size() != kTransferNoteSize && record.size() != kTransferNoteWithAddressSize) return std::nullopt;
  const auto base = picture_note::Parse(record);
  if (!base || !IsTransferGuid(base->guid)) return std::nullopt;
  TransferNote note{base->sender_id, base->receiver_id, base->guid, base->result, {}};
  if (record.size() == kTransferNoteWithAddressSize) {
    packet::PacketReader r(record.subspan(kTransferNoteSize));
    const std::uint32_t ip = Swap32(r.U32());
    const std::uint16_t port = static_cast<std::uint16_t>((r.U8() << 8) | r.U8());
    // An all-zero address leaves the listener empty, so such a record parses like a short one.
    if (ip != 0 || port != 0) note.listener = talk_base::SocketAddress(ip, port);
  }
  return note;
}

std::vector<std::uint8_t> WrapDatagram(std::uint32_t id, std::span<const std::uint8_t> record) {
  std::vector<std::uint8_t> bytes(kDatagramHeadSize + record.size(), 0);
  packet::PacketWriter w(bytes);
  w.U32(id);
  // The size field counts the whole datagram, header included.
  w.U32(static_cast<std::uint32_t>(bytes.size()));
  w.Seek(kDatagramHeadSize);
  w.Bytes(record);
  return bytes;
}

std::span<const std::uint8_t> DatagramRecord(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kDatagramHeadSize) return {};
  packet::PacketReader r(datagram);
  const std::uint32_t id = r.U32();
  const std::uint32_t size = r.U32();
  if (size != datagram.size()) return {};
  const std::size_t body = datagram.size() - kDatagramHeadSize;
  // An offer datagram must be exactly kDatagramHeadSize + kFileOfferSize bytes; a note datagram
  // may carry either note size; any other id gives an empty span.
  const bool fits = (id == kFileOfferDatagram && body == kFileOfferSize) ||
                    (id == kTransferNoteDatagram && (body == kTransferNoteSize || body == kTransferNoteWithAddressSize));
  return fits ? datagram.subspan(kDatagramHeadSize) : std::span<const std::uint8_t>{};
}

std::vector<std::uint8_t> BuildDatagramAnswer(std::uint32_t request_id, std::uint64_t clock) {
  // Answer id, size, request id and 64-bit clock; the rest of the kMinAnswerSize bytes stays zero.
  std::vector<std::uint8_t> bytes(p2p::kMinAnswerSize, 0);
  packet::PacketWriter w(bytes);
  w.U32(p2p::kAddressAnswerId);
  w.U32(static_cast<std::uint32_t>(p2p::kMinAnswerSize));
  w.U32(request_id);
  w.U64(clock);
  return bytes;
}
