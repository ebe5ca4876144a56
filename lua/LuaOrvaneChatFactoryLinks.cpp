// The chat factory's ties to the links: the services' chat sink, the transfer link's
// signals, the customer-service requests and state, and the store-backed Lua queries.
#include <utility>

#include "app/services/ChatLink.h"
#include "client/CustomerServiceTask.h"
#include "client/OimClient.h"
#include "client/OimLinkRoad.h"
#include "client/OimThread.h"
#include "lua/ChatEnvironment.h"
#include "lua/LuaOrvaneChatFactory.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/Thread.h"

namespace lua {

namespace {

// Passes the services' chat on to the factory.
class FactorySink : public ChatLink {
 public:
  explicit FactorySink(LuaOrvaneChatFactory& factory) : factory_(factory) {}
  bool IsSelfCustomerService() const override { return factory_.SelfIsCustomerService(); }
  void NotifyCustomerService(const FriendRecord& new_friend) override {
    if (new_friend.friend_id != 0) factory_.NotifyCustomerService(new_friend.friend_id);
  }
  void OnServiceText(const OrvaneChatTextMsg& text) override { factory_.OnIncomingMessage(&text); }
  void OnServiceTextFailed(const OrvaneChatTextMsg& text) override { factory_.OnTextSendFailed(&text); }
  void OnConversationGone(int kind, std::uint64_t id) override { factory_.OnContactRemove(kind, id); }

 private:
  LuaOrvaneChatFactory& factory_;  // borrowed: outlives the sinks that keep this
};

}  // namespace

// Runs customer-service requests on the transfer link's thread: the task must be made
// under the link's client there. Lives as long as the factory; its slots run on the
// link's thread and only call the factory's thread-safe operations.
class LuaOrvaneChatFactory::CustomerServiceRequests : public talk_base::MessageHandler,
                                                      public sigslot::has_slots<> {
 public:
  explicit CustomerServiceRequests(LuaOrvaneChatFactory& factory) : factory_(factory) {}

  void OnMessage(talk_base::Message* msg) override {
    delete msg->data;
    auto* link = dynamic_cast<OimThread*>(talk_base::Thread::Current());
    OimClient* client = link != nullptr ? link->GetPumpClient() : nullptr;
    if (client == nullptr) return;
    auto* task = new CustomerServiceTask(client);  // a child of the client, deleted by its runner
    task->SignalResult.Connect(this, &CustomerServiceRequests::OnAnswer);
    task->SignalFailed.Connect(this, &CustomerServiceRequests::OnFailed);
    task->SignalTimeout.Connect(this, &CustomerServiceRequests::OnFailed);
    task->SetTimeoutSeconds(5000);
    task->Start();
    task->SendRequest();
  }

 private:
  void OnAnswer(std::uint64_t id) { factory_.OnCustomerServiceAnswer(id); }
  void OnFailed() { factory_.OnCustomerServiceFailed(); }

  LuaOrvaneChatFactory& factory_;  // borrowed: owns this
};

LuaOrvaneChatFactory::LuaOrvaneChatFactory(ChatEnvironment& env, ChatRecordStore& store)
    : env_(env),
      store_(store),
      requests_(std::make_unique<CustomerServiceRequests>(*this)),
      sink_listener_(std::make_shared<FactorySink>(*this)) {}

LuaOrvaneChatFactory::~LuaOrvaneChatFactory() {
  std::scoped_lock guard(lock_);
  ReleaseChatListeners(listeners_);
  chats_.clear();
}

std::shared_ptr<ChatLink> LuaOrvaneChatFactory::SinkListener() { return sink_listener_; }

void LuaOrvaneChatFactory::ConnectLink(OimThread& link) {
  link.SignalTextMessage.Connect(this, &LuaOrvaneChatFactory::OnIncomingMessage);
  link.SignalTextSendFailed.Connect(this, &LuaOrvaneChatFactory::OnTextSendFailed);
  link.SignalCustomerChat.Connect(this, &LuaOrvaneChatFactory::OnCustomerChatReceived);
  link.SignalSelfCustomerService.Connect(this, &LuaOrvaneChatFactory::OnSelfCustomerServiceSignal);
}

void LuaOrvaneChatFactory::RequestCustomerService() {
  env_.LinkRoad().WithTransferLink([this](OimThread& link) { link.Post(requests_.get()); });
}

void LuaOrvaneChatFactory::LoadCustomerServicesLocked() {
  std::string error;
  const auto ids = store_.CustomerServices(env_.ChatRecordPath(), &error);
  if (!ids) {
    LOG(LS_ERROR) << "load customer services: " << error;
    return;
  }
  customer_services_.insert(customer_services_.end(), ids->begin(), ids->end());
}

bool LuaOrvaneChatFactory::IsCustomerServiceId(std::uint64_t id) {
  if (env_.IsMyFriend(id)) return false;
  std::scoped_lock guard(lock_);
  FollowCurrentUserLocked();
  if (customer_services_.empty()) LoadCustomerServicesLocked();
  return std::find(customer_services_.begin(), customer_services_.end(), id) != customer_services_.end();
}

void LuaOrvaneChatFactory::SetSelfCustomerService(bool self) {
  std::scoped_lock guard(lock_);
  FollowCurrentUserLocked();
  self_customer_service_ = self;
  customer_service_id_ = kDefaultCustomerServiceId;
}

bool LuaOrvaneChatFactory::SelfIsCustomerService() {
  std::scoped_lock guard(lock_);
  FollowCurrentUserLocked();
  return self_customer_service_;
}

std::uint64_t LuaOrvaneChatFactory::GetCustomerServiceId() {
  std::uint64_t id = 0;
  {
    std::scoped_lock guard(lock_);
    FollowCurrentUserLocked();
    id = customer_service_id_;
  }
  return env_.IsMyFriend(id) ? kDefaultCustomerServiceId : id;
}

void LuaOrvaneChatFactory::NotifyCustomerService(std::uint64_t id) {
  std::scoped_lock guard(lock_);
  if (id != customer_service_id_) return;
  if (OrvaneChat* chat = FindChatLocked({1, kDefaultCustomerServiceId})) {
    chat->PostWindowMessage(OrvaneChat::kRedirect, id);
  }
}

void LuaOrvaneChatFactory::OnCustomerServiceAnswer(std::uint64_t id) {
  LOG(LS_VERBOSE) << std::string(53, '*') << "CustomerService " << id << " is servicing for you!";
  std::string error;
  const auto now = static_cast<std::int64_t>(talk_base::ClockNanoseconds());
  if (!store_.TouchCustomerService(env_.ChatRecordPath(), id, now, &error)) LOG(LS_ERROR) << error;
  std::scoped_lock guard(lock_);
  FollowCurrentUserLocked();
  customer_service_id_ = id;
  if (std::find(customer_services_.begin(), customer_services_.end(), id) == customer_services_.end()) {
    customer_services_.push_back(id);
  }
  if (OrvaneChat* chat = FindChatLocked({1, kDefaultCustomerServiceId})) {
    chat->PostWindowMessage(env_.IsMyFriend(id) ? OrvaneChat::kRedirect : OrvaneChat::kRebound, id);
  }
}

void LuaOrvaneChatFactory::OnCustomerServiceFailed() {
  std::scoped_lock guard(lock_);
  customer_service_id_ = 0;
  if (OrvaneChat* chat = FindChatLocked({1, kDefaultCustomerServiceId})) {
    chat->PostWindowMessage(OrvaneChat::kCustomerServiceBusy, 0);
  }
}

std::optional<std::vector<ChatRecordRow>> LuaOrvaneChatFactory::GetRecentChatRecord(int kind, std::uint64_t peer,
                                                                                   std::int64_t offset,
                                                                                   std::int64_t count) {
  const std::uint32_t started = talk_base::ClockMilliseconds();
  const ConversationKey key{kind, peer, kind == 3 ? env_.EnterpriseId() : 0};
  std::string error;
  auto rows = store_.Recent(env_.ChatRecordPath(), key, offset, count, &error);
  if (rows) {
    LOG(LS_INFO) << "GetRecentChatRecord sucess! cost time: " << talk_base::MillisecondsSince(started) << " us";
  } else {
    LOG(LS_ERROR) << "GetRecentChatRecord failed! chatrecord-lua::LuaOrvaneChatFactory::GetRecentChatRecord: "
                  << error << "cost time: " << talk_base::MillisecondsSince(started) << " us";
  }
  return rows;
}

std::optional<std::int64_t> LuaOrvaneChatFactory::SetRecentContacts(int type, std::int64_t peer) {
  std::string error;
  auto id = store_.RecentContactId(env_.ChatRecordPath(), type, peer, true, &error);
  if (!error.empty()) LOG(LS_ERROR) << "SetRecentContacts error :" << error;
  return id;
}

std::optional<std::vector<RecentContact>> LuaOrvaneChatFactory::GetRecentContacts() {
  std::string error;
  auto contacts = store_.RecentContacts(env_.ChatRecordPath(), &error);
  if (!error.empty()) LOG(LS_INFO) << "GetRecentContacts error :" << error;
  return contacts;
}

bool LuaOrvaneChatFactory::DelRecentContacts(int type, std::int64_t peer) {
  std::string error;
  if (store_.DeleteRecentContact(env_.ChatRecordPath(), type, peer, &error)) return true;
  LOG(LS_ERROR) << "DelRecentContacts error :" << error;
  return false;
}

}  // namespace lua
