// One open conversation: sends the user's texts by kind, stores them, marks records read,
// and turns incoming texts, failed sends and window changes into its Lua listeners' events.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "client/OrvaneChatTextMsg.h"
#include "lua/chat_listeners.h"
#include "talk_base/thread/MessageHandler.h"

namespace lua {

class ChatEnvironment;
class ChatRecordStore;

inline constexpr std::uint64_t kDefaultCustomerServiceId = 100000;

// Made and destroyed on the UI thread by the chat factory, which keeps it in its map.
// OnReceiveMessage and PostSendFailed may run on any thread: they only copy and post; the
// bound id is read by the factory's threads, so it is atomic. Everything else: UI thread.
class OrvaneChat : public talk_base::MessageHandler {
 public:
  enum MessageId : std::uint32_t {
    kServiceSend = 1,
    kSendFailed = 3,
    kIncoming = 4,
    kCustomerChat = 5,
    kRebound = 6,
    kRedirect = 7,
    kCustomerServiceBusy = 8,
  };

  // env and store outlive the object (the factory's).
  OrvaneChat(int kind, std::uint64_t peer_id, ChatEnvironment& env, ChatRecordStore& store);
  ~OrvaneChat() override;

  int kind() const { return kind_; }
  ChatEnvironment& env() const { return env_; }
  ChatRecordStore& store() const { return store_; }
  std::uint64_t GetPeerId() const { return peer_id_; }
  std::uint64_t GetBoundId() const { return bound_id_.load(); }
  // The peer while the bound id is the peer; the customer-service account otherwise.
  std::uint64_t GetBoundPeerId() const;
  std::uint64_t GetCurrentEnterpriseId() const;

  // date: seconds, the clock offset already taken off. Always 1.
  int SendText(const std::string& text, std::uint64_t date);
  void SendCustomerChat(const std::string& text);
  bool SetChatReaded(const OrvaneChatTextMsg& record);
  void OnReceiveMessage(const OrvaneChatTextMsg& item);
  void PostSendFailed(const OrvaneChatTextMsg& item);
  // Posts one of the factory's messages (6, 7 with an id; 8 and others without).
  void PostWindowMessage(MessageId id, std::uint64_t user_id);
  // 0 when a listener of that name was replaced, else the number of listeners.
  int AttachListener(ChatListener listener);

  void OnMessage(talk_base::Message* msg) override;

 private:
  void Post(MessageId id, talk_base::MessageData* data);
  void StoreSent(const OrvaneChatTextMsg& item);
  void FireRecord(const char* name, const OrvaneChatTextMsg& item);

  ChatEnvironment& env_;   // borrowed: the factory's, outlives every conversation
  ChatRecordStore& store_;  // borrowed: the same
  std::vector<ChatListener> listeners_;
  const int kind_;
  const std::uint64_t peer_id_;
  std::atomic<std::uint64_t> bound_id_;  // where personal texts go; the peer until a rebound
};

}  // namespace lua
