// What the user service needs of the chat objects: whether the own account is a
// customer-service account, and the hand-over of a new friend to the chat factory.
#pragma once

#include "app/services/user_records.h"

class ChatLink {
 public:
  virtual ~ChatLink() = default;
  virtual bool IsSelfCustomerService() const = 0;
  // A new friend from a friend-request notice (zero when none was added); the factory
  // acts only when it is its current customer-service peer. Runs on the receive thread.
  virtual void NotifyCustomerService(const FriendRecord& new_friend) = 0;
};
