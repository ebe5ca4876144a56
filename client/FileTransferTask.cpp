/*
 * Queues fixed-size file offers and picture notes and hands incoming offers and transfer notices
 * to listeners. The Send methods only queue records of the exact size. ProcessStart sends one
 * queued packet per step and stays in the start state, blocking when the queue is empty.
 * HandlePacket claims offers, and notices whose first word names the offer command.
 */
#include "client/FileTransferTask.h"

#include <memory>

#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"

namespace {
constexpr int kHandlerLevel = 4;
}  // namespace

FileTransferTask::FileTransferTask(OimTaskParentInterface* parent) : OimTask(parent, kHandlerLevel) {}

bool FileTransferTask::SendFileNote(std::span<const std::uint8_t> offer) {
  if (offer.size() != kFileOfferSize) {
    LOG(LS_WARNING) << "file offer of " << offer.size() << " bytes not sent";
    return false;
  }
  QueuePacket(std::make_unique<Packet>(kFileOfferCommand, offer.data(), offer.size()));
  return false;
}

bool FileTransferTask::SendPictureNote(std::span<const std::uint8_t> note) {
  if (note.size() != kPictureNoteSize) {
    LOG(LS_WARNING) << "picture note of " << note.size() << " bytes not sent";
    return false;
  }
  QueuePacket(std::make_unique<Packet>(kPictureNoteCommand, note.data(), note.size()));
  return false;
}

int FileTransferTask::ProcessStart() {
  Packet* packet = NextPacket();
  if (packet == nullptr) return STATE_BLOCKED;
  // Returning STATE_START lets the next queued packet go on the following step.
  if (SendPacket(packet) == OimEngine::RETURN_OK) return STATE_START;
  LOG(LS_ERROR) << "发送文件失败：";
  return STATE_ERROR;
}

bool FileTransferTask::HandlePacket(Packet* packet) {
  if (packet->command == kFileOfferCommand) {
    // Longer offers are cut to their first 841 bytes. Shorter ones are dropped but still claimed
    // as handled.
    if (packet->body().size() < kFileOfferSize) {
      LOG(LS_WARNING) << "file offer of " << packet->body().size() << " bytes dropped";
      return true;
    }
    SignalFileOffer(packet->body().first(kFileOfferSize), 0);
    return true;
  }
  if (packet->command == kTransferNoticeCommand) {
    packet::PacketReader reader(packet->body());
    // A notice about another command, or too short to hold the word, is left for other handlers by
    // returning false.
    if (reader.U32() != kFileOfferCommand || reader.Failed()) return false;
    SignalFileNotice(packet->body());
    return true;
  }
  return false;
}
