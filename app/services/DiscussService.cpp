/*
 * Builds the discussion server's requests and answers questions from the discussion tables. Each
 * request writes its body with BodyWriter into a packet from packet::NewPacket and hands it to
 * Send. The questions read own_ids_ and members_ under lock_, the tables the packet handlers fill.
 */
#include "app/services/DiscussService.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/services/OvServer.h"
#include "app/services/table_helpers.h"
#include "talk_base/wire/size_tables.h"

namespace {

constexpr std::uint32_t kLogin = 8001010;
constexpr std::uint32_t kInfoRequest = 8003010;
constexpr std::uint32_t kMembersRequest = 8004010;
constexpr std::uint32_t kCreate = 8005010;
constexpr std::uint32_t kRemove = 8006010;
constexpr std::uint32_t kInvite = 8009010;
constexpr std::uint32_t kRemoveMember = 8010010;
constexpr std::uint32_t kAllMembers = 8014010;
constexpr std::uint32_t kText = 8016010;
constexpr std::uint32_t kOfflineNotice = 8017010;
constexpr std::uint32_t kChangeTopic = 8019010;
constexpr std::uint32_t kHeartBeat = 80020010;
constexpr std::uint32_t kPictureNote = 7004303;

}  // namespace

// ServiceFrame is the first base and so is built first; the lock_ it provides exists when
// DiscussTables receives it.
DiscussService::DiscussService(OvServer* user_connection, OvServer* discuss_connection, ServiceHost* host,
                               DiscussStore* store, ChatLink* chat)
    : ServiceFrame("DiscussService", kKind, kLoginValue, user_connection, discuss_connection, host, chat),
      DiscussTables(lock_),
      store_(store) {}

// Detach runs in this body, before either base is destroyed.
DiscussService::~DiscussService() { Detach(); }

// ---- requests

int DiscussService::Login() { return SendLogin(kLogin, 1); }
// Login and Relogin send the same command and differ only in the value passed to SendLogin.
int DiscussService::Relogin() { return SendLogin(kLogin, 2); }
int DiscussService::SendHeartBeat() { return SendBare(kHeartBeat); }
int DiscussService::ReqOfflineNotice() { return SendBare(kOfflineNotice); }

int DiscussService::ReqDiscussBasicInfo(std::uint64_t discuss_id) { return SendIdRequest(kInfoRequest, discuss_id); }
int DiscussService::ReqDiscussMembers(std::uint64_t discuss_id) { return SendIdRequest(kMembersRequest, discuss_id); }
int DiscussService::RemoveDiscuss(std::uint64_t discuss_id) { return SendIdRequest(kRemove, discuss_id); }

int DiscussService::CreateDiscuss(std::string_view topic, const std::vector<std::uint64_t>& member_ids) {
  // Refuses lists whose body, 69 plus 8 bytes per id, would pass packet::kMaxAnyLengthBody; three
  // ids give 93 bytes. The check also keeps the size within the 32-bit cast.
  if (member_ids.size() > (packet::kMaxAnyLengthBody - 69) / 8) return 0;
  auto packet = packet::NewPacket(kCreate, static_cast<std::uint32_t>(69 + 8 * member_ids.size()));
  auto w = BodyWriter(packet);
  w.FixedText(topic, kDiscussTopicWidth);
  w.U32(static_cast<std::uint32_t>(member_ids.size()));
  for (const std::uint64_t id : member_ids) w.U64(id);
  return Send(std::move(packet));
}

int DiscussService::InviteJoinDiscuss(std::uint64_t discuss_id, const std::vector<std::uint64_t>& user_ids) {
  // Same bound as CreateDiscuss; the body holds the discussion id, eight skipped bytes, the count
  // and the ids.
  if (user_ids.size() > (packet::kMaxAnyLengthBody - 69) / 8) return 0;
  auto packet = packet::NewPacket(kInvite, static_cast<std::uint32_t>(69 + 8 * user_ids.size()));
  auto w = BodyWriter(packet);
  w.U64(discuss_id);
  w.Skip(8);
  w.U32(static_cast<std::uint32_t>(user_ids.size()));
  for (const std::uint64_t id : user_ids) w.U64(id);
  return Send(std::move(packet));
}

int DiscussService::RemoveDiscussMember(std::uint64_t discuss_id, std::uint64_t member_id) {
  return SendIdPairRequest(kRemoveMember, discuss_id, member_id, 2);
}

int DiscussService::ReqLeaveDiscuss(std::uint64_t discuss_id) {
  // Leaving sends the removal command for the own id with value 1, where RemoveDiscussMember
  // passes 2.
  return SendIdPairRequest(kRemoveMember, discuss_id, MyId(), 1);
}

// One request per discussion in InfoIds; a failed send sets the result to 0, but the rest are
// still sent. No discussions gives 1.
int DiscussService::ReqAllDiscussMembers() {
  int result = 1;
  for (const std::uint64_t id : InfoIds()) {
    if (SendIdRequest(kAllMembers, id) == 0) result = 0;
  }
  return result;
}

int DiscussService::SendDiscussMessage(const lua::OrvaneChatTextMsg& item) {
  return SendRoomText(kText, item, "Discuss message send:");
}

int DiscussService::SendPictureNotice(std::uint64_t discuss_id, std::string_view picture, bool flag) {
  return SendRoomPictureNotice(kPictureNote, discuss_id, picture, flag);
}

int DiscussService::ChangeTopic(std::uint64_t discuss_id, std::string_view topic) {
  auto packet = packet::NewPacket(kChangeTopic, 73);
  auto w = BodyWriter(packet);
  w.U64(discuss_id);
  w.FixedText(topic, kDiscussTopicWidth);
  return Send(std::move(packet));
}

int DiscussService::ReqDiscussOnlineStatus(std::uint64_t discuss_id) {
  const std::vector<std::uint64_t> ids = MemberIds(discuss_id);
  // A discussion with no known members sends nothing and returns 0.
  if (ids.empty()) return 0;
  return SendOnlineStatusRequest(ids, std::numeric_limits<std::size_t>::max());
}

// ---- questions, loaders and copies

int DiscussService::JudgeIsMyDiscuss(std::uint64_t discuss_id) { return HasInfo(discuss_id) ? 1 : 0; }

int DiscussService::JudgeMeIsDiscussCreater(std::uint64_t discuss_id) { return IsCreator(discuss_id, MyId()); }

int DiscussService::GetDiscussCount() {
  talk_base::ScopedCriticalLock guard(lock_);
  // Counts own_ids_, not list_.
  return static_cast<int>(own_ids_.size());
}

// Takes the ids by value and sorts the copy, then compares it with each discussion's sorted member
// ids; the size test skips the sort for most. Ids {9, 3} match members 3 and 9, and repeated ids
// must repeat among the members too.
std::uint64_t DiscussService::JudgeDiscussIsExist(std::vector<std::uint64_t> user_ids) {
  std::sort(user_ids.begin(), user_ids.end());
  talk_base::ScopedCriticalLock guard(lock_);
  for (const auto& [id, list] : members_) {
    if (list.size() != user_ids.size()) continue;
    std::vector<std::uint64_t> members;
    members.reserve(list.size());
    for (const DiscussMemberRecord& m : list) members.push_back(m.member_id);
    std::sort(members.begin(), members.end());
    if (members == user_ids) return id;
  }
  return 0;
}
