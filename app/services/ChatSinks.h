// The one chat sink the services of a login hand their chat to, passing each call on to
// every listener plugged in (the chat factory, the picture object). Listeners are added
// while the client is wired, before the first login; the calls come from the services'
// receive threads and the threads that send.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/services/ChatLink.h"

class ChatSinks : public ChatLink {
 public:
  // A listener stays as long as the sinks do; adding it again does nothing. Any thread.
  void Add(std::shared_ptr<ChatLink> listener);
  void Remove(const ChatLink* listener);

  // True when any listener says the own account is a customer-service account.
  bool IsSelfCustomerService() const override;
  void NotifyCustomerService(const FriendRecord& new_friend) override;
  void OnServiceText(const lua::OrvaneChatTextMsg& text) override;
  void OnServiceTextFailed(const lua::OrvaneChatTextMsg& text) override;
  void OnConversationGone(int kind, std::uint64_t id) override;
  void OnPictureNote(int kind, std::uint64_t sender, const std::string& name, int value) override;

 private:
  // Copied out under the lock, called after it: a listener may take locks of its own
  // (and raise UI events) without ever holding ours.
  std::vector<std::shared_ptr<ChatLink>> Listeners() const;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<ChatLink>> listeners_;
};
