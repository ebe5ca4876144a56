/*
 * Exposes the local store to Lua through a method table registered as a global object. Each method
 * takes its store from the object through AnyStore or BoundStore and reads script arguments from
 * stack position 2 on. It then calls a store class built over that store and pushes the answer
 * back as numbers, texts, or tables keyed by name or by position. Methods that use BoundStore stop
 * early when it gives null. The two Register functions differ only in where the object's store
 * comes from: the process-wide instance, or a pointer the caller hands in.
 */
#include "app/store/LuaSqlite.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/store/CommonDictionary.h"
#include "app/store/OrvaneEnterpriseStore.h"
#include "app/store/OrvaneSqlite.h"
#include "app/store/OrvaneUserStore.h"
#include "app/store/SavedLogins.h"
#include "app/store/ScriptStore.h"
#include "app/store/fixed_text.h"
#include "app/store/lua_sqlite_support.h"
#include "app/store/lua_stored_record.h"
#include "app/store/map_values.h"
#include "app/store/profile_columns.h"
#include "talk_base/base/logging.h"
#include "uiengine/lua_values.h"

namespace {

using namespace lua_sqlite;  // NOLINT: the method table names them all
using namespace uiengine;

// The lengths of the zeroed buffers the names land in, less their terminator.
constexpr std::size_t kLongNameBytes = 49;
constexpr std::size_t kShortNameBytes = 19;

// The parameter is ignored; the getter returns the address of the process's single store instance.
void* GetProcessStore(void*) { return &OrvaneSqlite::instance(); }
// Returns the pointer given at registration, which is the store passed to RegisterSqliteObjFor.
void* GetGivenStore(void* store) { return store; }

// Rows of a whole result: nil with no row, else one table per row from column name to
// value text (NULL values absent).
void PushResultRows(lua_State* L, CppSQLite3Table& table, bool filled) {
  // A failed fill counts as zero rows, so nil is pushed without calling numRows, which raises on a
  // table with no results.
  const int rows = filled ? table.numRows() : 0;
  if (rows <= 0) {
    lua_pushnil(L);
    return;
  }
  // The outer table is an array of rows, with its array part sized to the row count.
  lua_createtable(L, rows, 0);
  for (int i = 0; i < rows; ++i) {
    table.setRow(i);
    lua_createtable(L, 0, table.numFields());
    for (int c = 0; c < table.numFields(); ++c) {
      // NULL values are skipped, so that column reads as nil in the row's table.
      if (const char* value = table.fieldValue(c)) SetText(L, table.fieldName(c), value);
    }
    // The row table on top goes into the outer table at -2 under position i+1, so rows are
    // numbered 1..rows.
    lua_rawseti(L, -2, i + 1);
  }
}

int GetUsersLoginInfo(lua_State* L) {
  OrvaneSqlite* store = AnyStore(L);
  std::vector<LoginInfoRecord> logins;
  LOG(LS_INFO) << "begin initlogininfo";
  SavedLogins(*store).GetUsersLoginInfo(logins);
  LOG(LS_INFO) << "end initlogininfo";
  // Each login becomes an array of six: the id twice, the password, the save flag, the auto-login
  // flag, then the status.
  lua_createtable(L, static_cast<int>(logins.size()), 0);
  int n = 0;
  for (const LoginInfoRecord& login : logins) {
    lua_createtable(L, 6, 0);
    // The signed id passes as unsigned with the same 64 bits.
    PushUnsignedId(L, static_cast<std::uint64_t>(login.user_id));
    lua_rawseti(L, -2, 1);
    PushUnsignedId(L, static_cast<std::uint64_t>(login.user_id));
    lua_rawseti(L, -2, 2);
    PushText(L, FixedText(login.password));  // empty unless the user chose to save it
    lua_rawseti(L, -2, 3);
    lua_pushnumber(L, login.isSavePassword);
    lua_rawseti(L, -2, 4);
    lua_pushnumber(L, login.isAutoLogin);
    lua_rawseti(L, -2, 5);
    lua_pushnumber(L, login.status);
    lua_rawseti(L, -2, 6);
    // The finished login table is popped into the outer table at the next position.
    lua_rawseti(L, -2, ++n);
  }
  return 1;
}

int DelUserLoginInfo(lua_State* L) {
  OrvaneSqlite* store = AnyStore(L);
  const std::int64_t user_id = IdFromScript(L, 2);
  SavedLogins(*store).DelUserLoginInfo(user_id);
  return 0;
}

// Saving a login belongs to the login manager; the scripts' call does nothing.
int InsertUserLoginInfo(lua_State*) { return 1; }

int UpDataUserLoginInfo(lua_State* L) {
  OrvaneSqlite* store = AnyStore(L);
  const std::int32_t auto_login = IntFromScript(L, 2);
  // The login updated is the store's current user, stamped with the current time in seconds from
  // std::time; only the auto-login flag comes from the script.
  SavedLogins(*store).UpDataUserLoginInfo(static_cast<std::int64_t>(store->CurrentUserId()),
                                          static_cast<std::int64_t>(std::time(nullptr)), auto_login);
  return 0;
}

int GetUserTeam(lua_State* L) {
  OrvaneSqlite* store = AnyStore(L);
  TeamMap teams;
  OrvaneUserStore(*store).GetUserTeam(teams);
  // Each team becomes one table with the keys id, packet and islock.
  PushRecords(L, ValuesOf(teams), [&](const TeamRecord& team) {
    SetInteger(L, "id", static_cast<std::int32_t>(team.team_id));
    SetText(L, "packet", std::string_view(team.team_name));
    SetInteger(L, "islock", static_cast<std::int32_t>(team.changeable));
  });
  return 1;
}

int GetUserFriendInfo(lua_State* L) {
  OrvaneSqlite* store = AnyStore(L);
  std::vector<FriendRecord> friends;
  OrvaneUserStore(*store).GetUserFriendInfo(friends);
  // Each friend becomes one table with the keys friendId, teamId and noteName.
  PushRecords(L, friends, [&](const FriendRecord& f) {
    SetInteger(L, "friendId", static_cast<std::int64_t>(f.friend_id));
    SetInteger(L, "teamId", static_cast<std::int32_t>(f.team_id));
    SetText(L, "noteName", std::string_view(f.note_name));
  });
  return 1;
}

int SelectUserBasicInfo(lua_State* L) {
  OrvaneUserStore users(*AnyStore(L));
  const std::optional<UserInfoRecord> stored =
      StoredRecordArg(L, &UserInfoRecord::user_id,
                      [&](std::int64_t id, UserInfoRecord& record) { return users.SelectUserBasicInfo(id, record); });
  // With no stored record, nothing is pushed and the script gets no value.
  if (!stored) return 0;
  const UserInfoRecord& profile = *stored;
  const std::string avatar_url = ProfileText(profile, "avatar_url");
  // The answer has 18 fixed positions: 1 is the id, 2 to 16 are the named fields in the order
  // below, 17 is the avatar address or number, and 18 is the phone.
  lua_createtable(L, 18, 0);
  int n = 0;
  // Both helpers append at the next position n, so the order of the calls below fixes each field's
  // slot.
  const auto number = [&](const char* name) {
    lua_pushnumber(L, static_cast<lua_Number>(ProfileNumber(profile, name)));
    lua_rawseti(L, -2, ++n);
  };
  const auto text = [&](const char* name) {
    PushText(L, ProfileText(profile, name));
    lua_rawseti(L, -2, ++n);
  };
  PushUnsignedId(L, profile.user_id());
  lua_rawseti(L, -2, ++n);
  text("nick_name");
  number("sex");
  text("selfdom_signature");
  number("industry");
  number("birthday_year");
  number("education_background");
  text("hobby");
  number("hometown");
  number("avatar");
  text("blog");
  text("mail");
  text("enterprise");
  number("birthday_year");
  number("birthday_mon");
  number("birthday_day");
  // For example, a 4-byte avatar_url leaves slot 17 to the avatar number, while a 5-byte one takes
  // it.
  if (avatar_url.size() > 4) {  // shorter texts are no address: the number stands
    PushText(L, avatar_url);
    lua_rawseti(L, -2, ++n);
  } else {
    number("avatar");
  }
  text("phone");
  return 1;
}

int Query(lua_State* L) {
  OrvaneSqlite* store = AnyStore(L);
  const std::string path = TextArg(L, 2);
  const std::string sql = TextArg(L, 3);
  CppSQLite3Table table;
  // Only a result of 1 counts as filled; anything else makes the method push nil.
  const bool filled = ScriptStore(*store).query(path.c_str(), table, sql.c_str()) == 1;
  PushResultRows(L, table, filled);
  return 1;
}

int Exec(lua_State* L) {
  OrvaneSqlite* store = AnyStore(L);
  const std::string unused = TextArg(L, 2);
  const std::string sql = TextArg(L, 3);
  const int result = ScriptStore(*store).exec(unused.c_str(), sql.c_str());
  // The store's result code is pushed as a number.
  lua_pushnumber(L, result);
  return 1;
}

// Arguments 2 to 6 are, in order, the conversation id, sender id, sender name, date and message
// text.
ChatLine ChatLineArgs(lua_State* L) {
  ChatLine line;
  line.obj_id = IdFromScript(L, 2);
  line.user_id = IdFromScript(L, 3);
  line.user_name = TextArg(L, 4);
  line.msgdate = IdFromScript(L, 5);
  line.message = TextArg(L, 6);
  return line;
}

// The ScriptStore member is a template argument, so the three chat kinds share this one body and
// the method table picks the member.
template <int (ScriptStore::*Insert)(const ChatLine&)>
int InsertChatLine(lua_State* L) {
  OrvaneSqlite* store = BoundStore(L);
  if (store == nullptr) return 1;
  const ChatLine line = ChatLineArgs(L);
  (ScriptStore(*store).*Insert)(line);
  return 1;  // the scripts receive their own last argument
}

int ModifyEnterpriseMsgFilter(lua_State* L) {
  OrvaneSqlite* store = BoundStore(L);
  if (store == nullptr) return 1;
  const std::int64_t dept_id = IdFromScript(L, 2);
  const std::int32_t mode = IntFromScript(L, 3);
  OrvaneEnterpriseStore(*store).ModifyEnterpriseMsgFilter(dept_id, mode);
  return 1;
}

int InsertRecentContacts(lua_State* L) {
  OrvaneSqlite* store = BoundStore(L);
  if (store == nullptr) return 0;
  const std::int64_t contact_id = IdFromScript(L, 2);
  const std::int32_t flag = IntFromScript(L, 3);
  const std::int64_t last_time = IdFromScript(L, 4);
  ScriptStore(*store).InsertRecentContacts(flag, contact_id, last_time);
  return 0;
}

int DelRecentContacts(lua_State* L) {
  OrvaneSqlite* store = BoundStore(L);
  if (store == nullptr) return 0;
  const std::int64_t contact_id = IdFromScript(L, 2);
  const std::int32_t flag = IntFromScript(L, 3);
  ScriptStore(*store).DelRecentContacts(flag, contact_id);
  return 0;
}

// The dictionary member and the byte limit are template arguments, so each name lookup in the
// method table is one instance with its own limit.
template <int (CommonDictionary::*LookUp)(std::int32_t, std::string&, std::size_t), std::size_t kMaxBytes>
int NameById(lua_State* L) {
  OrvaneSqlite* store = BoundStore(L);
  if (store == nullptr) return 0;
  const std::int32_t code = IntFromScript(L, 2);
  std::string name;  // a code the dictionary lacks gives an empty text
  (CommonDictionary(*store).*LookUp)(code, name, kMaxBytes);
  PushText(L, name);
  return 1;
}

int GetIndustryList(lua_State* L) {
  OrvaneSqlite* store = AnyStore(L);
  CppSQLite3Table table;
  // Only a result of 1 from the dictionary fills the answer; otherwise nil is pushed.
  const bool filled = CommonDictionary(*store).GetIndustryList(table) == 1;
  PushResultRows(L, table, filled);
  return 1;
}

int GetPositionFidByID(lua_State* L) {
  OrvaneSqlite* store = BoundStore(L);
  if (store == nullptr) return 0;
  const std::int32_t code = IntFromScript(L, 2);
  std::int32_t parent = -1;  // stays for a place the dictionary lacks
  CommonDictionary(*store).GetPositionFidByID(code, parent);
  lua_pushnumber(L, parent);
  return 1;
}

// Maps the names the scripts call to C functions and is closed by an all-null entry; the group,
// company and broadcast functions come from namespace lua_sqlite through the using directive.
const LRT_MethodEntry kSqliteMethods[] = {
    {"GetUsersLoginInfo", GetUsersLoginInfo, nullptr},
    {"DelUserLoginInfo", DelUserLoginInfo, nullptr},
    {"InsertUserLoginInfo", InsertUserLoginInfo, nullptr},
    {"UpDataUserLoginInfo", UpDataUserLoginInfo, nullptr},
    {"GetUserTeam", GetUserTeam, nullptr},
    {"GetUserFriendInfo", GetUserFriendInfo, nullptr},
    {"GetUserBasicInfo", GetUserFriendInfo, nullptr},
    {"SelectUserBasicInfo", SelectUserBasicInfo, nullptr},
    {"GetGroupBasicInfo", GetGroupBasicInfo, nullptr},
    {"GetGroupMemberList", GetGroupMemberList, nullptr},
    {"SelectGroupBasicInfo", SelectGroupBasicInfo, nullptr},
    {"GetEnterpriseInfo", GetEnterpriseInfo, nullptr},
    {"GetEnterpriseDeptInfo", GetEnterpriseDeptInfo, nullptr},
    {"GetEnterpriseMembersInfo", GetEnterpriseMembersInfo, nullptr},
    {"query", Query, nullptr},
    {"exec", Exec, nullptr},
    {"InsertChatRecord", InsertChatLine<&ScriptStore::InsertChatRecord>, nullptr},
    {"InsertGroupChatRecord", InsertChatLine<&ScriptStore::InsertGroupChatRecord>, nullptr},
    {"InsertEntpChatRecord", InsertChatLine<&ScriptStore::InsertEntpChatRecord>, nullptr},
    {"ModifyEnterpriseMsgFilter", ModifyEnterpriseMsgFilter, nullptr},
    {"InsertRecentContacts", InsertRecentContacts, nullptr},
    {"DelRecentContacts", DelRecentContacts, nullptr},
    {"GetIndustryNameByID", NameById<&CommonDictionary::GetIndustryNameByID, kLongNameBytes>, nullptr},
    {"GetIndustryList", GetIndustryList, nullptr},
    {"GetEducateByID", NameById<&CommonDictionary::GetEducateByID, kShortNameBytes>, nullptr},
    {"GetHobbyByID", NameById<&CommonDictionary::GetHobbyByID, kShortNameBytes>, nullptr},
    {"GetPositionFidByID", GetPositionFidByID, nullptr},
    {"GetPositionByID", NameById<&CommonDictionary::GetPositionByID, kLongNameBytes>, nullptr},
    {"GetEnterpriseBroadCast", GetEnterpriseBroadCast, nullptr},
    {"InsertEnterpriseBroadCast", InsertEnterpriseBroadCast, nullptr},
    {"GetSendEnterprsieBroadCast", GetSendEnterprsieBroadCast, nullptr},
    {"DeleteEnterpriseBroadCast", DeleteEnterpriseBroadCast, nullptr},
    {"DelEnterpriseAllBroadCast", DelEnterpriseAllBroadCast, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterSqliteObj(LRT_Env* env) {
  // With a null env, no object is registered.
  if (env == nullptr) return;
  // The store getter is GetProcessStore with no data pointer.
  LRT_RegisterGlobalObj(env, {GetProcessStore, nullptr, kSqliteObjName, kSqliteClassName, kSqliteMethods, nullptr});
}

void RegisterSqliteObjFor(LRT_Env* env, OrvaneSqlite* store) {
  if (env == nullptr) return;
  // The store travels as the getter's data and comes back through GetGivenStore.
  LRT_RegisterGlobalObj(env, {GetGivenStore, store, kSqliteObjName, kSqliteClassName, kSqliteMethods, nullptr});
}
