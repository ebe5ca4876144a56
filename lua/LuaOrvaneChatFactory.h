// The one chat factory: routes every incoming chat record (queues and batches by message
// type, filters, automatic reply, customer-service mapping), stores it, keeps the open
// conversations, the unread status of each conversation, recent contacts and the
// customer-service state, and raises the status events to the UI.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/OrvaneChatTextMsg.h"
#include "lua/ChatRecordStore.h"
#include "lua/OrvaneChat.h"
#include "lua/chat_listeners.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/thread/MessageHandler.h"

class ChatLink;
class OimThread;

namespace lua {

class ChatEnvironment;

inline constexpr const char* kChatFactoryObjName = "Orvane.Chat.Obj";
inline constexpr const char* kChatFactoryClassName = "Orvane.Chat.Factory";
inline constexpr const char* kChatClassName = "Orvane.Chat.Class";

// Three threads enter: the transfer link's (its text tasks), the services' receive threads
// and the UI thread (Lua, the factory's own messages). lock_ guards every field below it;
// Lua is called on the UI thread only, never with lock_ held. Lock order: lock_, then a
// service's lock or the store's. Destroyed only after every link and service that was
// connected to it is gone (the program's lives until exit).
class LuaOrvaneChatFactory : public talk_base::MessageHandler,
                             public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  struct ChatKey {
    int kind = 0;
    std::uint64_t peer = 0;
  };
  // Higher kind first, then the higher peer (unsigned).
  struct KeyOrder {
    bool operator()(const ChatKey& a, const ChatKey& b) const {
      return a.kind != b.kind ? a.kind > b.kind : a.peer > b.peer;
    }
  };
  struct ChatItemStatus {
    ChatKey key;
    int reserved = 0;
    int unread = 0;
    int offline = 0;  // records of type 2 or 3 seen for the key
    std::string last_message;
    std::uint64_t last_time = 0;  // seconds
  };
  enum MessageId : std::uint32_t { kStatusItem = 0, kStatusNone = 1, kCustomerChat = 2, kDestroyChat = 3 };

  // env and store outlive the factory.
  LuaOrvaneChatFactory(ChatEnvironment& env, ChatRecordStore& store);
  ~LuaOrvaneChatFactory() override;

  // The program's factory, made on first use over the main object; tests may put their own.
  static LuaOrvaneChatFactory* GetInstance();
  static void SetInstance(LuaOrvaneChatFactory* factory);

  // The listener for the services' chat sink (kept by the sink; borrows this factory).
  std::shared_ptr<ChatLink> SinkListener();
  // Connects a new transfer link's text and customer-service signals (before it starts).
  void ConnectLink(OimThread& link);

  // Lua side; UI thread.
  OrvaneChat* CreateInstance(int kind, std::uint64_t peer);
  void DestroyInstance(int kind, std::uint64_t peer);
  std::vector<ChatItemStatus> UnreadStatuses();
  bool AttachListener(ChatListener listener);  // false when the name is taken
  std::optional<std::vector<ChatRecordRow>> GetRecentChatRecord(int kind, std::uint64_t peer, std::int64_t offset,
                                                                std::int64_t count);
  std::optional<std::int64_t> SetRecentContacts(int type, std::int64_t peer);
  std::optional<std::vector<RecentContact>> GetRecentContacts();
  bool DelRecentContacts(int type, std::int64_t peer);
  std::uint64_t GetCustomerServiceId();
  bool SelfIsCustomerService();
  std::uint64_t CurrentUserId();
  // The scripts logged out: the conversations and what was kept for the user go.
  void OnLogOut();

  // Any thread.
  void OnIncomingMessage(const OrvaneChatTextMsg* record);
  void OnTextSendFailed(const OrvaneChatTextMsg* record);
  void OnCustomerChatReceived(CustomerChat chat);
  void OnContactRemove(int kind, std::uint64_t peer);
  void SetSelfCustomerService(bool self);
  void NotifyCustomerService(std::uint64_t id);
  bool IsCustomerServiceId(std::uint64_t id);
  void OnCustomerServiceAnswer(std::uint64_t id);
  void OnCustomerServiceFailed();

  void OnMessage(talk_base::Message* msg) override;

 private:
  class CustomerServiceRequests;
  // What a delivery leaves to do once lock_ is released.
  struct AfterDelivery {
    std::vector<std::uint64_t> auto_replies;
    std::vector<std::uint64_t> stranger_notes;
    std::vector<std::string> store_failures;
  };
  static constexpr std::size_t kQueueCount = 5;  // kinds 1, 2, 3, 7, 21

  void OnSelfCustomerServiceSignal() { SetSelfCustomerService(true); }
  // Drops what was kept for another user (the new link can deliver before any log-out
  // hook runs). With lock_ held.
  void FollowCurrentUserLocked();
  void DeliverIncomingLocked(OrvaneChatTextMsg record, AfterDelivery& after);
  void RunAfterDelivery(const AfterDelivery& after);
  OrvaneChat* FindChatLocked(const ChatKey& key);
  // Takes the conversation out of the map; it is deleted on the UI thread once scripts
  // can no longer reach it.
  void RetireChatLocked(const ChatKey& key);
  void LoadCustomerServicesLocked();
  void RequestCustomerService();
  void PostToUi(MessageId id, talk_base::MessageData* data);
  void RaiseStatus(const ChatItemStatus* status);
  void RaiseCustomerChat(const CustomerChat& chat);

  ChatEnvironment& env_;    // borrowed: outlives the factory
  ChatRecordStore& store_;  // borrowed: the same
  std::unique_ptr<CustomerServiceRequests> requests_;
  std::shared_ptr<ChatLink> sink_listener_;

  std::recursive_mutex lock_;  // every field below
  std::array<std::vector<OrvaneChatTextMsg>, kQueueCount> queues_;
  std::array<int, kQueueCount> batch_counters_{};
  std::map<ChatKey, std::unique_ptr<OrvaneChat>, KeyOrder> chats_;
  std::map<ChatKey, ChatItemStatus, KeyOrder> statuses_;
  std::vector<ChatListener> listeners_;  // touched on the UI thread only
  std::vector<std::uint64_t> customer_services_;
  std::uint64_t customer_service_id_ = 0;
  bool self_customer_service_ = false;
  std::uint64_t state_user_ = 0;  // whose statuses and customer-service state these are
};

}  // namespace lua
