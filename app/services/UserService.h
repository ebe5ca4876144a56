// The client of the main server: login, re-login, heart beat, own status with its
// presence reaction, guest login, the server's password reset, and the contact tables
// (friend teams, friends, profiles, other users' status) with their requests and the
// dispatcher of every main-server packet.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/services/ServiceLink.h"
#include "app/services/user_records.h"

class ChatLink;
class UserStore;

// Threads and lock as told at ServiceLink; the presence reaction runs on the monitor's
// thread. Tables, texts and flags are guarded by lock_.
class UserService : public ServiceLink {
 public:
  // All borrowed; the shell keeps them alive longer than the service (the connection
  // too: the destructor detaches from it). store and chat
  // may be null (no cached lists; no customer-service hand-over).
  UserService(OvServer* connection, ServiceHost* host, UserStore* store, ChatLink* chat);
  ~UserService() override;

  sigslot::signal1<int, sigslot::multi_threaded_local> SignalLoginValue;            // 15
  sigslot::signal1<std::string, sigslot::multi_threaded_local> SignalSessionKey;    // every login answer
  sigslot::signal1<std::uint64_t, sigslot::multi_threaded_local> SignalExperience;  // guest account id
  sigslot::signal2<int, std::uint64_t, sigslot::multi_threaded_local> SignalFriendRemoved;  // (1, id)

  // Login and keep-alive. Requests return the connection's send result (1 sent, 0 not).
  // A typed password is sent as its digest; a saved login's digest (an automatic login)
  // goes as it is, since digesting it again would send a password nobody has.
  enum class PasswordForm { kTyped, kDigest };
  int UserLogin(std::uint64_t user_id, std::string_view password, int status,
                PasswordForm form = PasswordForm::kTyped);
  int UserRelogin();
  int ExperienceLogin(std::uint64_t account_id, std::string_view text);
  int ReqExperienceInfo();
  int SendHeartBeat() override;
  int Relogin() override { return UserRelogin(); }
  int UserOnlineStatusChange(int status, int renew);
  int SaveLoginInfo(std::string_view password, int value_a, int value_b);
  int LogOut();
  int ReqLogOutNotice();
  int ReqOfflineMessageFile() { return 1; }
  int OnLoginDone();
  void HandleErrorAck(const packet::PacketHeader& header, std::span<const std::uint8_t> body);
  void ClearPasswordAndRestart();

  void OnServerPacket(const packet::PacketHeader& header, std::span<const std::uint8_t> body) override;

  // Contact requests.
  int ReqMyInfo();
  int FindFriends(std::uint64_t user_id);
  int ReqTeamList();
  int ReqFriendList();
  int ReqOfflineNotice();
  int UserAddTeam(std::uint32_t team_id, std::string_view name);
  int UserTeamNameUpdata(std::uint32_t team_id, std::string_view name);
  int UserDeleteTeam(std::uint32_t team_id);
  int UserFriendTeamChange(std::uint64_t friend_id, std::uint32_t team_id);
  int MaskFriendMsg(std::uint64_t friend_id, std::uint32_t mask);
  int UserFriendNotenameUpdata(std::uint64_t friend_id, std::string_view note);
  int UserFuzzySearch(std::string_view text, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
  int ApplyAddFriend(std::uint64_t user_id, std::uint32_t team_id, std::string_view message);
  int AnswerAddFriend(std::uint64_t requester, std::uint32_t requester_team, std::uint32_t my_team,
                      std::string_view message, std::uint32_t type);
  int SendStrangerNote(std::uint64_t peer, std::uint32_t value);
  int UserFriendDelete(std::uint64_t friend_id);
  // The own profile body (at least 1317 bytes, user id first); its first 1317 bytes go out.
  int UpdataMyInfo(std::span<const std::uint8_t> profile_body);
  int UserChangeMood(std::string_view mood);
  int UpdataAvatar(std::uint32_t avatar, std::string_view path, std::uint32_t kind);
  int VerifyUseridIsExistReq(std::uint64_t user_id);
  int ReqPersonalOnlineStatus(std::uint64_t user_id);

  // Questions.
  int UserExists(std::uint64_t user_id);
  int JudgeIsMyFriend(std::uint64_t user_id);
  int JudgeIsInFriendList(std::uint64_t user_id);
  int JudgeIsBlackList(std::uint64_t user_id);
  int JudgeUserIsMaskMsg(std::uint64_t user_id);
  int IsCustomerServiceFriend();
  int GetTeamCount();
  void ClearFriendStatus();
  void GetGuestStatus();
  void InitCustomerService();

  // Loaders for the store (before login) and readers for the store and the scripts;
  // each takes the lock and copies.
  void SetStoredVersions(std::int32_t profile, std::int32_t friends, std::int32_t teams);
  void LoadCachedTeams(const std::vector<TeamRecord>& teams);
  void LoadCachedFriends(const std::vector<FriendRecord>& friends);
  void LoadCachedProfile(const UserInfoRecord& own);
  void LoadCachedProfiles(const std::vector<UserInfoRecord>& profiles);
  std::map<std::uint32_t, TeamRecord> Teams();
  std::vector<FriendRecord> Friends();
  std::optional<UserInfoRecord> Profile(std::uint64_t user_id);
  std::map<std::uint64_t, UserInfoRecord> Profiles();  // other users' profiles
  UserInfoRecord OwnProfile();
  std::vector<std::pair<std::uint64_t, std::uint32_t>> Statuses();
  std::string LoginText();  // the MD5 hex of the password, as the re-login sends it
  std::string ExperienceText();
  int LoginMode();  // the status of the last login request (5 for a guest login)
  int OwnStatus();

 private:
  class Private;

  // Dispatch, one handler per answer or notice.
  void OnLoginAnswer(std::span<const std::uint8_t> body);
  void OnReloginAnswer(std::span<const std::uint8_t> body);
  void OnExperienceAnswer(std::span<const std::uint8_t> body);
  void OnPasswordReset(std::span<const std::uint8_t> body);
  void OnStatusChangeAnswer(const packet::PacketHeader& header);
  void OnTeamList(std::span<const std::uint8_t> body);
  void OnFriendList(std::span<const std::uint8_t> body);
  void OnUserInfo(std::span<const std::uint8_t> body);
  void OnMyInfoUpdated(const packet::PacketHeader& header);
  void OnAvatarUpdated(const packet::PacketHeader& header);
  void OnTeamAdded(const packet::PacketHeader& header, std::span<const std::uint8_t> body);
  void OnTeamDeleted(std::span<const std::uint8_t> body);
  void OnTeamRenamed(const packet::PacketHeader& header);
  void OnFriendRequest(std::span<const std::uint8_t> body);
  void OnFriendAdded(std::span<const std::uint8_t> body);
  void OnFriendChanged(const packet::PacketHeader& header, std::span<const std::uint8_t> body);
  void OnFriendDeleted(std::span<const std::uint8_t> body);
  void OnUserText(std::span<const std::uint8_t> body);
  void OnProfileFlag(std::span<const std::uint8_t> body);

  int SendLogin(std::uint64_t user_id, std::uint32_t type, std::string_view password_field,
                std::int32_t version, int status);
  // The friend's record as it stands, changed by `change`, goes out as 1006010 (kept);
  // 0 and nothing sent for a user who is not in the friend table.
  int SendFriendChange(std::uint64_t friend_id, const std::function<void(FriendRecord&)>& change);
  void StoreProfile(const UserInfoRecord& record);
  FriendRecord* FindFriendLocked(std::uint64_t user_id);

  UserStore* const store_;  // borrowed, may be null
  ChatLink* const chat_;    // borrowed, may be null

  // Under lock_.
  std::map<std::uint64_t, UserInfoRecord> users_;
  UserInfoRecord own_profile_;
  std::map<std::uint32_t, TeamRecord> teams_;
  std::vector<FriendRecord> friends_;  // arrival order
  std::uint32_t team_count_ = 0;
  std::uint32_t friend_count_ = 0;
  std::vector<std::uint8_t> login_answer_;
  bool profile_loaded_ = false;
  bool teams_loaded_ = false;
  bool friends_loaded_ = false;
  std::int32_t stored_profile_version_ = 0;
  std::int32_t stored_friend_version_ = 0;
  std::int32_t stored_team_version_ = 0;
  std::string login_digest_;  // MD5 hex of the typed password: the re-login sends the same
  std::string experience_text_;
  int saved_value_a_ = 0;
  int saved_value_b_ = 0;
  int own_status_ = 0;
  int login_mode_ = 0;
  std::unique_ptr<Private> presence_;
};
