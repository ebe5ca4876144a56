// The client of the group server (server 3): the user's groups with their info records,
// member lists and the members' status, the group requests, group chat in pieces, and
// the dispatcher of every group-server packet.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/RoomTables.h"
#include "app/services/ServiceFrame.h"
#include "app/services/group_records.h"

class GroupStore;

using GroupTables = RoomTables<GroupListEntry, GroupInfoRecord, GroupMemberRecord, &GroupListEntry::group_id>;

// Threads and lock as told at ServiceFrame; the group tables are under its lock.
class GroupService : public ServiceFrame, public GroupTables {
 public:
  static constexpr int kKind = 2;
  static constexpr int kLoginValue = 0xF0;

  // All borrowed; store and chat may be null.
  GroupService(OvServer* user_connection, OvServer* group_connection, ServiceHost* host, GroupStore* store,
               ChatLink* chat);
  ~GroupService() override;

  void OnServerPacket(const packet::PacketHeader& header, std::span<const std::uint8_t> body) override;
  int SendHeartBeat() override;
  int Relogin() override;

  // Requests: 1 sent, 0 not.
  int Login();
  int ReqGroupBasicInfo(std::uint64_t group_id);
  int ReqGroupMembers(std::uint64_t group_id);
  int CreateGroup(std::string_view name, std::uint32_t first, std::string_view introduction, std::uint32_t second);
  int RemoveGroup(std::uint64_t group_id);
  int ReqUpdataGroupInfo(std::uint64_t group_id, std::uint32_t logo, std::string_view name, std::string_view show,
                         std::uint32_t industry, std::string_view announcement);
  int ModifyGroupNote(std::uint64_t group_id, std::string_view note);
  int GroupMaskMsg(std::uint64_t group_id, std::uint32_t mask);
  // type 1 apply, 2 application agreed, 3 refused, 4 invite, 5 invitation agreed, 6 refused.
  int AddGroupReq(std::uint64_t group_id, std::uint32_t type, std::uint64_t subject, std::uint64_t other,
                  std::string_view text);
  int RemoveGroupMember(std::uint64_t group_id, std::uint64_t member_id);
  int ReqLeaveGroup(std::uint64_t group_id);
  int UpdataGroupManagerInfo(std::uint64_t group_id, std::uint64_t member_id, std::uint32_t operation);
  int ReqAllGroupMembers();
  int LogOut();
  int SendGroupMessage(const lua::OrvaneChatTextMsg& item);
  int ReqOfflineNotice();
  int GroupFuzzySearch(std::string_view text, std::uint32_t number);
  int SendPictureNotice(std::uint64_t group_id, std::string_view picture, bool flag);
  int ReqGroupOnlineStatus(std::uint64_t group_id);

  // Questions.
  int JudgeIsMyGroup(std::uint64_t group_id);
  int JudgeMeIsGroupCreater(std::uint64_t group_id);
  int GetGroupMemRank(std::uint64_t group_id, std::uint64_t user_id);
  int JudgeGroupManagerIsOverflow(std::uint64_t group_id);
  int IsMaskGroupMsg(std::uint64_t group_id);

  // Copies for the store and the scripts; the other loaders and copies are the tables'.
  std::map<std::uint64_t, GroupListEntry> GroupList() { return List(); }
  std::vector<std::uint64_t> GroupIds() { return Ids(); }
  using GroupTables::ListEntry;

 private:
  void OnLoginAnswer(std::span<const std::uint8_t> body);
  void OnReloginAnswer();
  void OnGroupInfo(std::span<const std::uint8_t> body);
  void OnMemberList(std::span<const std::uint8_t> body);
  void OnGroupCreated(std::span<const std::uint8_t> body);
  void OnGroupRemoved(std::span<const std::uint8_t> body);
  void OnGroupInfoChanged(std::span<const std::uint8_t> body);
  void OnNoteOrMaskAnswer(const packet::PacketHeader& header);
  void OnAddGroupTraffic(std::span<const std::uint8_t> body);
  void OnMemberJoined(std::span<const std::uint8_t> body);
  void OnMemberRemoved(std::span<const std::uint8_t> body);
  void OnManagerChange(std::span<const std::uint8_t> body);
  void OnTextPacket(std::span<const std::uint8_t> body);
  void OnPictureNotePacket(std::span<const std::uint8_t> body);
  // The login-done check; runs after the login answer and every info or member answer.
  void OnLoginDone();
  // Appends a group the user now belongs to and asks for its info and members.
  void AddOwnGroup(std::uint64_t group_id);
  int SendNoteOrMask(std::uint64_t group_id, const std::string* note, const std::uint32_t* mask);
  GroupInfoRecord* FindInfoLocked(std::uint64_t group_id);

  GroupStore* const store_;  // borrowed, may be null
};
