// The enterprise service's view of the user's company in the user database: the company
// (and every company whose information arrived), its departments and members, the list
// versions, the broadcast notices and the message filter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/services/ServiceStores.h"
#include "app/services/enterprise_records.h"
#include "app/store/StoreVersions.h"

class OrvaneSqlite;

// One sent broadcast notice as the store lists it: the notice (its id in the notice-id
// field) and the receivers as the stored text "1001,1002".
struct SentBroadcastBlock {
  BroadcastNoticeRecord notice;
  std::string recv_id_list;
};

// Any thread.
class OrvaneEnterpriseStore : public EnterpriseStore {
 public:
  explicit OrvaneEnterpriseStore(OrvaneSqlite& store) : store_(store) {}
  void InsertEnterpriseBasicInfo(const EnterpriseInfoRecord& record) override;
  // Broadcast notices, newest first. The inserts set *notice_id to the new row's id only
  // when they succeed.
  int InsertEnterpriseBroadCast(const BroadcastNoticeRecord& record, std::uint32_t* notice_id) override;
  int SaveEnterpriseBroadCast(const SentBroadcastRecord& record, std::uint32_t* notice_id) override;
  int DelEnterpriseAllBroadCast() override;
  int DeleteEnterpriseMsgFilter() override;

  // InsertEnterpriseBasicInfo with its result: replaces that company's row.
  int InsertEnterpriseRecord(const EnterpriseInfoRecord& company);
  int SetEnterpriseInfo(const EnterpriseInfoRecord& company);
  int GetEnterpriseInfo(EnterpriseInfoRecord& company);  // no row leaves the record as it was
  int SetEnterpriseDeptInfo(const std::vector<EnterpriseDeptRecord>& depts);
  int GetEnterpriseDeptInfo(std::vector<EnterpriseDeptRecord>& depts);
  int SetEnterpriseMembersInfo(const std::vector<EnterpriseMemberRecord>& members);
  int GetEnterpriseMembersInfo(std::vector<EnterpriseMemberRecord>& members);
  int SetEnterpriseVersion(const EnterpriseVersion& version);
  int GetEnterpriseVersion(EnterpriseVersion& version);  // zeros when none is stored

  int GetSendEnterprsieBroadCast(std::vector<SentBroadcastBlock>& sent);
  int GetEnterpriseBroadCast(std::vector<BroadcastNoticeRecord>& received);
  int DeleteEnterpriseBroadCast(std::int32_t notice_id);

  // The departments whose messages the user receives. Mode 1 adds the department, any
  // other mode removes it.
  int ModifyEnterpriseMsgFilter(std::int64_t dept_id, std::int32_t mode);
  int GetEnterpriseMsgFilter(std::vector<std::int64_t>& dept_ids);

 private:
  OrvaneSqlite& store_;  // borrowed: the process's store outlives every service
};
