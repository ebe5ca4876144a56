// Carries file offers (700410, a whole FILE_SEND_FILE_REQ record the link never looks
// into) and picture notes to peers, and hands on offers and the server's notices about
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "client/OimTask.h"
#include "client/picture_note.h"

class FileTransferTask : public OimTask {
 public:
  static constexpr std::uint32_t kFileOfferCommand = 700410;
  static constexpr std::size_t kFileOfferSize = 841;
  static constexpr std::uint32_t kPictureNoteCommand = picture_note::kCommand;
  static constexpr std::size_t kPictureNoteSize = picture_note::kSize;
  static constexpr std::uint32_t kTransferNoticeCommand = 2010020;

  explicit FileTransferTask(OimTaskParentInterface* parent);

  // Queue the record as it stands; false (the system's result) whatever happens. A
  // record of another size is refused with a Warning.
  bool SendFileNote(std::span<const std::uint8_t> offer);
  bool SendPictureNote(std::span<const std::uint8_t> note);

  bool HandlePacket(Packet* packet) override;

  // Views into the received packet, valid during the emission only: the 841-byte offer
  // and 0; the whole TRANSFER_FILE_ACK body.
  sigslot::signal2<std::span<const std::uint8_t>, int> SignalFileOffer;
  sigslot::signal1<std::span<const std::uint8_t>> SignalFileNotice;

 protected:
  int ProcessStart() override;
};
