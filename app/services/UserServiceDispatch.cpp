// The user service's dispatcher: every packet the main server sends, parsed from its
// bounded body; the tables change under the lock, UI events and signals follow after it.
#include "app/services/UserService.h"

#include <algorithm>

#include "app/services/ChatLink.h"
#include "app/services/OvServer.h"
#include "app/services/ServiceHost.h"
#include "app/services/UserStore.h"
#include "app/services/ui_events.h"
#include "app/services/user_commands.h"
#include "app/services/user_request_sizes.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

namespace {

// The UI text record is an 8-byte user id followed by this fixed text field, 1032 bytes in all.
constexpr std::size_t kUserTextWidth = 1024;
constexpr std::size_t kUserTextRecordSize = 8 + kUserTextWidth;
// OnFriendRequest accepts only bodies of exactly this length.
constexpr std::size_t kFriendRequestBody = 156;

// This is an exact length match, not a minimum: a 13-byte body for a 12-byte status notice is
// logged and dropped, and the handler never runs.
bool Has(std::span<const std::uint8_t> body, std::size_t size, std::uint32_t command) {
  if (body.size() == size) return true;
  LOG(LS_WARNING) << "UserService: dropped " << command << " with a body of " << body.size() << " bytes";
  return false;
}

}  // namespace

void UserService::OnServerPacket(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  using namespace user_cmd;
  const std::uint32_t id = header.command;
  // Handlers parse outside the lock, take lock_ only to change tables, then post UI events and
  // signals after releasing it.
  switch (id) {
    case kErrorAck: HandleErrorAck(header, body); break;
    case kLoginAnswer: OnLoginAnswer(body); break;
    case kReloginAnswer: OnReloginAnswer(body); break;
    case kExperienceInfoAnswer: OnExperienceAnswer(body); break;
    case kHeartBeat: LOG(LS_VERBOSE) << "主服心跳回复"; break;
    case kPasswordReset: OnPasswordReset(body); break;
    case kStatusChangeAnswer: OnStatusChangeAnswer(header); break;
    case kTeamListAnswer: OnTeamList(body); break;
    case kFriendListAnswer: OnFriendList(body); break;
    case kUserInfoAnswer: OnUserInfo(body); break;
    case kMyInfoUpdateAnswer: OnMyInfoUpdated(header); break;
    case kAvatarUpdateAnswer: OnAvatarUpdated(header); break;
    case kTeamAddAnswer: OnTeamAdded(header, body); break;
    case kTeamDeleteAnswer: OnTeamDeleted(body); break;
    case kTeamRenameAnswer: OnTeamRenamed(header); break;
    case kFriendRequest: OnFriendRequest(body); break;
    case kFriendAdded: OnFriendAdded(body); break;
    case kFriendChangeAnswer: OnFriendChanged(header, body); break;
    case kFriendDeleteAnswer: OnFriendDeleted(body); break;
    case kStatusNotice:
    case kPersonalStatusAnswer:
      // Both commands share the 12-byte layout; the flag tells OnStatusNotice which of the two
      // arrived.
      if (Has(body, 12, id)) OnStatusNotice(body, id == kStatusNotice);
      break;
    case kVerifyUserAnswer:
      if (Has(body, 4, id)) PostUi(ui_event::kVerifyUser, RecordWithBody(body));
      break;
    case kNotice1020750:
      if (Has(body, 8, id)) PostUi(ui_event::kNotice1020750, RecordWithBody(body));
      break;
    case kNotice1020760:
      if (Has(body, 8, id)) PostUi(ui_event::kNotice1020760, RecordWithBody(body));
      break;
    // The search answer has no length check and goes to the UI as it came.
    case kFuzzySearchAnswer: PostUi(ui_event::kSearchResult, RecordWithBody(body)); break;
    case kUserText: OnUserText(body); break;
    case kProfileFlag: OnProfileFlag(body); break;
    default:
      // Accepted by the size table but with nothing to do here; the body is already read.
      LOG(LS_VERBOSE) << "UserService: no handler for " << id;
      break;
  }
}

// SplitRecordList gives nullopt when the body does not match its record count, and then nothing
// changes and OnLoginDone is not called.
void UserService::OnTeamList(std::span<const std::uint8_t> body) {
  const auto records = SplitRecordList(body, kTeamRecordSize);
  if (!records) {
    LOG(LS_WARNING) << "UserService: team list does not match its count (" << body.size() << " bytes)";
    return;
  }
  LOG(LS_VERBOSE) << "获取好友分组数量" << records->size();
  {
    talk_base::ScopedCriticalLock guard(lock_);
    team_count_ = static_cast<std::uint32_t>(records->size());
    // Merges rather than replaces: cached teams and teams added by InitCustomerService stay, and
    // ids sent again are overwritten.
    for (auto bytes : *records) {
      TeamRecord team = *ParseTeamRecord(bytes);
      teams_[team.team_id] = std::move(team);
    }
    teams_loaded_ = true;
  }
  OnLoginDone();
}

// Unlike the team list, this clears friends_ first, so cached friends and the service record added
// by InitCustomerService are dropped until it runs again.
void UserService::OnFriendList(std::span<const std::uint8_t> body) {
  const auto records = SplitRecordList(body, kFriendRecordSize);
  if (!records) {
    LOG(LS_WARNING) << "UserService: friend list does not match its count (" << body.size() << " bytes)";
    return;
  }
  {
    talk_base::ScopedCriticalLock guard(lock_);
    friend_count_ = static_cast<std::uint32_t>(records->size());
    friends_.clear();  // the answer is the whole list: a second one replaces the first
    for (auto bytes : *records) friends_.push_back(*ParseFriendRecord(bytes));
    friends_loaded_ = true;
  }
  OnLoginDone();
}

void UserService::StoreProfile(const UserInfoRecord& record) {
  // Without a store, this does nothing. Otherwise the full record bytes are stored, replacing any
  // earlier record.
  if (store_ != nullptr) store_->InsertUserBasicInfo(record.bytes());
}

void UserService::OnUserInfo(std::span<const std::uint8_t> body) {
  // A body FromBody rejects is dropped silently. An avatar number above kMaxAvatarNumber becomes 0
  // before the record is cached, stored and posted.
  auto record = UserInfoRecord::FromBody(body);
  if (!record) return;
  if (record->avatar() > kMaxAvatarNumber) record->set_avatar(0);
  const bool own = record->user_id() == host_->GetMyUserId();
  {
    talk_base::ScopedCriticalLock guard(lock_);
    users_[record->user_id()] = *record;
    if (own) {
      own_profile_ = *record;
      profile_loaded_ = true;
    }
  }
  StoreProfile(*record);
  // Only the own profile counts toward OnLoginDone. Other users' info is cached and posted without
  // it.
  if (own) OnLoginDone();
  PostUi(ui_event::kUserInfo, record->bytes());
}

void UserService::OnMyInfoUpdated(const packet::PacketHeader& header) {
  // The answer body is not read. The request matching header.sequence supplies the new profile,
  // and kMyInfoChanged is posted even when no request matched.
  auto kept = TakeKept(header.sequence, user_cmd::kMyInfoUpdate, user_size::kProfileUpdate);
  if (kept) {
    UserInfoRecord own;
    {
      talk_base::ScopedCriticalLock guard(lock_);
      auto sent = std::span(*kept).subspan(packet::kPacketHeaderSize);
      std::copy(sent.begin(), sent.end(), own_profile_.mutable_body().begin());
      users_[host_->GetMyUserId()] = own_profile_;
      own = own_profile_;
    }
    StoreProfile(own);
  }
  PostUi(ui_event::kMyInfoChanged);
}

// Unlike OnMyInfoUpdated, no event is posted when no request matched. The fields are read in the
// order UpdataAvatar wrote them, and the UI gets the whole kept packet, header included.
void UserService::OnAvatarUpdated(const packet::PacketHeader& header) {
  auto kept = TakeKept(header.sequence, user_cmd::kAvatarUpdate, user_size::kAvatarUpdate);
  if (!kept) return;
  packet::PacketReader in{std::span(*kept).subspan(packet::kPacketHeaderSize)};
  const std::uint32_t avatar = in.U32();
  const std::string path = in.FixedText(kAvatarPathWidth);
  const std::uint32_t kind = in.U32();
  UserInfoRecord own;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    if (kind == 2) {
      own_profile_.set_avatar_path(path);
    } else {
      own_profile_.set_avatar(avatar);
      own_profile_.set_avatar_path("");
    }
    users_[host_->GetMyUserId()] = own_profile_;
    own = own_profile_;
  }
  StoreProfile(own);
  PostUi(ui_event::kAvatarChanged, *kept);
}

void UserService::OnTeamAdded(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  // The answer must be 4 bytes, but the team comes from the kept request. The answer body is
  // posted even when no request matched, and no team is then created.
  if (!Has(body, 4, header.command)) return;
  if (auto kept = TakeKept(header.sequence, user_cmd::kTeamAdd, user_size::kTeamName)) {
    packet::PacketReader in{std::span(*kept).subspan(packet::kPacketHeaderSize)};
    TeamRecord team;
    team.team_id = in.U32();
    team.changeable = 1;
    team.team_name = in.FixedText(kNameWidth);
    talk_base::ScopedCriticalLock guard(lock_);
    teams_[team.team_id] = std::move(team);
  }
  PostUi(ui_event::kTeamAdded, RecordWithBody(body));
}

void UserService::OnTeamDeleted(std::span<const std::uint8_t> body) {
  if (!Has(body, 4, user_cmd::kTeamDeleteAnswer)) return;
  // The team id comes from the answer itself, with no kept request. UserDeleteTeam has already
  // moved the members to the default team.
  const std::uint32_t team_id = packet::PacketReader(body).U32();
  {
    talk_base::ScopedCriticalLock guard(lock_);
    teams_.erase(team_id);
  }
  PostUi(ui_event::kTeamDeleted, RecordWithBody(body));
}

void UserService::OnTeamRenamed(const packet::PacketHeader& header) {
  auto kept = TakeKept(header.sequence, user_cmd::kTeamRename, user_size::kTeamName);
  // An unknown team is not created. The UI event carries the request's id and name rather than the
  // answer body.
  if (!kept) return;
  packet::PacketReader in{std::span(*kept).subspan(packet::kPacketHeaderSize)};
  const std::uint32_t team_id = in.U32();
  const std::string name = in.FixedText(kNameWidth);
  {
    talk_base::ScopedCriticalLock guard(lock_);
    auto it = teams_.find(team_id);
    if (it != teams_.end()) it->second.team_name = name;
  }
  PostUi(ui_event::kTeamRenamed, RecordWithBody(std::span(*kept).subspan(packet::kPacketHeaderSize)));
}

void UserService::OnFriendRequest(std::span<const std::uint8_t> body) {
  if (!Has(body, kFriendRequestBody, user_cmd::kFriendRequest)) return;
  packet::PacketReader in(body);
  const std::uint64_t applicant = in.U64();
  const std::uint64_t wanted = in.U64();
  const std::uint32_t applicant_team = in.U32();
  const std::uint32_t wanted_team = in.U32();
  const std::uint32_t type = in.U32();
  const std::uint64_t me = host_->GetMyUserId();

  FriendRecord added;  // zero when nobody is added
  // For example, after ApplyAddFriend a type 2 or 4 answer naming the own id as applicant adds the
  // wanted user under the team chosen then. A type 4 naming the own id as wanted adds the
  // applicant under wanted_team. Any other case leaves added zero.
  if ((type == 2 || type == 4) && applicant == me) {
    added.friend_id = wanted;
    added.team_id = applicant_team;
  } else if (type == 4 && wanted == me) {
    added.friend_id = applicant;
    added.team_id = wanted_team;
  }
  std::uint32_t event = 0;
  std::vector<std::uint8_t> payload;
  // A zero team also means no one is added.
  if (added.friend_id != 0 && added.team_id != 0) {
    talk_base::ScopedCriticalLock guard(lock_);
    // A friend already listed only changes team. The UI gets a 28-byte packet that carries just
    // the friend id after the header.
    if (FriendRecord* known = FindFriendLocked(added.friend_id)) {
      known->team_id = added.team_id;
      event = ui_event::kFriendChanged;
      payload.assign(28, 0);
      packet::PacketWriter(std::span(payload).subspan(packet::kPacketHeaderSize)).U64(added.friend_id);
    } else {
      // An unknown team, other than the service team, falls back to kDefaultTeam.
      if (added.team_id != kCustomerServiceTeam && teams_.find(added.team_id) == teams_.end()) {
        added.team_id = kDefaultTeam;
      }
      friends_.push_back(added);
      event = ui_event::kFriendAdded;
      const auto record = BuildFriendRecord(added);
      payload.assign(record.begin(), record.end());
    }
  }
  if (event != 0) PostUi(event, payload);
  // The raw request is posted in every case, and NotifyCustomerService is called even when added
  // is still zero.
  PostUi(ui_event::kFriendRequest, RecordWithBody(body));
  if (chat_ != nullptr) chat_->NotifyCustomerService(added);
}

void UserService::OnFriendAdded(std::span<const std::uint8_t> body) {
  if (!Has(body, 12, user_cmd::kFriendAdded)) return;
  packet::PacketReader in(body);
  FriendRecord added;
  added.friend_id = in.U64();
  added.team_id = in.U32();
  {
    talk_base::ScopedCriticalLock guard(lock_);
    // A friend already listed is ignored with no event. The team is not checked against teams_,
    // unlike in OnFriendRequest.
    if (FindFriendLocked(added.friend_id) != nullptr) return;
    friends_.push_back(added);
  }
  PostUi(ui_event::kFriendAdded, BuildFriendRecord(added));
}

void UserService::OnFriendChanged(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  if (!Has(body, 8, header.command)) return;
  // All three fields come from the kept request. The answer body is posted even when no request
  // matched or the friend is gone.
  if (auto kept = TakeKept(header.sequence, user_cmd::kFriendChange, user_size::kFriendChange)) {
    packet::PacketReader in{std::span(*kept).subspan(packet::kPacketHeaderSize)};
    const std::uint64_t friend_id = in.U64();
    const std::string note = in.FixedText(kNameWidth);
    const std::uint32_t team = in.U32();
    const std::uint32_t mask = in.U32();
    talk_base::ScopedCriticalLock guard(lock_);
    if (FriendRecord* f = FindFriendLocked(friend_id)) {
      f->note_name = note;
      f->team_id = team;
      f->shield_flag = mask;
    }
  }
  PostUi(ui_event::kFriendChanged, RecordWithBody(body));
}

void UserService::OnFriendDeleted(std::span<const std::uint8_t> body) {
  if (!Has(body, 8, user_cmd::kFriendDeleteAnswer)) return;
  const std::uint64_t friend_id = packet::PacketReader(body).U64();
  {
    talk_base::ScopedCriticalLock guard(lock_);
    // Every record with this id is removed. The signal and the chat cleanup run even if none was
    // listed.
    std::erase_if(friends_, [&](const FriendRecord& f) { return f.friend_id == friend_id; });
  }
  SignalFriendRemoved(1, friend_id);
  // The conversation goes with the friend: its unread count, open chat object, recent
  // contact row and unread flags, as for a group the user left.
  if (chat_ != nullptr) chat_->OnConversationGone(1, friend_id);
  PostUi(ui_event::kFriendDeleted, RecordWithBody(body));
}

void UserService::OnUserText(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t user_id = in.U64();
  const std::uint32_t length = in.U32();
  // Failed covers only the 12 leading bytes, so a body shorter than that is dropped.
  if (in.Failed()) return;
  // The text is bounded by the body it came in and by the record, which keeps a NUL.
  const std::span<const std::uint8_t> text_bytes = in.Bytes(std::min<std::size_t>(length, in.Remaining()));
  const std::string text = CutUtf8(std::string(text_bytes.begin(), text_bytes.end()), kUserTextWidth - 1);
  std::vector<std::uint8_t> record(kUserTextRecordSize, 0);
  packet::PacketWriter w(record);
  w.U64(user_id);
  w.FixedText(text, kUserTextWidth);
  PostUi(ui_event::kUserText, record);
}

void UserService::OnProfileFlag(std::span<const std::uint8_t> body) {
  if (!Has(body, 13, user_cmd::kProfileFlag)) return;
  packet::PacketReader in(body);
  const std::uint64_t user_id = in.U64();
  const std::uint32_t index = in.U32();
  const std::uint8_t value = in.U8();
  // Only the own profile keeps flags, at indexes 1 to 20. Flags for other users, or indexes
  // outside that range, are still posted to the UI.
  if (user_id == host_->GetMyUserId() && index >= 1 && index <= 20) {
    talk_base::ScopedCriticalLock guard(lock_);
    own_profile_.set_flag(index, value);
  }
  PostUi(ui_event::kUserFlag, RecordWithBody(body));
}
