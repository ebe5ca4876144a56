/*
 * Turns received picture notes into signals. A note whose body parses goes to SignalPictureDone
 * for results 4 and 5, and to SignalPictureNote for any other result.
 */
#include "client/PictureChatReceiveTask.h"

#include "client/picture_note.h"
#include "talk_base/base/logging.h"

namespace {
constexpr int kHandlerLevel = 4;
}  // namespace

PictureChatReceiveTask::PictureChatReceiveTask(OimTaskParentInterface* parent) : OimTask(parent, kHandlerLevel) {}

bool PictureChatReceiveTask::HandlePacket(Packet* packet) {
  if (packet->command != picture_note::kCommand) return false;
  const auto note = picture_note::Parse(packet->body());
  if (!note) {
    LOG(LS_WARNING) << "picture note of " << packet->body().size() << " bytes dropped";
    // A note with the right command but too short a body is still consumed, so no later handler
    // sees it.
    return true;
  }
  const int result = static_cast<int>(note->result);
  if (note->result == picture_note::kPictureSent || note->result == picture_note::kPictureFailed) {
    LOG(LS_VERBOSE) << "IMG_FLOW " << note->sender_id << " 收到发送方的图片上传完成的通知, ret = " << result;
    SignalPictureDone(1, note->sender_id, note->guid, result);
  } else {
    SignalPictureNote(note->sender_id, note->guid, result);
  }
  return true;
}
