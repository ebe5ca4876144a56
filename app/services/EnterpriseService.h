// The client of the enterprise server (server 4): the user's company, its departments,
// members and company cards, their status, enterprise broadcasts, the enterprise
// requests, enterprise chat in pieces, and the dispatcher of every enterprise packet.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/ServiceFrame.h"
#include "app/services/enterprise_records.h"

class EnterpriseStore;

// Threads and lock as told at ServiceFrame.
class EnterpriseService : public ServiceFrame {
 public:
  static constexpr int kKind = 3;
  static constexpr int kLoginValue = 0xF00;
  // The conversation-gone id that names the whole enterprise.
  static constexpr std::uint64_t kWholeEnterprise = ~0ull;

  struct PayInfo {
    std::uint32_t member_limit = 0;
    std::uint32_t default_size = 0;
    std::uint64_t pay_time = 0;
    std::uint64_t current_time = 0;
  };

  // All borrowed; store and chat may be null.
  EnterpriseService(OvServer* user_connection, OvServer* enterprise_connection, ServiceHost* host,
                    EnterpriseStore* store, ChatLink* chat);
  ~EnterpriseService() override;

  void OnServerPacket(const packet::PacketHeader& header, std::span<const std::uint8_t> body) override;
  int SendHeartBeat() override;
  int Relogin() override;

  // Requests: 1 sent, 0 not.
  int Login();
  int ReqInquiryEnterpriseInfo(std::uint64_t enterprise_id);
  int ReqDepartments();
  int ReqMembers();
  int ReqCreateEnterpriseGroup(std::string_view name, std::string_view second, std::string_view third,
                               std::string_view fourth, std::uint32_t number);
  int ReqCreateDepartment(std::uint64_t parent_id, std::string_view name, std::string_view tel);
  int ReqUpdataEnterpriseInfo(std::string_view name, std::string_view tel, std::string_view fax,
                              std::string_view address, std::string_view description, std::string_view url,
                              std::string_view logo, std::uint32_t industry);
  int ReqUpdataEnterpriseLogo(std::string_view logo);
  int ReqUpdataEnterRank(std::uint64_t user_id, std::uint32_t operation);
  int ReqRemoveEnterpriseGroup();
  int ReqUpdataDepartmentInfo(std::uint64_t dept_id, std::uint32_t unused, std::string_view name, std::string_view tel,
                              std::string_view announcement);
  int ReqRemoveDepartment(std::uint64_t dept_id);
  int ReqEnterpriseMembers();
  int AddEnterpriseReq(std::uint64_t enterprise_id, std::uint32_t type, std::uint64_t subject, std::uint64_t other,
                       std::string_view text);
  int RemoveEnterpriseMember(std::uint64_t member_id);
  int ReqLeaveEnterprise();
  int ReqUpdataMemberInfo(std::uint64_t user_id, std::string_view post, std::string_view mail, std::string_view name,
                          std::string_view mobile);
  int ReqUpdataCompetenceDept(std::uint64_t dept_id, std::uint64_t user_id, std::uint32_t operation);
  int ReqMemberMoveDept(std::uint64_t new_dept_id, std::uint64_t user_id);
  int ReqVerifyIsExistEnterprise(std::uint64_t enterprise_id);
  int ReqOfflineNotice();
  int ReqUserEnterprsieInfo(std::uint64_t user_id);
  // One packet per 500 receivers; 1 when every packet went.
  int ReqSendEnterNotice(std::string_view text, const std::vector<std::uint64_t>& receivers);
  int ReqUserCompanyCard(std::uint64_t user_id);
  int EnterpriseFuzzySearch(std::string_view text, std::uint32_t number);
  int ReqEnterprisePayInfo();
  // The record's first and second ids name the conversation.
  int SendEnterpriseMessage(const lua::OrvaneChatTextMsg& item);
  int SendPictureNotice(std::uint64_t first_id, std::uint64_t second_id, std::string_view picture, bool flag);
  int ReqEnterOnlineStatus();
  int ReqDeptOnlineStatus(std::uint64_t dept_id);
  int SendEnterpriseNotice() { return 1; }  // kept for the scripts; the broadcast is ReqSendEnterNotice

  // Questions.
  int FindUserDeptId(std::uint64_t user_id, std::uint64_t* dept_id);
  int GetDeptLevel(std::uint64_t dept_id);
  int GetEnterMemPowerInDept(std::uint64_t dept_id, std::uint64_t user_id);
  int JudgeIsDeptManager(std::uint64_t dept_id, std::uint64_t user_id);
  int JudgeEnterManagerIsOverflow();
  int JudgeDeptManagerIsOverflow(std::uint64_t dept_id);
  int CheckEnterpriseStamp();
  int IsEnterpriseCreator(std::uint64_t user_id);
  int IsEnterpriseManager(std::uint64_t user_id);
  int AcceptDeptMessage(std::uint64_t dept_id);
  int EnterpriseMsgManager(std::uint64_t dept_id, int flag);
  int JudgeRevDeptMsg(std::uint64_t dept_id);
  int JudgeIsMyCompany(std::uint64_t enterprise_id);
  int ExistsDeptName(std::uint64_t id, std::string_view name);
  int GetDeptMemCount(std::uint64_t dept_id);
  int GetEnterpriseMemCount();
  // Member ids of the department and all below it, depth first in list order, without
  // the own id; a department met twice (a cycle in the server's parent links) is skipped.
  int GetAllDeptMember(std::uint64_t dept_id, std::vector<std::uint64_t>* ids);
  int JudgeUserIsOneEnterprise(std::uint64_t user_id);

  // Loaders for the store (before login) and copies for the store and the scripts.
  void LoadLastLoginAnswer(const EnterpriseLoginAnswer& answer);
  void LoadCachedLists(const EnterpriseInfoRecord& own, const std::vector<EnterpriseDeptRecord>& depts,
                       const std::vector<EnterpriseMemberRecord>& members, const std::vector<std::uint64_t>& recv_depts);
  EnterpriseLoginAnswer LastLoginAnswer();
  std::uint64_t EnterpriseId();
  EnterpriseInfoRecord OwnRecord();
  std::map<std::uint64_t, EnterpriseInfoRecord> Enterprises();
  std::vector<EnterpriseDeptRecord> Departments();
  std::vector<EnterpriseMemberRecord> MembersList();
  std::vector<CompanyCardRecord> Cards();
  // One entry each, copied under the lock; nullopt (or empty) when absent: the first
  // member with this id, the first non-empty name among its member records, an
  // enterprise of the search map.
  std::optional<EnterpriseMemberRecord> Member(std::uint64_t user_id);
  std::string MemberName(std::uint64_t user_id);
  std::optional<EnterpriseInfoRecord> KnownEnterprise(std::uint64_t enterprise_id);
  std::vector<std::uint64_t> ReceiveDepartments();
  PayInfo Pay();

 private:
  void OnLoginAnswer(std::span<const std::uint8_t> body);
  void OnProfileFlag(std::span<const std::uint8_t> body);
  void OnPayChanged(std::span<const std::uint8_t> body);
  void OnEnterpriseRecord(std::span<const std::uint8_t> body);
  void OnDepartments(std::span<const std::uint8_t> body);
  void OnMembers(std::span<const std::uint8_t> body);
  void OnEnterpriseCreated(std::span<const std::uint8_t> body);
  void OnDeptAdded(std::span<const std::uint8_t> body);
  void OnEnterpriseChanged(const packet::PacketHeader& header, std::span<const std::uint8_t> body);
  void OnManagerChange(const packet::PacketHeader& header, std::span<const std::uint8_t> body);
  void OnEnterpriseRemoved(std::span<const std::uint8_t> body);
  void OnDeptChanged(std::span<const std::uint8_t> body);
  void OnDeptRemoved(std::span<const std::uint8_t> body);
  void OnTextPacket(std::span<const std::uint8_t> body);
  void OnAddTraffic(std::span<const std::uint8_t> body);
  void OnMemberEntered(std::span<const std::uint8_t> body);
  void OnMemberRemoved(std::span<const std::uint8_t> body);
  void OnMemberChanged(const packet::PacketHeader& header, std::span<const std::uint8_t> body);
  void OnDeptManagerChange(const packet::PacketHeader& header, std::span<const std::uint8_t> body);
  void OnMemberMoved(std::span<const std::uint8_t> body);
  void OnUserEnterpriseInfo(std::span<const std::uint8_t> body);
  void OnBroadcast(std::span<const std::uint8_t> body);
  void OnBroadcastAck(const packet::PacketHeader& header, std::span<const std::uint8_t> body);
  void OnCompanyCard(const packet::PacketHeader& header, std::span<const std::uint8_t> body);
  void OnPayInfo(std::span<const std::uint8_t> body);
  void OnPictureNotePacket(std::span<const std::uint8_t> body);
  void OnLoginDone();
  // A new own enterprise: lists cleared, its record, departments, members and pay asked for.
  void AdoptEnterprise(std::uint64_t enterprise_id);
  // The user no longer belongs to the enterprise.
  void LeaveEnterpriseLocked();
  int SendMemberRequest(std::uint64_t member_id, std::uint32_t value);
  EnterpriseDeptRecord* FindDeptLocked(std::uint64_t dept_id);
  EnterpriseMemberRecord* FindMemberLocked(std::uint64_t user_id);
  bool IsManagerLocked(std::uint64_t user_id) const;
  void RenameTopDeptLocked();

  EnterpriseStore* const store_;  // borrowed, may be null

  // Under lock_.
  std::uint64_t enterprise_id_ = 0;
  bool has_enterprise_ = false;
  EnterpriseInfoRecord own_;
  std::map<std::uint64_t, EnterpriseInfoRecord> enterprises_;
  std::vector<EnterpriseDeptRecord> depts_;
  std::vector<EnterpriseMemberRecord> members_;
  std::vector<CompanyCardRecord> cards_;
  std::vector<std::uint64_t> recv_depts_;
  PayInfo pay_;
  std::uint32_t dept_count_ = 0;
  std::uint32_t member_count_ = 0;
  bool pay_loaded_ = false;
  bool depts_loaded_ = false;
  bool members_loaded_ = false;
  EnterpriseLoginAnswer last_login_;
};
