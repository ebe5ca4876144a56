// What the services need of the chat objects: whether the own account is a
// customer-service account, the hand-over of a new friend to the chat factory, and the
// sink of group, enterprise and discussion chat.
#pragma once

#include <cstdint>
#include <string>

#include "app/services/user_records.h"
#include "client/OrvaneChatTextMsg.h"

class ChatLink {
 public:
  virtual ~ChatLink() = default;
  virtual bool IsSelfCustomerService() const { return false; }
  // A new friend from a friend-request notice (zero when none was added); the factory
  // acts only when it is its current customer-service peer. Runs on the receive thread.
  virtual void NotifyCustomerService(const FriendRecord& /*new_friend*/) {}

  // Group (kind 2), enterprise (3) and discussion (7) chat. A whole received text, on the
  // service's receive thread; the records are valid during the call only.
  virtual void OnServiceText(const lua::OrvaneChatTextMsg& /*text*/) {}
  // A text that could not be sent, on the thread that tried to send it.
  virtual void OnServiceTextFailed(const lua::OrvaneChatTextMsg& /*text*/) {}
  // The conversation (kind, id) is gone: the friend was removed, the group was removed or
  // the user left it. An enterprise id of all ones means the whole enterprise.
  virtual void OnConversationGone(int /*kind*/, std::uint64_t /*id*/) {}
  // A picture was sent to the conversation: (kind, sender, picture name, value).
  virtual void OnPictureNote(int /*kind*/, std::uint64_t /*sender*/, const std::string& /*name*/, int /*value*/) {}
};
