/*
 * Queues a picture note that names the local user as sender. ProcessStart then sends queued notes
 * one per step; a refused send logs the GUID the note carried and ends the task in error.
 */
#include "client/PictureChatSendTask.h"

#include <memory>

#include "client/OimClientInterface.h"
#include "client/picture_note.h"
#include "talk_base/base/logging.h"

namespace {
constexpr int kHandlerLevel = 0;
}  // namespace

PictureChatSendTask::PictureChatSendTask(OimTaskParentInterface* parent) : OimTask(parent, kHandlerLevel) {}

bool PictureChatSendTask::SendPictureResult(std::uint64_t receiver_id, const std::string& guid, bool sent) {
  picture_note::PictureNote note;
  note.sender_id = GetClient()->GetUser();
  note.receiver_id = receiver_id;
  note.guid = guid;
  note.result = sent ? picture_note::kPictureSent : picture_note::kPictureFailed;
  LOG(LS_VERBOSE) << "IMG_FLOW " << note.sender_id << " 把图片发送结果通知接收方[real]" << note.result;
  QueuePacket(std::make_unique<Packet>(picture_note::kCommand, picture_note::Build(note)));
  return false;
}

int PictureChatSendTask::ProcessStart() {
  Packet* packet = NextPacket();
  if (packet == nullptr) return STATE_BLOCKED;
  // STATE_START runs the step again, so the queue drains one packet per turn until NextPacket
  // returns null.
  if (SendPacket(packet) == OimEngine::RETURN_OK) return STATE_START;
  const auto note = picture_note::Parse(packet->body());
  LOG(LS_ERROR) << "发送图片失败：" << (note ? note->guid : std::string());
  return STATE_ERROR;
}
