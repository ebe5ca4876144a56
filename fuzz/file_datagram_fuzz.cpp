// Datagrams other clients send to the peer-to-peer socket for a file transfer: the
// 20-byte head and a file offer (700410) or a transfer note (700420). The head is
// checked against the datagram's length, then the record is parsed; a record that
// parses is built again and must give the same record back.
//
// Input: one datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "file/transfer_records.h"
#include "talk_base/base/logging.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> datagram(data, data + size);
  const std::span<const std::uint8_t> record = DatagramRecord(datagram);
  if (const auto offer = ParseFileOffer(record)) {
    const auto again = ParseFileOffer(BuildFileOffer(*offer));
    if (!again || again->guid != offer->guid || again->name != offer->name || again->size != offer->size) std::abort();
  }
  if (const auto note = ParseTransferNote(record)) {
    const auto again = ParseTransferNote(BuildTransferNote(*note, true));
    if (!again || again->guid != note->guid || again->type != note->type || again->listener != note->listener) std::abort();
  }
  // The records also arrive bare, through the IM engine.
  ParseFileOffer(datagram);
  ParseTransferNote(datagram);
  return 0;
}
