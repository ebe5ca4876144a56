// Enterprise broadcast notices in the user database, those the user sent (flag 0, with
// their receivers) and those the user received (flag 1), and the message filter.
#include <string>
#include <vector>

#include "app/store/OrvaneEnterpriseStore.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/sql_steps.h"

namespace {

// Binds the columns both kinds of notice share. The flag tells the rows apart, 0 for a notice the
// user sent and 1 for one received, and the sent path binds its receiver columns after this.
void BindNotice(CppSQLite3Statement& insert, const BroadcastNoticeRecord& notice, int flag) {
  const std::string text = notice.notice_msg();  // never past its 512 bytes
  insert.bindUInt64("$company_id", notice.company_id());
  insert.bindUInt64("$sender_id", notice.sender_id());
  insert.bindInt64("$send_time", notice.send_time());
  insert.bindText("$notice_msg", text.data(), static_cast<int>(text.size()));
  insert.bindInt("$flag", flag);
}

// Fills the fields both kinds share from a row, looking each up by column name. The table's id
// becomes the notice id, cast to 32 bits, and the caller reads any further column such as the
// receiver list.
void ReadNotice(const CppSQLite3Query& row, BroadcastNoticeRecord& notice) {
  notice.set_notice_id(static_cast<std::uint32_t>(row.getIntField("id")));
  notice.set_send_time(row.getInt64Field("send_time"));
  notice.set_company_id(static_cast<std::uint64_t>(row.getInt64Field("company_id")));
  notice.set_sender_id(static_cast<std::uint64_t>(row.getInt64Field("sender_id")));
  notice.set_notice_msg(row.getStringField("notice_msg"));
}

}  // namespace

// Stores a sent notice with its receivers. The receivers' count and text are written beside the
// shared columns, and the new row's id is handed back through notice_id.
int OrvaneEnterpriseStore::SaveEnterpriseBroadCast(const SentBroadcastRecord& sent, std::uint32_t* notice_id) {
  std::uint32_t row_id = 0;
  const int ok = store_.WriteUserDb("OrvaneSqlite::SaveEnterpriseBroadCast", [&](CppSQLite3DB& db) {
    // The count is the receivers the kept copy holds, whatever number it claims.
    const std::string list = ReceiverListText(sent.receivers);
    CppSQLite3Statement insert = db.compileStatement(
        "insert into ov_enterprsie_broadcast_notice(company_id,sender_id,recv_num,recv_id_list,send_time,"
        "notice_msg,flag) values($company_id, $sender_id,$recv_num,$recv_id_list, $send_time, $notice_msg, $flag);");
    BindNotice(insert, sent.notice, 0);
    insert.bindInt("$recv_num", static_cast<int>(sent.receivers.size()));
    insert.bindText("$recv_id_list", list.data(), static_cast<int>(list.size()));
    insert.execUpdate();
    row_id = static_cast<std::uint32_t>(db.lastRowId());  // under the lock: this insert's row
  });
  if (ok == 1 && notice_id != nullptr) *notice_id = row_id;  // a failed insert leaves the caller's value
  return ok;
}

// Stores a received notice with flag 1. The statement names no receiver columns, so it gives them
// no value.
int OrvaneEnterpriseStore::InsertEnterpriseBroadCast(const BroadcastNoticeRecord& notice, std::uint32_t* notice_id) {
  std::uint32_t row_id = 0;
  const int ok = store_.WriteUserDb("OrvaneSqlite::InsertEnterpriseBroadCast", [&](CppSQLite3DB& db) {
    CppSQLite3Statement insert = db.compileStatement(
        "insert into ov_enterprsie_broadcast_notice(company_id,sender_id,send_time,notice_msg,flag) "
        "values($company_id, $sender_id, $send_time, $notice_msg, $flag);");
    BindNotice(insert, notice, 1);
    insert.execUpdate();
    row_id = static_cast<std::uint32_t>(db.lastRowId());
  });
  if (ok == 1 && notice_id != nullptr) *notice_id = row_id;
  return ok;
}

// Lists the sent notices (flag 0), newest first, appending each to the caller's vector without
// clearing it. The receivers come back as the stored text, not parsed into ids.
int OrvaneEnterpriseStore::GetSendEnterprsieBroadCast(std::vector<SentBroadcastBlock>& sent) {
  return store_.ReadUserRows("OrvaneSqlite::GetSendEnterprsieBroadCast",
                             "select * from ov_enterprsie_broadcast_notice where flag=0 order by send_time desc;",
                             [&](const CppSQLite3Query& row) {
                               SentBroadcastBlock block;
                               ReadNotice(row, block.notice);
                               block.recv_id_list = row.getStringField("recv_id_list");
                               sent.push_back(std::move(block));
                             });
}

// Lists the received notices (flag 1), newest first, appended to the caller's vector; rows with
// flag 0 never appear here.
int OrvaneEnterpriseStore::GetEnterpriseBroadCast(std::vector<BroadcastNoticeRecord>& received) {
  return store_.ReadUserRows("OrvaneSqlite::GetEnterpriseBroadCast",
                             "select * from ov_enterprsie_broadcast_notice where flag=1 order by send_time desc ;",
                             [&](const CppSQLite3Query& row) {
                               BroadcastNoticeRecord notice;
                               ReadNotice(row, notice);
                               received.push_back(notice);
                             });
}

// Removes one notice by its row id, sent or received alike, since the statement does not look at
// the flag.
int OrvaneEnterpriseStore::DeleteEnterpriseBroadCast(std::int32_t notice_id) {
  return store_.WriteUserDb("OrvaneSqlite::DeleteEnterpriseBroadCast", [&](CppSQLite3DB& db) {
    ExecWithId(db, "delete from ov_enterprsie_broadcast_notice where id=$id;", "$id", notice_id);
  });
}

// Empties the notice table, so both the sent and the received notices go.
int OrvaneEnterpriseStore::DelEnterpriseAllBroadCast() {
  return store_.WriteUserDb("OrvaneSqlite::DelEnterpriseAllBroadCast", [](CppSQLite3DB& db) {
    CppSQLite3Statement remove = db.compileStatement("delete from ov_enterprsie_broadcast_notice;");
    remove.execUpdate();
  });
}

int OrvaneEnterpriseStore::ModifyEnterpriseMsgFilter(std::int64_t dept_id, std::int32_t mode) {
  // One statement, committed by itself: adding a department already held breaks the key
  // and leaves the set as it was.
  return store_.OnUserDb("OrvaneSqlite::ModifyEnterpriseMsgFilter", [&](CppSQLite3DB& db) {
    // Mode 1 picks the insert; any other value, 0 or 2 alike, picks the delete of that department.
    ExecWithId(db,
               mode == 1 ? "insert into ov_recv_msg_dept(dept_id) values($dept_id);"
                         : "delete from ov_recv_msg_dept where dept_id=$dept_id;",
               "$dept_id", dept_id);
  });
}

// Empties the department set, so GetEnterpriseMsgFilter then gives an empty list; the notices are
// untouched.
int OrvaneEnterpriseStore::DeleteEnterpriseMsgFilter() {
  return store_.OnUserDb("OrvaneSqlite::DeleteEnterpriseMsgFilter",
                         [](CppSQLite3DB& db) { db.execUpdate("delete from ov_recv_msg_dept;"); });
}

// Appends each stored department id to the caller's vector, in whatever order the table yields
// them.
int OrvaneEnterpriseStore::GetEnterpriseMsgFilter(std::vector<std::int64_t>& dept_ids) {
  return store_.ReadUserRows("OrvaneSqlite::GetEnterpriseMsgFilter", "select dept_id from ov_recv_msg_dept;",
                             [&](const CppSQLite3Query& row) { dept_ids.push_back(row.getInt64Field("dept_id")); });
}
