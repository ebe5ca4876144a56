/*
 * Implements the main-server client. SendLogin builds every login request, and the login answer
 * starts fetches of the own profile, friend list and team list unless the store's cached version
 * equals the server's. OnLoginDone raises the login signal once all three lists are loaded. The
 * digest, status, mode and guest text of the last login are kept under lock_ so that a re-login
 * repeats them. Error answers map to UI events through a static Refusal table, and a password
 * reset for the own user turns off automatic login and restarts.
 */
#include "app/services/UserService.h"

#include <cinttypes>
#include <cstdio>

#include "app/services/ChatLink.h"
#include "app/services/OvServer.h"
#include "app/services/ServiceHost.h"
#include "app/services/UserServicePrivate.h"
#include "app/services/UserStore.h"
#include "app/services/ui_events.h"
#include "app/services/user_commands.h"
#include "app/services/user_request_sizes.h"
#include "platform/debug_output.h"
#include "talk_base/base/logging.h"
#include "talk_base/crypto/digests.h"
#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

namespace {

// Width of the password field; a 32-character MD5 hex digest fits in it.
constexpr std::size_t kPasswordWidth = 40;
constexpr std::size_t kSessionKeyWidth = 40;
constexpr std::uint32_t kLoginTypeFirst = 1;
constexpr std::uint32_t kLoginTypeAgain = 2;
// A guest login sends this status and stores it as both the own status and the login mode.
constexpr int kGuestStatus = 5;
// The login answer is accepted only at exactly this size; the three versions fill its last 12
// bytes, offsets 440 to 451.
constexpr std::size_t kLoginAnswerBody = 452;
constexpr std::size_t kProfileVersionAt = 440;  // body offsets of the server's list versions
constexpr std::size_t kFriendVersionAt = 444;
constexpr std::size_t kTeamVersionAt = 448;
static_assert(kFriendVersionAt == kProfileVersionAt + 4 && kTeamVersionAt == kFriendVersionAt + 4,
              "the three versions are read in a row from the first");

}  // namespace

UserService::UserService(OvServer* connection, ServiceHost* host, UserStore* store, ChatLink* chat)
    : ServiceLink("UserService", connection, host), store_(store), chat_(chat) {
  presence_ = std::make_unique<Private>(this, host_);
}

UserService::~UserService() {
  // The connection may outlive us: its threads must neither be inside our handlers nor
  // enter them once we are gone.
  Detach();
  // The pointer is moved out under lock_ so the member only changes while locked.
  std::unique_ptr<Private> presence;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    presence.swap(presence_);
  }
  presence.reset();  // outside the lock: its monitor's slots take it
}

int UserService::SendLogin(std::uint64_t user_id, std::uint32_t type, std::string_view password_field,
                           std::int32_t version, int status) {
  std::vector<std::uint8_t> packet = packet::NewPacket(user_cmd::kLogin, user_size::kLogin);
  // Body fields in order: user id, login type, 40-byte password field, client version, status.
  packet::PacketWriter w{std::span(packet).subspan(packet::kPacketHeaderSize)};
  w.U64(user_id);
  w.U32(type);
  w.FixedText(password_field, kPasswordWidth);
  w.U32(static_cast<std::uint32_t>(version));
  w.U32(static_cast<std::uint32_t>(status));
  return Send(std::move(packet), false);
}

int UserService::UserLogin(std::uint64_t user_id, std::string_view password, int status, PasswordForm form) {
  // kDigest passes the text through as it is; kTyped sends its MD5 hex.
  const std::string digest = form == PasswordForm::kDigest ? std::string(password) : talk_base::Md5Hex(password);
  {
    talk_base::ScopedCriticalLock guard(lock_);
    login_digest_ = digest;
    own_status_ = status;
    login_mode_ = status;
    // Clearing the three flags keeps OnLoginDone from reporting done until this login's answers or
    // cache checks set them again.
    profile_loaded_ = teams_loaded_ = friends_loaded_ = false;  // a new login fetches anew
  }
  return SendLogin(user_id, kLoginTypeFirst, digest, host_->GetClientVersion(), status);
}

int UserService::UserRelogin() {
  std::string digest;
  int status;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    digest = login_digest_;
    status = own_status_;
  }
  // A re-login is type 2 with version 0, the host's own user id, and the digest and status stored
  // by the last login.
  return SendLogin(host_->GetMyUserId(), kLoginTypeAgain, digest, 0, status);
}

int UserService::ExperienceLogin(std::uint64_t account_id, std::string_view text) {
  // The text is cut to the 40-character field width, so the stored text is what the request
  // carries.
  const std::string kept(text.substr(0, std::min(text.size(), kPasswordWidth)));
  {
    talk_base::ScopedCriticalLock guard(lock_);
    own_status_ = kGuestStatus;
    login_mode_ = kGuestStatus;
    experience_text_ = kept;
    profile_loaded_ = teams_loaded_ = friends_loaded_ = false;
  }
  return SendLogin(account_id, kLoginTypeFirst, kept, host_->GetClientVersion(), kGuestStatus);
}

int UserService::ReqExperienceInfo() {
  return SendBare(user_cmd::kExperienceInfo);
}

int UserService::SendHeartBeat() {
  return SendBare(user_cmd::kHeartBeat);
}

int UserService::UserOnlineStatusChange(int status, int renew) {
  // With renew 1 the presence part is replaced; the new one is built before the lock and the old
  // one destroyed after it.
  if (renew == 1) {
    auto fresh = std::make_unique<Private>(this, host_);
    {
      talk_base::ScopedCriticalLock guard(lock_);
      presence_.swap(fresh);
    }
    fresh.reset();  // the old part, outside the lock
  }
  std::vector<std::uint8_t> packet = packet::NewPacket(user_cmd::kStatusChange, user_size::kStatusChange);
  packet::PacketWriter(std::span(packet).subspan(packet::kPacketHeaderSize)).U32(static_cast<std::uint32_t>(status));
  // Kept so that OnStatusChangeAnswer can read the requested status back by sequence.
  return Send(std::move(packet), true);
}

// Always hashes the given password, stores without sending anything, and returns 1.
int UserService::SaveLoginInfo(std::string_view password, int value_a, int value_b) {
  const std::string digest = talk_base::Md5Hex(password);
  talk_base::ScopedCriticalLock guard(lock_);
  login_digest_ = digest;
  saved_value_a_ = value_a;
  saved_value_b_ = value_b;
  return 1;
}

int UserService::LogOut() {
  return SendBare(user_cmd::kLogOut);
}

int UserService::ReqLogOutNotice() { return Send(packet::NewPacket(user_cmd::kLogOutNotice, user_size::kLogOutNotice), false); }

int UserService::OnLoginDone() {
  std::vector<std::uint64_t> missing;
  {
    talk_base::ScopedCriticalLock guard(lock_);
    // Returns 0 while any of the three lists is still awaited.
    if (!profile_loaded_ || !teams_loaded_ || !friends_loaded_) return 0;
    for (FriendRecord& f : friends_) {
      if (users_.find(f.friend_id) == users_.end()) missing.push_back(f.friend_id);
      // A friend whose team is not in the team table, unless it is the customer-service team, is
      // moved to kDefaultTeam.
      if (f.team_id != kCustomerServiceTeam && teams_.find(f.team_id) == teams_.end()) f.team_id = kDefaultTeam;
    }
  }
  LOG(LS_INFO) << "Singal login done nServerValue=" << kUserLoginValue << "=============";
  // Profiles missing from users_ are requested after the lock is released.
  for (std::uint64_t id : missing) FindFriends(id);
  SignalLoginValue(kUserLoginValue);
  return 1;
}

void UserService::OnLoginAnswer(std::span<const std::uint8_t> body) {
  if (body.size() != kLoginAnswerBody) return;
  platform::DebugOutput("服务(1)主服务登陆成功\r\n");
  packet::PacketReader in(body);
  const std::string key = in.FixedText(kSessionKeyWidth);
  // The three versions are read as consecutive U32s from offset 440.
  packet::PacketReader versions(body.subspan(kProfileVersionAt));
  const auto profile_version = static_cast<std::int32_t>(versions.U32());
  const auto friend_version = static_cast<std::int32_t>(versions.U32());
  const auto team_version = static_cast<std::int32_t>(versions.U32());

  MarkLoggedIn();
  host_->SetSessionKey(key);
  PostUi(ui_event::kLoginAccepted);

  bool want_profile = true, want_friends = true, want_teams = true;
  // Versions are compared only when the store initializes (nonzero). With server friend version 7
  // and stored 7 the list is not fetched. A server version of 0 always fetches.
  if (store_ != nullptr && store_->Initialize() != 0) {
    store_->LoadVersions();
    store_->LoadCachedLists();
    talk_base::ScopedCriticalLock guard(lock_);
    want_profile = !(profile_version != 0 && profile_version == stored_profile_version_);
    want_friends = !(friend_version != 0 && friend_version == stored_friend_version_);
    want_teams = !(team_version != 0 && team_version == stored_team_version_);
  }
  {
    talk_base::ScopedCriticalLock guard(lock_);
    // Lists that are not wanted are marked loaded at once, so OnLoginDone can finish when
    // everything came from the cache.
    profile_loaded_ = !want_profile;
    friends_loaded_ = !want_friends;
    teams_loaded_ = !want_teams;
    if (want_friends) friends_.clear();
    if (want_teams) teams_.clear();
  }
  if (want_profile) FindFriends(host_->GetMyUserId());
  if (want_friends) ReqFriendList();
  if (want_teams) ReqTeamList();
  // Completes here only when no fetch was needed; otherwise it returns 0.
  OnLoginDone();

  // The whole body is kept as a record, handed to the host and stored last under the lock.
  const std::vector<std::uint8_t> answer = RecordWithBody(body);
  SignalSessionKey(key);
  host_->KeepLoginAnswer(answer);
  talk_base::ScopedCriticalLock guard(lock_);
  login_answer_ = answer;
}

void UserService::OnReloginAnswer(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::string key = in.FixedText(kSessionKeyWidth);
  if (!in.Done()) return;
  char line[128];
  std::snprintf(line, sizeof(line), "%" PRIu64 " 服务(1)主服务重连成功\r\n", host_->GetMyUserId());
  platform::DebugOutput(line);
  MarkLoggedIn();
  host_->SetSessionKey(key);
  SignalSessionKey(key);
  LOG(LS_INFO) << "Singal relogin done nServerValue=" << kUserLoginValue << "=============";
  SignalLoginValue(kUserLoginValue);
}

void UserService::OnExperienceAnswer(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t account = in.U64();
  const std::string text = in.FixedText(kPasswordWidth);
  if (in.Failed()) {
    LOG(LS_WARNING) << "UserService: guest account answer of " << body.size() << " bytes";
    return;
  }
  LOG(LS_INFO) << "exp: recv exp userinfo succ, id=" << account;
  SignalExperience(account);
  // The guest account is logged in right away with the text from the answer.
  ExperienceLogin(account, text);
}

void UserService::OnStatusChangeAnswer(const packet::PacketHeader& header) {
  // The kept request must be exactly kStatusChange bytes; its status becomes the own status. The
  // UI event is posted even when no kept request is found.
  if (auto kept = TakeKept(header.sequence, user_cmd::kStatusChange, user_size::kStatusChange)) {
    const auto status = static_cast<int>(packet::PacketReader(std::span(*kept).subspan(packet::kPacketHeaderSize)).U32());
    talk_base::ScopedCriticalLock guard(lock_);
    own_status_ = status;
  }
  PostUi(ui_event::kOwnStatusChanged);
}

void UserService::HandleErrorAck(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  using enum RefusalCarries;
  // Rows 3 and 4 carry nothing; 21 carries the first 8 body bytes of the request found by sequence
  // alone; 53, 56 and 104 carry the error answer.
  static constexpr Refusal kRefusals[] = {
      {3, ui_event::kLoginRefused},
      {4, ui_event::kLoginRefused},
      {21, ui_event::kRefusedForUser, kKeptId},  // whichever request it was
      {35, ui_event::kRefused35},
      {53, ui_event::kLoginRefused, kAck},
      {56, ui_event::kLoginRefused, kAck},
      {104, ui_event::kLoginRefused, kAck},
      {124, ui_event::kRefused124},
  };
  ServiceLink::HandleErrorAck(header, body, kRefusals);
}

void UserService::OnPasswordReset(std::span<const std::uint8_t> body) {
  packet::PacketReader in(body);
  const std::uint64_t user_id = in.U64();
  // A reset for any other user id, or a body too short to read the id, is ignored.
  if (in.Failed() || user_id != host_->GetMyUserId()) return;
  ClearPasswordAndRestart();
}

void UserService::ClearPasswordAndRestart() {
  // Automatic login is turned off and the saved password is forgotten when a store exists, then
  // the host is asked to restart.
  host_->SetSettingValue("GLOBAL", "AutoLogin", "0");
  if (store_ != nullptr) store_->ForgetSavedPassword(host_->GetMyUserId());
  host_->RequestRestart();
}
