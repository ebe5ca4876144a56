/*
 * Fans each ChatLink call out to the listeners: every call copies the list under mutex_ and calls
 * them in the order they were added, so a listener added or removed meanwhile is seen from the
 * next call on.
 */
#include "app/services/ChatSinks.h"

#include <algorithm>

void ChatSinks::Add(std::shared_ptr<ChatLink> listener) {
  if (listener == nullptr) return;
  std::scoped_lock guard(mutex_);
  // Duplicates are found by pointer identity, so the same object added twice is called once.
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(std::move(listener));
}

void ChatSinks::Remove(const ChatLink* listener) {
  std::scoped_lock guard(mutex_);
  // Removes every entry pointing at this object; an unknown pointer changes nothing.
  std::erase_if(listeners_, [listener](const std::shared_ptr<ChatLink>& l) { return l.get() == listener; });
}

std::vector<std::shared_ptr<ChatLink>> ChatSinks::Listeners() const {
  std::scoped_lock guard(mutex_);
  return listeners_;
}

bool ChatSinks::IsSelfCustomerService() const {
  for (const auto& l : Listeners()) {
    // Stops at the first listener that answers true.
    if (l->IsSelfCustomerService()) return true;
  }
  return false;
}

void ChatSinks::NotifyCustomerService(const FriendRecord& new_friend) {
  for (const auto& l : Listeners()) l->NotifyCustomerService(new_friend);
}

void ChatSinks::OnServiceText(const lua::OrvaneChatTextMsg& text) {
  for (const auto& l : Listeners()) l->OnServiceText(text);
}

void ChatSinks::OnServiceTextFailed(const lua::OrvaneChatTextMsg& text) {
  for (const auto& l : Listeners()) l->OnServiceTextFailed(text);
}

void ChatSinks::OnConversationGone(int kind, std::uint64_t id) {
  for (const auto& l : Listeners()) l->OnConversationGone(kind, id);
}

void ChatSinks::OnPictureNote(int kind, std::uint64_t sender, const std::string& name, int value) {
  for (const auto& l : Listeners()) l->OnPictureNote(kind, sender, name, value);
}
