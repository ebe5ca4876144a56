// The store object's Lua methods over groups, the company and broadcast notices.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/store/OrvaneEnterpriseStore.h"
#include "app/store/OrvaneGroupStore.h"
#include "app/store/lua_sqlite_support.h"
#include "app/store/lua_stored_record.h"
#include "app/store/map_values.h"
#include "uiengine/lua_values.h"

using namespace uiengine;

namespace lua_sqlite {

// Every group the store lists becomes one table keyed by field name.
int GetGroupBasicInfo(lua_State* L) {
  OrvaneSqlite* store = AnyStore(L);
  GroupMap groups;
  OrvaneGroupStore(*store).GetGroupBasicInfo(groups);
  PushRecords(L, ValuesOf(groups), [&](const GroupInfoRecord& g) {
    SetInteger(L, "groupId", static_cast<std::int64_t>(g.group_id()));
    SetInteger(L, "createUserId", static_cast<std::int64_t>(g.create_user_id()));
    SetText(L, "groupName", std::string_view(g.group_name()));
    SetInteger(L, "groupLogo", g.group_avatar());
    SetInteger(L, "groupindustry", g.group_industry());
    SetText(L, "groupShow", std::string_view(g.group_introduction()));
  });
  return 1;
}

int GetGroupMemberList(lua_State* L) {
  OrvaneSqlite* store = AnyStore(L);
  // The whole member map is read, and only the entry for this group is pushed.
  const auto group_id = static_cast<std::uint64_t>(IdFromScript(L, 2));  // the whole 64 bits
  GroupMemberMap members;
  OrvaneGroupStore(*store).GetGroupMemberList(members);
  // A group with no entry gets this empty vector, so PushRecords receives the same type either
  // way.
  const std::vector<GroupMemberRecord> none;
  const auto it = members.find(group_id);
  PushRecords(L, it != members.end() ? it->second : none, [&](const GroupMemberRecord& m) {
    SetInteger(L, "memberId", static_cast<std::int64_t>(m.member_id));
    SetText(L, "noteName", std::string_view(m.note_name));
  });
  return 1;
}

int SelectGroupBasicInfo(lua_State* L) {
  OrvaneGroupStore groups(*AnyStore(L));
  const std::optional<GroupInfoRecord> stored = StoredRecordArg(
      L, &GroupInfoRecord::group_id,
      [&](std::int64_t id, GroupInfoRecord& record) { return groups.SelectGroupBasicInfo(id, record); });
  // With no stored record, the method returns 0 and the script gets no value.
  if (!stored) return 0;
  const GroupInfoRecord& group = *stored;
  // The group's eight named fields go in one table.
  lua_createtable(L, 0, 8);
  SetInteger(L, "id", static_cast<std::int64_t>(group.group_id()));
  SetInteger(L, "createid", static_cast<std::int64_t>(group.create_user_id()));
  SetText(L, "name", std::string_view(group.group_name()));
  SetInteger(L, "avatar", group.group_avatar());
  SetInteger(L, "industry", group.group_industry());
  SetText(L, "description", std::string_view(group.group_introduction()));
  SetText(L, "notice", std::string_view(group.group_announcement()));
  SetInteger(L, "createtime", group.create_time());
  return 1;
}

int GetEnterpriseInfo(lua_State* L) {
  OrvaneSqlite* store = AnyStore(L);
  EnterpriseInfoRecord c;
  OrvaneEnterpriseStore(*store).GetEnterpriseInfo(c);
  // The company's twelve named fields go in one table.
  lua_createtable(L, 0, 12);
  SetInteger(L, "companyId", static_cast<std::int64_t>(c.company_id()));
  SetText(L, "companyName", std::string_view(c.company_name()));
  SetInteger(L, "createUserId", static_cast<std::int64_t>(c.create_user_id()));
  SetText(L, "companyAddress", std::string_view(c.company_address()));
  SetText(L, "companyFax", std::string_view(c.company_fax()));
  SetInteger(L, "companyIndustry", c.company_industry());
  SetText(L, "companyLogo", std::string_view(c.company_logo()));
  SetText(L, "companyNet", std::string_view(c.company_url()));
  SetText(L, "companyShow", std::string_view(c.company_description()));
  SetText(L, "companyTel", std::string_view(c.company_tel()));
  SetInteger(L, "hallDeptId", static_cast<std::int64_t>(c.hall_dept_id()));
  // The script key defaultDeptId carries the top department id.
  SetInteger(L, "defaultDeptId", static_cast<std::int64_t>(c.top_dept_id()));
  return 1;
}

// The scripts read the organisation through the main class; these two read the store
// and answer with an empty table.
int GetEnterpriseDeptInfo(lua_State* L) {
  OrvaneSqlite* store = AnyStore(L);
  (void)lua_tonumber(L, 2);
  std::vector<EnterpriseDeptRecord> dropped;
  // The store is still read, but its rows are dropped.
  OrvaneEnterpriseStore(*store).GetEnterpriseDeptInfo(dropped);
  lua_newtable(L);
  return 1;
}

int GetEnterpriseMembersInfo(lua_State* L) {
  OrvaneSqlite* store = AnyStore(L);
  std::vector<EnterpriseMemberRecord> dropped;
  OrvaneEnterpriseStore(*store).GetEnterpriseMembersInfo(dropped);
  lua_newtable(L);
  return 1;
}

namespace {

// These fields are shared by received and sent notices; the callers add "user" for a received
// notice's sender or "userlist" for a sent notice's recipients.
void SetNoticeFields(lua_State* L, const BroadcastNoticeRecord& n) {
  SetInteger(L, "uniq", n.notice_id());
  SetInteger(L, "company_id", static_cast<std::int64_t>(n.company_id()));
  SetInteger(L, "times", n.send_time());
  SetText(L, "context", std::string_view(n.notice_msg()));
}

}  // namespace

int GetEnterpriseBroadCast(lua_State* L) {
  OrvaneSqlite* store = BoundStore(L);
  if (store == nullptr) return 0;
  std::vector<BroadcastNoticeRecord> received;
  OrvaneEnterpriseStore notices(*store);
  // Any result but 1 returns 0 with nothing pushed.
  if (notices.GetEnterpriseBroadCast(received) != 1) return 0;
  PushRecords(L, received, [&](const BroadcastNoticeRecord& n) {
    SetNoticeFields(L, n);
    SetInteger(L, "user", static_cast<std::int64_t>(n.sender_id()));
  });
  return 1;
}

int GetSendEnterprsieBroadCast(lua_State* L) {
  OrvaneSqlite* store = BoundStore(L);
  if (store == nullptr) return 0;
  std::vector<SentBroadcastBlock> sent;
  OrvaneEnterpriseStore notices(*store);
  if (notices.GetSendEnterprsieBroadCast(sent) != 1) return 0;
  PushRecords(L, sent, [&](const SentBroadcastBlock& b) {
    SetNoticeFields(L, b.notice);
    SetText(L, "userlist", std::string_view(b.recv_id_list));
  });
  return 1;
}

int InsertEnterpriseBroadCast(lua_State* L) {
  OrvaneSqlite* store = BoundStore(L);
  if (store == nullptr) return 0;
  BroadcastNoticeRecord notice;
  // The script's signed ids are cast to unsigned, keeping their bits.
  notice.set_company_id(static_cast<std::uint64_t>(IdFromScript(L, 2)));
  notice.set_sender_id(static_cast<std::uint64_t>(IdFromScript(L, 3)));
  notice.set_send_time(IdFromScript(L, 4));
  notice.set_notice_msg(TextArg(L, 5));  // at most its 512 bytes
  // The store writes the new notice's id here, but it is not passed back and the method pushes
  // nothing.
  std::uint32_t notice_id = 0;
  OrvaneEnterpriseStore(*store).InsertEnterpriseBroadCast(notice, &notice_id);
  return 0;
}

int DeleteEnterpriseBroadCast(lua_State* L) {
  OrvaneSqlite* store = BoundStore(L);
  if (store == nullptr) return 0;
  const std::int32_t notice_id = IntFromScript(L, 2);
  OrvaneEnterpriseStore(*store).DeleteEnterpriseBroadCast(notice_id);
  return 0;
}

int DelEnterpriseAllBroadCast(lua_State* L) {
  OrvaneSqlite* store = BoundStore(L);
  if (store == nullptr) return 0;
  OrvaneEnterpriseStore(*store).DelEnterpriseAllBroadCast();
  return 0;
}

}  // namespace lua_sqlite
