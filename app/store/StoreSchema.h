// The statements that make the store's files, gathered in one place. The user
// database's script is a compiled-in resource (resources/database/107.sql).
#pragma once

#include <string_view>

inline constexpr std::string_view kUserSchemaType = "database";
inline constexpr std::string_view kUserSchemaId = "107";

inline constexpr const char* kCreateLoginInfoTable =
    "create table ov_login_info(user_id INT64 NOT NULL, personal_id BLOB(40), password BLOB(40) NOT NULL,"
    "user_head BLOB(40),isSavePassword INTEGER NOT NULL,isAutoLogin INTEGER NOT NULL,"
    "lastLoginTime INT64 NOT NULL,status INTEGER NOT NULL);";
// Every save deletes the account's old row first: without the index each delete reads the
// whole table. Older files gain it at the next start and stay readable by older clients.
inline constexpr const char* kCreateLoginInfoIndex =
    "create index if not exists ov_login_info_user_id on ov_login_info(user_id);";
inline constexpr const char* kDeleteSavedLogin = "delete from ov_login_info where user_id=?1;";

inline constexpr const char* kCreateImageTable = "create table tb_image(guid char(36) primary key, path varchar(260));";

// The broadcast table as databases of older clients may lack it.
inline constexpr const char* kCreateBroadcastTable =
    "create table ov_enterprsie_broadcast_notice(id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INT64, "
    "sender_id INT64,recv_num int,recv_id_list varchar(512), send_time INT64, notice_msg varchar(512), flag int);";
