// The user service's contact requests, questions and table loaders.
#include "app/services/UserService.h"

#include <algorithm>

#include "app/services/ChatLink.h"
#include "app/services/OvServer.h"
#include "app/services/ServiceHost.h"
#include "app/services/ui_events.h"
#include "app/services/user_commands.h"
#include "app/services/user_request_sizes.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketWriter.h"

namespace {

// A zero-filled request and a writer placed at its body.
struct Request {
  Request(std::uint32_t command, std::uint32_t total)
      : packet(packet::NewPacket(command, total)), body(std::span(packet).subspan(packet::kPacketHeaderSize)) {}
  // packet is declared before body so it is built first; body is a writer over packet's buffer
  // past the header, so swapping the two members would make it span an unbuilt vector, and once
  // packet has been moved into Send the writer must not be used again.
  std::vector<std::uint8_t> packet;
  packet::PacketWriter body;
};

}  // namespace

// Linear search that returns the first record with this id, or nullptr; the caller must hold
// lock_, and the pointer is only good while the lock is held and friends_ is not grown, since
// push_back may move the vector's elements.
FriendRecord* UserService::FindFriendLocked(std::uint64_t user_id) {
  auto it = std::find_if(friends_.begin(), friends_.end(), [&](const FriendRecord& f) { return f.friend_id == user_id; });
  return it == friends_.end() ? nullptr : &*it;
}

// Reuses the single-user info request with the own id; OnUserInfo recognises the own id in the
// answer, fills own_profile_, sets profile_loaded_ and calls OnLoginDone.
int UserService::ReqMyInfo() { return FindFriends(host_->GetMyUserId()); }

// Despite the name, this asks for one user's info record; the answer is cached in users_, stored
// and posted by OnUserInfo.
int UserService::FindFriends(std::uint64_t user_id) {
  Request r(user_cmd::kUserInfo, user_size::kUserIdRequest);
  r.body.U64(user_id);
  return Send(std::move(r.packet), false);
}

// These requests have no body; the team and friend list answers are handled by OnTeamList and
// OnFriendList, each of which ends in OnLoginDone.
int UserService::ReqTeamList() { return SendBare(user_cmd::kTeamList); }
int UserService::ReqFriendList() { return SendBare(user_cmd::kFriendList); }
int UserService::ReqOfflineNotice() { return SendBare(user_cmd::kOfflineNotice); }

// The caller chooses the team id. Nothing changes locally here: OnTeamAdded rereads this request
// through TakeKept(sequence, kTeamAdd, kTeamName) and creates the team with changeable set to 1
// only when the answer arrives.
int UserService::UserAddTeam(std::uint32_t team_id, std::string_view name) {
  Request r(user_cmd::kTeamAdd, user_size::kTeamName);
  r.body.U32(team_id);
  r.body.FixedText(name, kNameWidth);
  return Send(std::move(r.packet), true);
}

// Returns 0 without sending for a team not in teams_. The lock is released before sending, so
// OnTeamRenamed renames only a team that is still present when the answer comes.
int UserService::UserTeamNameUpdata(std::uint32_t team_id, std::string_view name) {
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (teams_.find(team_id) == teams_.end()) return 0;
  }
  Request r(user_cmd::kTeamRename, user_size::kTeamName);
  r.body.U32(team_id);
  r.body.FixedText(name, kNameWidth);
  return Send(std::move(r.packet), true);
}

// Members are moved to kDefaultTeam at once, before the server answers, while the team entry
// itself stays until OnTeamDeleted erases it. The team's existence is not checked.
int UserService::UserDeleteTeam(std::uint32_t team_id) {
  {
    talk_base::ScopedCriticalLock guard(lock_);
    for (FriendRecord& f : friends_) {
      if (f.team_id == team_id) f.team_id = kDefaultTeam;
    }
  }
  Request r(user_cmd::kTeamDelete, user_size::kTeamDelete);
  r.body.U32(team_id);
  return Send(std::move(r.packet), false);
}

// Copies the friend record under the lock, applies change to the copy outside the lock and sends
// the full note, team and shield flag. The cached record stays as it was until OnFriendChanged
// writes all three fields from the kept request. For example, MaskFriendMsg(id, 1) resends the
// friend's current note and team with shield_flag 1. Returns 0 for an unknown friend.
int UserService::SendFriendChange(std::uint64_t friend_id, const std::function<void(FriendRecord&)>& change) {
  FriendRecord wanted;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    const FriendRecord* f = FindFriendLocked(friend_id);
    if (f == nullptr) return 0;
    wanted = *f;
  }
  change(wanted);
  Request r(user_cmd::kFriendChange, user_size::kFriendChange);
  r.body.U64(friend_id);
  r.body.FixedText(wanted.note_name, kNameWidth);
  r.body.U32(wanted.team_id);
  r.body.U32(wanted.shield_flag);
  return Send(std::move(r.packet), true);
}

int UserService::UserFriendTeamChange(std::uint64_t friend_id, std::uint32_t team_id) {
  return SendFriendChange(friend_id, [team_id](FriendRecord& f) {
    f.team_id = team_id;
    // Moving a friend to the blacklist also sends shield_flag 2 in the same request.
    // JudgeUserIsMaskMsg counts the blacklist team as masked whatever the flag is.
    if (team_id == kBlacklistTeam) f.shield_flag = 2;
  });
}

int UserService::MaskFriendMsg(std::uint64_t friend_id, std::uint32_t mask) {
  return SendFriendChange(friend_id, [mask](FriendRecord& f) { f.shield_flag = mask; });
}

int UserService::UserFriendNotenameUpdata(std::uint64_t friend_id, std::string_view note) {
  return SendFriendChange(friend_id, [note](FriendRecord& f) { f.note_name = std::string(note); });
}

// The text goes into a kNameWidth field, followed by a to d in argument order; the answer is
// posted unchecked as kSearchResult.
int UserService::UserFuzzySearch(std::string_view text, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                 std::uint32_t d) {
  Request r(user_cmd::kFuzzySearch, user_size::kFuzzySearch);
  r.body.FixedText(text, kNameWidth);
  r.body.U32(a);
  r.body.U32(b);
  r.body.U32(c);
  r.body.U32(d);
  return Send(std::move(r.packet), false);
}

// The layout is shared with AnswerAddFriend and parsed back by OnFriendRequest: applicant id,
// wanted id, applicant team, wanted team, type, message. Here the own id is the applicant.
int UserService::ApplyAddFriend(std::uint64_t user_id, std::uint32_t team_id, std::string_view message) {
  Request r(user_cmd::kFriendRequest, user_size::kFriendRequest);
  r.body.U64(host_->GetMyUserId());
  r.body.U64(user_id);
  r.body.U32(team_id);
  r.body.Skip(4);  // the wanted user's own team: theirs to choose
  // Type 1. OnFriendRequest adds a friend only for types 2 and 4, so this request by itself
  // changes no table.
  r.body.U32(1);
  r.body.FixedText(message, user_size::kFriendMessageWidth);
  return Send(std::move(r.packet), false);
}

// The requester fills the applicant slot and the own id fills the wanted slot. If a type 4 packet
// later comes back with the own id as wanted, OnFriendRequest adds the requester under
// wanted_team, which is my_team here.
int UserService::AnswerAddFriend(std::uint64_t requester, std::uint32_t requester_team, std::uint32_t my_team,
                                 std::string_view message, std::uint32_t type) {
  Request r(user_cmd::kFriendRequest, user_size::kFriendRequest);
  r.body.U64(requester);
  r.body.U64(host_->GetMyUserId());
  r.body.U32(requester_team);
  r.body.U32(my_team);
  r.body.U32(type);
  r.body.FixedText(message, user_size::kFriendMessageWidth);
  return Send(std::move(r.packet), false);
}

int UserService::SendStrangerNote(std::uint64_t peer, std::uint32_t value) {
  // JudgeIsMyFriend returns 1 for the own id and for friends outside the strangers and blacklist
  // teams, so the note is sent only to strangers and blacklisted users.
  if (JudgeIsMyFriend(peer) == 1) return 0;
  Request r(user_cmd::kStrangerNote, user_size::kStrangerNote);
  r.body.U64(peer);
  r.body.U32(value);
  return Send(std::move(r.packet), false);
}

// The friend list is left alone here; OnFriendDeleted removes the record and the conversation when
// the answer comes.
int UserService::UserFriendDelete(std::uint64_t friend_id) {
  Request r(user_cmd::kFriendDelete, user_size::kFriendDelete);
  r.body.U64(friend_id);
  return Send(std::move(r.packet), false);
}

int UserService::UpdataMyInfo(std::span<const std::uint8_t> profile_body) {
  // A body shorter than kProfileUpdateSize is refused with 0, and a longer one is cut to its first
  // kProfileUpdateSize bytes. OnMyInfoUpdated copies the kept body over own_profile_ on answer.
  if (profile_body.size() < kProfileUpdateSize) return 0;
  Request r(user_cmd::kMyInfoUpdate, user_size::kProfileUpdate);
  r.body.Bytes(profile_body.first(kProfileUpdateSize));
  return Send(std::move(r.packet), true);
}

int UserService::UserChangeMood(std::string_view mood) {
  // Works on a copy of the own profile and sends its whole body, so the cached profile shows the
  // new mood only after OnMyInfoUpdated runs.
  UserInfoRecord own = OwnProfile();
  own.set_mood(mood);
  return UpdataMyInfo(own.body());
}

// On answer, OnAvatarUpdated sets only the path when kind is 2; for any other kind it sets the
// avatar number and clears the path.
int UserService::UpdataAvatar(std::uint32_t avatar, std::string_view path, std::uint32_t kind) {
  Request r(user_cmd::kAvatarUpdate, user_size::kAvatarUpdate);
  r.body.U32(avatar);
  r.body.FixedText(path, kAvatarPathWidth);
  r.body.U32(kind);
  return Send(std::move(r.packet), true);
}

// The 4-byte answer is posted as it came, as kVerifyUser.
int UserService::VerifyUseridIsExistReq(std::uint64_t user_id) {
  Request r(user_cmd::kVerifyUser, user_size::kUserIdRequest);
  r.body.U64(user_id);
  return Send(std::move(r.packet), false);
}

int UserService::ReqPersonalOnlineStatus(std::uint64_t user_id) {
  // The customer service user is never asked for; GetGuestStatus sets its status locally instead.
  if (user_id == kCustomerServiceUser) return 0;
  Request r(user_cmd::kPersonalStatus, user_size::kUserIdRequest);
  r.body.U64(user_id);
  return Send(std::move(r.packet), false);
}

int UserService::UserExists(std::uint64_t user_id) {
  // Only the users_ profile cache is checked, not friends_. It fills from OnUserInfo and the
  // LoadCachedProfile loaders.
  talk_base::ScopedCriticalLock guard(lock_);
  return users_.count(user_id) != 0 ? 1 : 0;
}

int UserService::JudgeIsMyFriend(std::uint64_t user_id) {
  // The own id always counts, and so does a friend in any team except the strangers and blacklist
  // teams.
  if (user_id == host_->GetMyUserId()) return 1;
  talk_base::ScopedCriticalLock guard(lock_);
  const FriendRecord* f = FindFriendLocked(user_id);
  return f != nullptr && f->team_id != kStrangersTeam && f->team_id != kBlacklistTeam ? 1 : 0;
}

int UserService::JudgeIsInFriendList(std::uint64_t user_id) {
  if (user_id == host_->GetMyUserId()) return 1;
  talk_base::ScopedCriticalLock guard(lock_);
  // A record in any team counts here, strangers and blacklist included.
  return FindFriendLocked(user_id) != nullptr ? 1 : 0;
}

int UserService::JudgeIsBlackList(std::uint64_t user_id) {
  // There is no own-id shortcut, so the own id gives 0 unless it is listed on the blacklist.
  talk_base::ScopedCriticalLock guard(lock_);
  const FriendRecord* f = FindFriendLocked(user_id);
  return f != nullptr && f->team_id == kBlacklistTeam ? 1 : 0;
}

int UserService::JudgeUserIsMaskMsg(std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  const FriendRecord* f = FindFriendLocked(user_id);
  // Only shield_flag 1 masks by itself; the value 2 set by a blacklist move counts only through
  // the blacklist team.
  return f != nullptr && (f->shield_flag == 1 || f->team_id == kBlacklistTeam) ? 1 : 0;
}

int UserService::IsCustomerServiceFriend() {
  talk_base::ScopedCriticalLock guard(lock_);
  // Both the id and the team must match. InitCustomerService uses the same test to decide whether
  // to add the entry.
  return std::any_of(friends_.begin(), friends_.end(), [](const FriendRecord& f) {
           return f.friend_id == kCustomerServiceUser && f.team_id == kCustomerServiceTeam;
         })
             ? 1
             : 0;
}

int UserService::GetTeamCount() {
  // This counts entries in teams_, which can differ from team_count_ (the server's list count)
  // because OnTeamAdded, InitCustomerService and the loaders add or remove entries.
  talk_base::ScopedCriticalLock guard(lock_);
  return static_cast<int>(teams_.size());
}

void UserService::ClearFriendStatus() {
  std::vector<std::uint64_t> present;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    for (const StatusEntry& e : statuses_) {
      // Only entries with status 3 or above are reported, each as status 1; lower entries are
      // dropped without an event. The events are posted after the lock is released.
      if (e.status >= 3) present.push_back(e.user_id);
    }
    statuses_.clear();
  }
  for (std::uint64_t id : present) PostUi(ui_event::kUserStatus, BuildStatusRecord(id, 1));
}

void UserService::GetGuestStatus() {
  {
    talk_base::ScopedCriticalLock guard(lock_);
    // The table is set and the event posted with the same status, 5, and the UI call is made
    // outside the lock.
    SetStatusLocked(kCustomerServiceUser, 5);
  }
  PostUi(ui_event::kUserStatus, BuildStatusRecord(kCustomerServiceUser, 5));
}

void UserService::InitCustomerService() {
  // There are three cases. A self-service user gets the strangers team renamed and the service
  // team removed. A user with no service friend gets a service team and a service friend record
  // added. Otherwise the strangers name is set back and missing service teams are rebuilt. A
  // second call after the add case finds the record it added and takes the third case.
  const bool self = chat_ != nullptr && chat_->IsSelfCustomerService();
  LOG(LS_VERBOSE) << "m_IsCustomerService = " << self;
  talk_base::ScopedCriticalLock guard(lock_);
  auto strangers = teams_.find(kStrangersTeam);
  if (self) {
    if (strangers != teams_.end()) strangers->second.team_name = "客户列表";
    teams_.erase(kCustomerServiceTeam);
    return;
  }
  const bool has_service_friend = std::any_of(friends_.begin(), friends_.end(), [](const FriendRecord& f) {
    return f.friend_id == kCustomerServiceUser && f.team_id == kCustomerServiceTeam;
  });
  if (!has_service_friend) {
    teams_[kCustomerServiceTeam] = TeamRecord{kCustomerServiceTeam, 0, "客服"};
    // The record holds the service user id, an empty note, the service team and shield 0, matching
    // the test used above.
    friends_.push_back(FriendRecord{kCustomerServiceUser, "", kCustomerServiceTeam, 0});
    return;
  }
  LOG(LS_VERBOSE) << "CustomerService info has gone!";
  if (strangers != teams_.end()) strangers->second.team_name = "陌生人";
  // This only runs when the service record exists but its team entry is gone. Every team id
  // holding a service record then gets an entry under the service team name, replacing any entry
  // already there.
  if (teams_.find(kCustomerServiceTeam) == teams_.end()) {
    for (const FriendRecord& f : friends_) {
      if (f.friend_id == kCustomerServiceUser) teams_[f.team_id] = TeamRecord{f.team_id, 0, "客服"};
    }
  }
}

// Only records the stored versions; UserStore::LoadVersions is the caller named in UserStore.h.
void UserService::SetStoredVersions(std::int32_t profile, std::int32_t friends, std::int32_t teams) {
  talk_base::ScopedCriticalLock guard(lock_);
  stored_profile_version_ = profile;
  stored_friend_version_ = friends;
  stored_team_version_ = teams;
}

void UserService::LoadCachedTeams(const std::vector<TeamRecord>& teams) {
  talk_base::ScopedCriticalLock guard(lock_);
  // The map is replaced wholesale; when team ids repeat, the last record wins.
  teams_.clear();
  for (const TeamRecord& t : teams) teams_[t.team_id] = t;
}

void UserService::LoadCachedFriends(const std::vector<FriendRecord>& friends) {
  talk_base::ScopedCriticalLock guard(lock_);
  // The list is replaced wholesale, duplicates kept. A later OnFriendList answer clears it again.
  friends_ = friends;
}

void UserService::LoadCachedProfile(const UserInfoRecord& own) {
  talk_base::ScopedCriticalLock guard(lock_);
  // The own profile is also put in users_, so UserExists and Profile see it.
  own_profile_ = own;
  users_[own.user_id()] = own;
}

void UserService::LoadCachedProfiles(const std::vector<UserInfoRecord>& profiles) {
  talk_base::ScopedCriticalLock guard(lock_);
  // Merges into users_: other cached ids stay, and repeated ids keep the last record.
  for (const UserInfoRecord& p : profiles) users_[p.user_id()] = p;
}

// These accessors return by value, so callers get a snapshot and need not hold lock_.
std::map<std::uint32_t, TeamRecord> UserService::Teams() { return Locked(teams_); }

std::vector<FriendRecord> UserService::Friends() { return Locked(friends_); }

std::optional<UserInfoRecord> UserService::Profile(std::uint64_t user_id) {
  talk_base::ScopedCriticalLock guard(lock_);
  auto it = users_.find(user_id);
  // nullopt means the profile is not cached; UserExists returns 0 for the same id.
  if (it == users_.end()) return std::nullopt;
  return it->second;
}

std::map<std::uint64_t, UserInfoRecord> UserService::Profiles() { return Locked(users_); }

UserInfoRecord UserService::OwnProfile() { return Locked(own_profile_); }

std::vector<std::pair<std::uint64_t, std::uint32_t>> UserService::Statuses() {
  talk_base::ScopedCriticalLock guard(lock_);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
  // Entries are copied into pairs in statuses_ order.
  for (const StatusEntry& e : statuses_) out.emplace_back(e.user_id, e.status);
  return out;
}

std::string UserService::LoginText() { return Locked(login_digest_); }

std::string UserService::ExperienceText() { return Locked(experience_text_); }

int UserService::LoginMode() { return Locked(login_mode_); }

int UserService::OwnStatus() { return Locked(own_status_); }
