// The group, discussion and enterprise services' road to the local store: the writes
// they make on their receive threads as answers arrive.
#pragma once

#include <cstdint>

#include "app/services/ServiceStores.h"

class OrvaneSqlite;

// Each borrows the process's store, which outlives every service.
class OrvaneGroupStore : public GroupStore {
 public:
  explicit OrvaneGroupStore(OrvaneSqlite& store) : store_(store) {}
  void InsertGroupBasicInfo(const GroupInfoRecord& record) override;

 private:
  OrvaneSqlite& store_;
};

class OrvaneDiscussStore : public DiscussStore {
 public:
  explicit OrvaneDiscussStore(OrvaneSqlite& store) : store_(store) {}
  void InsertDiscussBasicInfo(const DiscussInfoRecord& record) override;

 private:
  OrvaneSqlite& store_;
};

class OrvaneEnterpriseStore : public EnterpriseStore {
 public:
  explicit OrvaneEnterpriseStore(OrvaneSqlite& store) : store_(store) {}
  void InsertEnterpriseBasicInfo(const EnterpriseInfoRecord& record) override;
  int InsertEnterpriseBroadCast(const BroadcastNoticeRecord& record, std::uint32_t* notice_id) override;
  int SaveEnterpriseBroadCast(const SentBroadcastRecord& record, std::uint32_t* notice_id) override;
  int DelEnterpriseAllBroadCast() override;
  int DeleteEnterpriseMsgFilter() override;

 private:
  OrvaneSqlite& store_;
};
