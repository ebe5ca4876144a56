// One conversation's sends, stores and events.
#include "lua/OrvaneChat.h"

#include <memory>

#include "client/OimLinkRoad.h"
#include "client/OimThread.h"
#include "lua/ChatEnvironment.h"
#include "lua/ChatRecordStore.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/Thread.h"

namespace lua {

namespace {

using ItemData = talk_base::TypedMessageData<OrvaneChatTextMsg>;
using IdData = talk_base::TypedMessageData<std::uint64_t>;
using TextData = talk_base::TypedMessageData<std::string>;

// Who sent the record, as the events give it.
std::uint64_t SenderOf(const OrvaneChatTextMsg& item) {
  // Mirrors how SendText fills the ids. For kinds 2 and 7 the current user sits in second_id, for
  // kind 3 in third_id, and for kind 1 the peer sits in first_id.
  switch (item.kind) {
    case 2:
    case 7: return item.second_id;
    case 3: return item.third_id;
    default: return item.first_id;
  }
}

}  // namespace

// bound_id_ starts as the peer, so GetBoundPeerId reports the peer until a kRebound or kRedirect
// message stores another id. env and store are references and must outlive the chat.
OrvaneChat::OrvaneChat(int kind, std::uint64_t peer_id, ChatEnvironment& env, ChatRecordStore& store)
    : env_(env), store_(store), kind_(kind), peer_id_(peer_id), bound_id_(peer_id) {}

// Releases the scripts' references held by every attached listener.
OrvaneChat::~OrvaneChat() { ReleaseChatListeners(listeners_); }

std::uint64_t OrvaneChat::GetBoundPeerId() const {
  const std::uint64_t bound = bound_id_.load();
  LOG(LS_VERBOSE) << "m_nPeerId = " << peer_id_ << " m_nBoundId = " << bound;
  // Once the bound id moves away from the peer, the default customer-service id is reported
  // instead of the new id. For example, peer 100 rebound to 200 gives the default id; rebound back
  // to 100 gives 100 again.
  return peer_id_ == bound ? peer_id_ : kDefaultCustomerServiceId;
}

std::uint64_t OrvaneChat::GetCurrentEnterpriseId() const { return env_.EnterpriseId(); }

// Ownership of data passes to the UI thread, and OnMessage frees it. With no UI thread it is
// deleted here, because nothing else would free it.
void OrvaneChat::Post(MessageId id, talk_base::MessageData* data) {
  talk_base::Thread* ui = env_.UiThread();
  if (ui == nullptr) {
    delete data;
    return;
  }
  ui->Post(this, id, data);
}

int OrvaneChat::SendText(const std::string& text, std::uint64_t date) {
  OrvaneChatTextMsg item;
  item.kind = kind_;
  item.text = text;
  item.date = date;
  item.message_type = 1;
  switch (kind_) {
    // Kind 1 addresses the bound id, so after a rebound the text goes to the new id.
    case 1: item.first_id = bound_id_.load(); break;
    case 2:
    case 7:
      item.first_id = peer_id_;
      item.second_id = env_.CurrentUserId();
      break;
    case 3:
      item.first_id = env_.EnterpriseId();
      item.second_id = peer_id_;
      item.third_id = env_.CurrentUserId();
      break;
    default: break;
  }
  if (kind_ == 1) {
    // Posted, never waited for: the link's thread may itself be waiting for this one.
    bool posted = false;
    env_.LinkRoad().WithTransferLink([&](OimThread& link) {
      // Only login state 3 posts the text. Any other state, or no link at all, leaves posted false
      // and leads to OnTextMsgSendFailed on the UI thread.
      if (link.GetLoginState() != 3) return;
      link.Post(&link, OimThread::kSendText, new ItemData(item));
      posted = true;
    });
    if (!posted) PostSendFailed(item);
  } else if (kind_ == 2 || kind_ == 3 || kind_ == 7) {
    // The service sends happen later, on the UI thread, in OnMessage. Kinds outside 1, 2, 3 and 7
    // are not sent at all but are still stored below, and the method returns 1 in every case.
    Post(kServiceSend, new ItemData(item));
  }
  StoreSent(item);
  return 1;
}

void OrvaneChat::StoreSent(const OrvaneChatTextMsg& item) {
  std::string error;
  const std::uint64_t own = env_.CurrentUserId();
  // The record is stored under GetBoundPeerId, so after a rebound it is filed under the default
  // customer-service id. A failure is logged only when the store filled in error.
  if (!store_.Insert(env_.ChatRecordPath(), item, ChatRecordStore::Flags::Sent, own, GetBoundPeerId(), &error)) {
    if (!error.empty()) LOG(LS_ERROR) << "SetChatRecordDB failed! error:" << error;
  }
}

void OrvaneChat::SendCustomerChat(const std::string& text) {
  // The bound id is read once. With no transfer link the text is dropped without any event.
  const CustomerChat chat{bound_id_.load(), text};
  env_.LinkRoad().WithTransferLink([&](OimThread& link) { link.SendCustomerChat(chat); });
}

bool OrvaneChat::SetChatReaded(const OrvaneChatTextMsg& record) {
  // The start time is kept only so the failure log can show how long the attempt took.
  const std::uint32_t started = talk_base::ClockMilliseconds();
  std::string error;
  if (store_.MarkRead(env_.ChatRecordPath(), kind_, record.record_id, &error)) return true;
  LOG(LS_ERROR) << "SetChatReaded failed! " << error << " " << talk_base::MillisecondsSince(started) << " ms";
  return false;
}

void OrvaneChat::OnReceiveMessage(const OrvaneChatTextMsg& item) {
  // Every other message type is dropped without an event.
  if (item.message_type != 1 && item.message_type != 24) return;
  LOG(LS_SENSITIVE) << "Receive Chat Message :" << item.text;
  Post(kIncoming, new ItemData(item));
}

void OrvaneChat::PostSendFailed(const OrvaneChatTextMsg& item) { Post(kSendFailed, new ItemData(item)); }

void OrvaneChat::PostWindowMessage(MessageId id, std::uint64_t user_id) {
  // Only kRebound and kRedirect carry data, the new id. Every other id posts null, so OnMessage
  // must not read data for them.
  Post(id, id == kRebound || id == kRedirect ? new IdData(user_id) : nullptr);
}

// A listener with the same name replaces the old one after the old one's references are released,
// and 0 is returned. A new name is appended, and the new count, 1 or more, is returned.
int OrvaneChat::AttachListener(ChatListener listener) {
  for (ChatListener& entry : listeners_) {
    if (entry.name != listener.name) continue;
    std::vector<ChatListener> old{entry};
    ReleaseChatListeners(old);
    entry = std::move(listener);
    return 0;
  }
  listeners_.push_back(std::move(listener));
  return static_cast<int>(listeners_.size());
}

void OrvaneChat::FireRecord(const char* name, const OrvaneChatTextMsg& item) {
  // Listeners receive four arguments: the sender from SenderOf, the text, the date as a float, and
  // the message type.
  CallChatListener(listeners_, name, [&item](lua_State* L) {
    PushId(L, SenderOf(item));
    PushText(L, item.text);
    lua_pushnumber(L, static_cast<lua_Number>(item.date));
    lua_pushinteger(L, item.message_type);
    return 4;
  });
}

void OrvaneChat::OnMessage(talk_base::Message* msg) {
  // Taking msg->data here frees it on every branch, the default included.
  std::unique_ptr<talk_base::MessageData> data(msg->data);
  switch (msg->id) {
    case kServiceSend:
      if (!env_.SendServiceText(static_cast<ItemData*>(data.get())->data())) {
        LOG(LS_WARNING) << "chat: no service to send kind " << kind_;
      }
      break;
    case kSendFailed: FireRecord("OnTextMsgSendFailed", static_cast<ItemData*>(data.get())->data()); break;
    case kIncoming:
      LOG(LS_VERBOSE) << "Notify Window Chat Message and Display it";
      FireRecord("OnTextMsg", static_cast<ItemData*>(data.get())->data());
      break;
    case kCustomerChat: {
      const std::string text = static_cast<TextData*>(data.get())->data();
      CallChatListener(listeners_, "OnCustomerChat", [&text](lua_State* L) {
        PushText(L, text);
        return 1;
      });
      break;
    }
    case kRebound:
    case kRedirect: {
      const std::uint64_t id = static_cast<IdData*>(data.get())->data();
      // The id is stored before the listeners run, so a listener that sends right away already
      // uses the new bound id.
      bound_id_.store(id);
      // The windows read only the low 32 bits of the id, as a signed number.
      const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(id));
      CallChatListener(listeners_, msg->id == kRebound ? "OnReboundWindow" : "OnRedirectWindow",
                       [low](lua_State* L) {
                         lua_pushinteger(L, low);
                         return 1;
                       });
      break;
    }
    case kCustomerServiceBusy:
      // The busy event passes no arguments.
      CallChatListener(listeners_, "OnCustomerServiceBusy", [](lua_State*) { return 0; });
      break;
    default: break;
  }
}

}  // namespace lua
