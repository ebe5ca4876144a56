// The client of the discussion-group server (server 5): the user's discussions with their
// info records and member lists, the discussion requests, discussion chat in pieces, and
// the dispatcher of every discussion-server packet.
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
#include "app/services/discuss_records.h"

class DiscussStore;

using DiscussTables =
    RoomTables<DiscussListEntry, DiscussInfoRecord, DiscussMemberRecord, &DiscussListEntry::discuss_id>;

// Threads and lock as told at ServiceFrame; the discussion tables are under its lock.
class DiscussService : public ServiceFrame, public DiscussTables {
 public:
  static constexpr int kKind = 7;
  static constexpr int kLoginValue = 0xF0000;

  // All borrowed; store and chat may be null.
  DiscussService(OvServer* user_connection, OvServer* discuss_connection, ServiceHost* host, DiscussStore* store,
                 ChatLink* chat);
  ~DiscussService() override;

  void OnServerPacket(const packet::PacketHeader& header, std::span<const std::uint8_t> body) override;
  int SendHeartBeat() override;
  int Relogin() override;

  // Requests: 1 sent, 0 not.
  int Login();
  int ReqDiscussBasicInfo(std::uint64_t discuss_id);
  int ReqDiscussMembers(std::uint64_t discuss_id);
  int CreateDiscuss(std::string_view topic, const std::vector<std::uint64_t>& member_ids);
  int RemoveDiscuss(std::uint64_t discuss_id);
  int InviteJoinDiscuss(std::uint64_t discuss_id, const std::vector<std::uint64_t>& user_ids);
  int RemoveDiscussMember(std::uint64_t discuss_id, std::uint64_t member_id);
  int ReqLeaveDiscuss(std::uint64_t discuss_id);
  int ReqAllDiscussMembers();
  int SendDiscussMessage(const lua::OrvaneChatTextMsg& item);
  int ReqOfflineNotice();
  int ChangeTopic(std::uint64_t discuss_id, std::string_view topic);
  int SendPictureNotice(std::uint64_t discuss_id, std::string_view picture, bool flag);
  int ReqDiscussOnlineStatus(std::uint64_t discuss_id);

  // Questions.
  int JudgeIsMyDiscuss(std::uint64_t discuss_id);
  int JudgeMeIsDiscussCreater(std::uint64_t discuss_id);
  int GetDiscussCount();
  // The first discussion, in ascending id, whose members are exactly these users; 0 when none.
  std::uint64_t JudgeDiscussIsExist(std::vector<std::uint64_t> user_ids);

  // Copies for the store and the scripts; the other loaders and copies are the tables'.
  std::map<std::uint64_t, DiscussListEntry> DiscussList() { return List(); }
  std::vector<std::uint64_t> DiscussIds() { return Ids(); }

 private:
  void OnLoginAnswer(std::span<const std::uint8_t> body);
  void OnReloginAnswer();
  void OnDiscussInfo(std::span<const std::uint8_t> body);
  void OnMemberList(std::span<const std::uint8_t> body);
  void OnDiscussCreated(std::span<const std::uint8_t> body);
  void OnDiscussRemoved(std::span<const std::uint8_t> body);
  void OnMemberChange(std::span<const std::uint8_t> body);
  void OnTextPacket(std::span<const std::uint8_t> body);
  void OnTopicChanged(std::span<const std::uint8_t> body);
  void OnPictureNotePacket(std::span<const std::uint8_t> body);
  // Runs after the login answer and every info or member answer.
  void OnLoginDoneTest();
  void OnLoginListDone();
  void AddOwnDiscussLocked(std::uint64_t discuss_id);
  void DropDiscussLocked(std::uint64_t discuss_id);

  DiscussStore* const store_;  // borrowed, may be null
};
