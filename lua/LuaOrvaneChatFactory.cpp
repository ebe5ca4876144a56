// The chat factory's routing of incoming records, its conversations and its UI events.
#include "lua/LuaOrvaneChatFactory.h"

#include <algorithm>
#include <utility>

#include "client/OimLinkRoad.h"
#include "client/OimThread.h"
#include "lua/ChatEnvironment.h"
#include "lua/MainDllChatEnvironment.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/Thread.h"
#include "uiengine/EngineState.h"

namespace lua {

namespace {

constexpr char kAutoReplyPrefix[] = "宋体,12,000000ff,400,0,0$$[自动回复]";
constexpr std::uint64_t kWholeEnterprise = ~std::uint64_t{0};

using StatusData = talk_base::TypedMessageData<LuaOrvaneChatFactory::ChatItemStatus>;
using CustomerData = talk_base::TypedMessageData<CustomerChat>;
using ChatData = talk_base::TypedMessageData<std::unique_ptr<OrvaneChat>>;

LuaOrvaneChatFactory* g_instance = nullptr;

// The queue of a kind: 1, 2, 3, 7, 21; -1 for any other.
int QueueOf(int kind) {
  switch (kind) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 7: return 3;
    case 21: return 4;
    default: return -1;
  }
}

// The conversation a record belongs to (before the customer-service mapping).
LuaOrvaneChatFactory::ChatKey KeyOf(const OrvaneChatTextMsg& record) {
  return {record.kind, record.kind == 3 ? record.second_id : record.first_id};
}

}  // namespace

LuaOrvaneChatFactory* LuaOrvaneChatFactory::GetInstance() {
  if (g_instance == nullptr) g_instance = ProgramChatFactory();
  return g_instance;
}

void LuaOrvaneChatFactory::SetInstance(LuaOrvaneChatFactory* factory) { g_instance = factory; }

void LuaOrvaneChatFactory::FollowCurrentUserLocked() {
  const std::uint64_t user = env_.CurrentUserId();
  if (user == state_user_) return;
  state_user_ = user;
  statuses_.clear();
  customer_services_.clear();
  customer_service_id_ = 0;
  self_customer_service_ = false;
  for (auto& queue : queues_) queue.clear();
  batch_counters_.fill(0);
}

void LuaOrvaneChatFactory::OnIncomingMessage(const OrvaneChatTextMsg* record) {
  if (record == nullptr || record->text.empty()) return;
  LOG(LS_SENSITIVE) << "OnIncomingMessage:" << record->text;
  const int slot = QueueOf(record->kind);
  if (slot < 0) return;
  AfterDelivery after;
  {
    std::scoped_lock guard(lock_);
    FollowCurrentUserLocked();
    std::vector<OrvaneChatTextMsg>& queue = queues_[slot];
    switch (record->message_type) {
      case 1:
      case 9:
        if (queue.empty()) {
          DeliverIncomingLocked(*record, after);
        } else {
          queue.push_back(*record);
        }
        break;
      case 2:
      case 7:
      case 21:
      case 25: queue.push_back(*record); break;
      case 3:
      case 22:
      case 26: {
        queue.push_back(*record);
        std::stable_sort(queue.begin(), queue.end(),
                         [](const OrvaneChatTextMsg& a, const OrvaneChatTextMsg& b) { return a.date < b.date; });
        std::vector<OrvaneChatTextMsg> batch;
        batch.swap(queue);
        batch_counters_[slot] = static_cast<int>(batch.size());
        for (OrvaneChatTextMsg& queued : batch) {
          --batch_counters_[slot];  // the last one sees 0 and posts the status
          DeliverIncomingLocked(std::move(queued), after);
        }
        break;
      }
      case 20:
      case 24: DeliverIncomingLocked(*record, after); break;
      default: break;
    }
  }
  RunAfterDelivery(after);
}

void LuaOrvaneChatFactory::DeliverIncomingLocked(OrvaneChatTextMsg record, AfterDelivery& after) {
  LOG(LS_VERBOSE) << "Chat Message Incoming";
  const std::uint64_t sender = record.first_id;
  switch (record.kind) {
    case 1:
      if (env_.IsMaskedUser(sender)) return;
      if (record.message_type == 1 && env_.AutoReplyOn()) {
        const int status = env_.OwnStatus();
        if (status == 3 || status == 4) after.auto_replies.push_back(sender);
      }
      if ((record.message_type >= 1 && record.message_type <= 3) && IsCustomerServiceId(sender)) {
        record.first_id = kDefaultCustomerServiceId;
      }
      if (record.message_type == 9) record.message_type = 1;
      break;
    case 2:
      if (env_.IsMaskedGroup(record.first_id)) return;
      break;
    case 3:
      if (!env_.AcceptsDepartment(record.second_id)) return;
      break;
    default: break;
  }
  const ChatKey key = KeyOf(record);
  const std::string path = env_.ChatRecordPath();
  auto status_it = statuses_.find(key);
  if (status_it == statuses_.end()) {
    ChatItemStatus status;
    status.key = key;
    std::string error;
    status.unread = static_cast<int>(store_.StoredUnreadCount(path, key.kind, key.peer, &error));
    if (!error.empty()) LOG(LS_ERROR) << "GetUserUnreadcounted error:" << error;
    LOG(LS_VERBOSE) << "GetUserUnreadCount=" << status.unread;
    status_it = statuses_.emplace(key, std::move(status)).first;
  }
  record.date /= 1000;
  if (record.kind != 21) {
    std::string error;
    const std::optional<std::int64_t> row =
        store_.Insert(path, record, ChatRecordStore::Flags::Received, record.first_id, env_.CurrentUserId(), &error);
    if (row) {
      record.record_id = static_cast<std::int32_t>(*row);
    } else {
      // Still delivered and counted below: the user sees it now and is told it was not kept.
      LOG(LS_ERROR) << "SetChatRecordDB failed! error:" << error;
      record.record_id = 0;
      after.store_failures.push_back(error);
    }
  }
  ChatItemStatus& status = status_it->second;
  if (record.message_type == 2 || record.message_type == 3) ++status.offline;
  status.last_message = record.text;
  status.last_time = record.date;
  if (OrvaneChat* chat = FindChatLocked(key)) {
    status.unread = 0;
    LOG(LS_VERBOSE) << "User chat window has opened! Now we will poll message to it...";
    chat->OnReceiveMessage(record);
    if (record.record_id > 0) chat->SetChatReaded(record);
  } else {
    ++status.unread;
    LOG(LS_VERBOSE) << "User chat window has not opened!";
  }
  if (batch_counters_[0] == 0 && batch_counters_[1] == 0 && batch_counters_[2] == 0) {
    LOG(LS_VERBOSE) << "Poll chat message status to main window";
    PostToUi(kStatusItem, new StatusData(status));
  }
  if (record.kind == 1 && !env_.IsInFriendList(sender)) after.stranger_notes.push_back(sender);
}

void LuaOrvaneChatFactory::RunAfterDelivery(const AfterDelivery& after) {
  for (const std::uint64_t sender : after.auto_replies) {
    OrvaneChatTextMsg reply;
    reply.kind = 1;
    reply.first_id = sender;
    reply.text = std::string(kAutoReplyPrefix) + env_.AutoReplyPrompt();
    reply.date = talk_base::ClockMilliseconds();
    reply.message_type = 9;
    env_.LinkRoad().WithTransferLink([&reply](OimThread& link) {
      link.Post(&link, OimThread::kSendText, new talk_base::TypedMessageData<OrvaneChatTextMsg>(reply));
    });
  }
  for (const std::uint64_t sender : after.stranger_notes) env_.SendStrangerNote(sender);
  for (const std::string& error : after.store_failures) env_.ReportStoreFailure(error);
}

void LuaOrvaneChatFactory::OnTextSendFailed(const OrvaneChatTextMsg* record) {
  if (record == nullptr) return;
  std::scoped_lock guard(lock_);
  if (OrvaneChat* chat = FindChatLocked(KeyOf(*record))) chat->PostSendFailed(*record);
}

void LuaOrvaneChatFactory::OnCustomerChatReceived(CustomerChat chat) {
  if (env_.IsMaskedUser(chat.peer_id)) return;
  PostToUi(kCustomerChat, new CustomerData(std::move(chat)));
}

OrvaneChat* LuaOrvaneChatFactory::FindChatLocked(const ChatKey& key) {
  const auto it = chats_.find(key);
  return it != chats_.end() ? it->second.get() : nullptr;
}

void LuaOrvaneChatFactory::RetireChatLocked(const ChatKey& key) {
  const auto it = chats_.find(key);
  if (it == chats_.end()) return;
  std::unique_ptr<OrvaneChat> chat = std::move(it->second);
  chats_.erase(it);
  talk_base::Thread* ui = env_.UiThread();
  if (ui == nullptr) return;  // no UI: no script can hold it, it goes now
  // Its Lua blocks are emptied on the UI thread before it is deleted there: a script may
  // be inside one of its methods or events right now.
  ui->Post(this, kDestroyChat, new ChatData(std::move(chat)));
}

OrvaneChat* LuaOrvaneChatFactory::CreateInstance(int kind, std::uint64_t peer) {
  OrvaneChat* result = nullptr;
  {
    std::scoped_lock guard(lock_);
    FollowCurrentUserLocked();
    if (kind == 1 && IsCustomerServiceId(peer)) peer = kDefaultCustomerServiceId;
    const ChatKey key{kind, peer};
    if (OrvaneChat* chat = FindChatLocked(key)) {
      if (kind == 1 && peer == kDefaultCustomerServiceId) {
        if (customer_service_id_ != 0) {
          if (env_.IsMyFriend(customer_service_id_)) {
            chat->PostWindowMessage(OrvaneChat::kRedirect, customer_service_id_);
          } else if (chat->GetBoundId() != customer_service_id_) {
            chat->PostWindowMessage(OrvaneChat::kRebound, customer_service_id_);
          }
        } else {
          customer_services_.clear();
          LoadCustomerServicesLocked();
          RequestCustomerService();
          customer_service_id_ = kDefaultCustomerServiceId;
        }
      }
      return chat;
    }
    auto chat = std::make_unique<OrvaneChat>(kind, peer, env_, store_);
    result = chat.get();
    chats_.emplace(key, std::move(chat));
    auto [it, added] = statuses_.try_emplace(key);
    it->second.key = key;
    it->second.unread = 0;
  }
  RaiseStatus(nullptr);
  return result;
}

void LuaOrvaneChatFactory::DestroyInstance(int kind, std::uint64_t peer) {
  std::scoped_lock guard(lock_);
  if (kind == 1 && IsCustomerServiceId(peer)) peer = kDefaultCustomerServiceId;
  RetireChatLocked({kind, peer});
}

void LuaOrvaneChatFactory::OnContactRemove(int kind, std::uint64_t peer) {
  {
    std::scoped_lock guard(lock_);
    if (kind == 3 && peer == kWholeEnterprise) {
      std::erase_if(statuses_, [](const auto& entry) { return entry.first.kind == 3; });
      std::vector<ChatKey> enterprise_chats;
      for (const auto& [key, chat] : chats_) {
        if (key.kind == 3) enterprise_chats.push_back(key);
      }
      for (const ChatKey& key : enterprise_chats) RetireChatLocked(key);
    } else {
      statuses_.erase({kind, peer});
      RetireChatLocked({kind, peer});
    }
    std::string error;
    if (!store_.ForgetConversation(env_.ChatRecordPath(), kind, peer, &error)) {
      LOG(LS_ERROR) << "chatrecord-lua::LuaOrvaneChatFactory::OnContactRemove: " << error;
    }
  }
  PostToUi(kStatusNone, nullptr);
}

std::vector<LuaOrvaneChatFactory::ChatItemStatus> LuaOrvaneChatFactory::UnreadStatuses() {
  std::scoped_lock guard(lock_);
  FollowCurrentUserLocked();
  std::vector<ChatItemStatus> unread;
  for (const auto& [key, status] : statuses_) {
    if (status.unread != 0) unread.push_back(status);
  }
  return unread;
}

bool LuaOrvaneChatFactory::AttachListener(ChatListener listener) {
  std::scoped_lock guard(lock_);
  for (const ChatListener& entry : listeners_) {
    if (entry.name != listener.name) continue;
    std::vector<ChatListener> refused{std::move(listener)};
    ReleaseChatListeners(refused);
    return false;
  }
  listeners_.push_back(std::move(listener));
  return true;
}

std::uint64_t LuaOrvaneChatFactory::CurrentUserId() { return env_.CurrentUserId(); }

void LuaOrvaneChatFactory::OnLogOut() {
  std::scoped_lock guard(lock_);
  std::vector<ChatKey> keys;
  for (const auto& [key, chat] : chats_) keys.push_back(key);
  for (const ChatKey& key : keys) RetireChatLocked(key);
  state_user_ = ~std::uint64_t{0};  // whoever logs in next starts afresh
  FollowCurrentUserLocked();
}

void LuaOrvaneChatFactory::PostToUi(MessageId id, talk_base::MessageData* data) {
  talk_base::Thread* ui = env_.UiThread();
  if (ui == nullptr) {
    delete data;
    return;
  }
  ui->Post(this, id, data);
}

void LuaOrvaneChatFactory::RaiseStatus(const ChatItemStatus* status) {
  std::vector<ChatListener> listeners;
  {
    std::scoped_lock guard(lock_);
    listeners = listeners_;
  }
  CallChatListener(listeners, "OnTextMsgStatus", [status](lua_State* L) {
    if (status == nullptr) {
      lua_pushboolean(L, 0);
      for (int i = 0; i < 5; ++i) lua_pushnil(L);
      return 6;
    }
    lua_pushboolean(L, 1);
    PushId(L, status->key.peer);
    lua_pushinteger(L, status->key.kind);
    PushText(L, status->last_message);
    lua_pushnumber(L, static_cast<lua_Number>(status->last_time));
    lua_pushinteger(L, status->unread);
    return 6;
  });
}

void LuaOrvaneChatFactory::RaiseCustomerChat(const CustomerChat& chat) {
  std::vector<ChatListener> listeners;
  {
    std::scoped_lock guard(lock_);
    listeners = listeners_;
  }
  CallChatListener(listeners, "OnCustomerChat", [&chat](lua_State* L) {
    // The windows know a customer by the low 32 bits of the id, as an unsigned number.
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::uint32_t>(chat.peer_id)));
    PushText(L, chat.text);
    return 2;
  });
}

void LuaOrvaneChatFactory::OnMessage(talk_base::Message* msg) {
  std::unique_ptr<talk_base::MessageData> data(msg->data);
  switch (msg->id) {
    case kStatusItem: RaiseStatus(&static_cast<StatusData*>(data.get())->data()); break;
    case kStatusNone: RaiseStatus(nullptr); break;
    case kCustomerChat: RaiseCustomerChat(static_cast<CustomerData*>(data.get())->data()); break;
    case kDestroyChat: {
      std::unique_ptr<OrvaneChat> chat = std::move(static_cast<ChatData*>(data.get())->data());
      if (lua_State* L = uiengine::DefaultState()) uiengine::ForgetObject(L, chat.get());
      break;  // chat goes here, after its blocks
    }
    default: break;
  }
}

}  // namespace lua
