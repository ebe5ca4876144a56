// The two fixed little-endian records a transfer sends its peer, through the IM engine or
// in a peer-to-peer datagram: the 841-byte file offer and the 57-byte transfer note
// (63 bytes when it carries the receiver's LAN listener, whose address and port alone
// are in network order). Parsers take bounded views and refuse every other length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "talk_base/net/SocketAddress.h"

inline constexpr std::size_t kFileOfferSize = 841;
inline constexpr std::size_t kTransferNoteSize = 57;
inline constexpr std::size_t kTransferNoteWithAddressSize = 63;
inline constexpr std::size_t kTransferGuidField = 37;
inline constexpr std::size_t kOfferNameChars = 260;  // 259 and a NUL, UTF-16LE
inline constexpr std::uint32_t kFileOfferDatagram = 700410;
inline constexpr std::uint32_t kTransferNoteDatagram = 700420;
inline constexpr std::size_t kDatagramHeadSize = 20;  // u32 id, u32 size, u32 request id, u64 clock

// Offer kinds.
enum OfferKind : std::uint32_t {
  kOfferFile = 0,
  kOfferFolder = 1,
  kOfferOfflineStored = 58,
  kOfferOfflineStopped = 62,
  kOfferOfflineRefused = 63,
  kOfferFolderItem = 64,
};

// Note types.
enum NoteType : std::uint32_t {
  kNoteSenderCancelled = 1,
  kNoteReceiverRefused = 2,
  kNoteAccepted = 3,
  kNoteTurnedOffline = 6,
  kNoteReceiverFailed = 7,
  kNoteCancelledFromUi = 8,
};

struct FILE_SEND_FILE_REQ {
  std::uint64_t sender_id = 0;
  std::uint64_t receiver_id = 0;
  std::uint32_t kind = kOfferFile;
  std::string folder_guid;  // kind 64: the folder transfer's guid
  std::u16string name;      // kind 64: the path inside the folder; else the bare name
  std::uint32_t file_count = 0;  // kind 1
  std::string guid;
  std::uint64_t size = 0;
};

struct TransferNote {
  std::uint64_t sender_id = 0;
  std::uint64_t receiver_id = 0;
  std::string guid;
  std::uint32_t type = 0;
  talk_base::SocketAddress listener;  // nil unless a type-3 note travels peer to peer
};

// A guid as the records carry it: 1 to 36 bytes of letters, digits, '-', '{' and '}', so
// it can name a file and a map entry without further checks.
bool IsTransferGuid(const std::string& guid);

// Empty when a field does not fit (a guid that is not one, a name of 260 characters or
// more).
std::vector<std::uint8_t> BuildFileOffer(const FILE_SEND_FILE_REQ& offer);
std::optional<FILE_SEND_FILE_REQ> ParseFileOffer(std::span<const std::uint8_t> record);

// 63 bytes when the note has a listener and with_address, else 57.
std::vector<std::uint8_t> BuildTransferNote(const TransferNote& note, bool with_address);
std::optional<TransferNote> ParseTransferNote(std::span<const std::uint8_t> record);

// A datagram: the 20-byte head (request id and clock left 0 for the session manager to
// stamp) and the record.
std::vector<std::uint8_t> WrapDatagram(std::uint32_t id, std::span<const std::uint8_t> record);
// The record of a 700410 or 700420 datagram whose head's size is its length; empty
// otherwise.
std::span<const std::uint8_t> DatagramRecord(std::span<const std::uint8_t> datagram);
// The 20-byte 100400 answer that stops the sender's repeats.
std::vector<std::uint8_t> BuildDatagramAnswer(std::uint32_t request_id, std::uint64_t clock);
