/*
 * Thin overrides that pass the services' writes on to the process's OrvaneSqlite.
 */
#include "app/store/OrvaneServiceStores.h"

#include "app/store/OrvaneSqlite.h"

void OrvaneGroupStore::InsertGroupBasicInfo(const GroupInfoRecord& record) { store_.InsertGroupBasicInfo(record); }

// Forwards the record; like the group and enterprise hooks, this override returns nothing.
void OrvaneDiscussStore::InsertDiscussBasicInfo(const DiscussInfoRecord& record) {
  store_.InsertDiscussBasicInfo(record);
}

void OrvaneEnterpriseStore::InsertEnterpriseBasicInfo(const EnterpriseInfoRecord& record) {
  store_.InsertEnterpriseBasicInfo(record);
}

int OrvaneEnterpriseStore::InsertEnterpriseBroadCast(const BroadcastNoticeRecord& record, std::uint32_t* notice_id) {
  // notice_id may be null, and then the store works on a local 0. Otherwise the caller's value
  // goes in, and whatever the store leaves, success or not, is written back.
  std::uint32_t id = notice_id != nullptr ? *notice_id : 0;
  const int ok = store_.InsertEnterpriseBroadCast(record, id);
  if (notice_id != nullptr) *notice_id = id;
  return ok;
}

int OrvaneEnterpriseStore::SaveEnterpriseBroadCast(const SentBroadcastRecord& record, std::uint32_t* notice_id) {
  std::uint32_t id = notice_id != nullptr ? *notice_id : 0;
  const int ok = store_.SaveEnterpriseBroadCast(record, id);
  if (notice_id != nullptr) *notice_id = id;
  return ok;
}

int OrvaneEnterpriseStore::DelEnterpriseAllBroadCast() { return store_.DelEnterpriseAllBroadCast(); }

int OrvaneEnterpriseStore::DeleteEnterpriseMsgFilter() { return store_.DeleteEnterpriseMsgFilter(); }
