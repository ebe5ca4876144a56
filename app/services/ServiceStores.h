// What the group, enterprise and discussion services need of the local store: the
// writes they make as answers arrive. The store fills the services' tables before login
// through their loader methods. Called on the services' receive threads; errors are
// logged and swallowed by the store.
#pragma once

#include <cstdint>

#include "app/services/discuss_records.h"
#include "app/services/enterprise_records.h"
#include "app/services/group_records.h"

class GroupStore {
 public:
  virtual ~GroupStore() = default;
  // Stores or replaces one group's record.
  virtual void InsertGroupBasicInfo(const GroupInfoRecord& record) = 0;
};

class DiscussStore {
 public:
  virtual ~DiscussStore() = default;
  virtual void InsertDiscussBasicInfo(const DiscussInfoRecord& record) = 0;
};

class EnterpriseStore {
 public:
  virtual ~EnterpriseStore() = default;
  virtual void InsertEnterpriseBasicInfo(const EnterpriseInfoRecord& record) = 0;
  // Received and sent broadcasts; on success the new row id goes to *notice_id.
  virtual int InsertEnterpriseBroadCast(const BroadcastNoticeRecord& record, std::uint32_t* notice_id) = 0;
  virtual int SaveEnterpriseBroadCast(const SentBroadcastRecord& record, std::uint32_t* notice_id) = 0;
  virtual int DelEnterpriseAllBroadCast() = 0;
  virtual int DeleteEnterpriseMsgFilter() = 0;
};
