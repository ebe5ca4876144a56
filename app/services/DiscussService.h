// The client of the discussion-group server (server 5): the user's discussions with their
// info records and member lists, the discussion requests, discussion chat in pieces, and
// the dispatcher of every discussion-server packet.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/ServiceFrame.h"
#include "app/services/discuss_records.h"

class DiscussStore;

// Threads and lock as told at ServiceFrame.
class DiscussService : public ServiceFrame {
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

  // Loaders for the store (before login) and copies for the store and the scripts.
  void LoadSavedList(const std::vector<DiscussListEntry>& saved);
  void LoadCachedInfos(const std::map<std::uint64_t, DiscussInfoRecord>& infos);
  void LoadCachedMembers(const std::map<std::uint64_t, std::vector<DiscussMemberRecord>>& members);
  std::map<std::uint64_t, DiscussListEntry> DiscussList();
  std::map<std::uint64_t, DiscussInfoRecord> Infos();
  std::map<std::uint64_t, DiscussInfoRecord> InfoCache();
  std::map<std::uint64_t, std::vector<DiscussMemberRecord>> Members();
  std::vector<std::uint64_t> DiscussIds();
  std::vector<std::uint64_t> MemberIds(std::uint64_t discuss_id);
  bool IsLoginDone();

 private:
  void HandleErrorAck(std::span<const std::uint8_t> body);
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
  int SendMemberRequest(std::uint64_t discuss_id, std::uint64_t member_id, std::uint32_t value);

  DiscussStore* const store_;  // borrowed, may be null

  // Under lock_.
  std::map<std::uint64_t, DiscussListEntry> list_;
  std::map<std::uint64_t, DiscussListEntry> saved_list_;
  std::vector<std::uint64_t> own_ids_;
  std::map<std::uint64_t, DiscussInfoRecord> infos_;
  std::map<std::uint64_t, DiscussInfoRecord> info_cache_;
  std::map<std::uint64_t, std::vector<DiscussMemberRecord>> members_;
  std::uint32_t discuss_count_ = 0;
  std::uint32_t infos_arrived_ = 0;
  std::uint32_t members_arrived_ = 0;
  bool login_done_ = false;
};
