CREATE TABLE IF NOT EXISTS [ov_chat_personal] (
	[id] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
	[from_id] INT64 NOT NULL,
	[to_id] INT64 NOT NULL,
	[message_type] INTEGER NOT NULL,
	[message] BLOB(512) NOT NULL,
	[msgdate] INT64 NOT NULL,
	[send_flag] BOOL NOT NULL,
	[read_flag] BOOL NOT NULL
);

CREATE TABLE IF NOT EXISTS [ov_chat_enterprise] (
	[id] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
	[company_id] INT64 NOT NULL,
	[dept_id] INT64 NOT NULL,
	[member_id] INT64 NOT NULL,
	[message_type] INTEGER NOT NULL,
	[message] BLOB(512) NOT NULL,
	[msgdate] INT64 NOT NULL,
	[send_flag] BOOL NOT NULL,
	[read_flag] BOOL NOT NULL
);

CREATE TABLE IF NOT EXISTS [ov_chat_group] (
	[id] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
	[group_id] INT64 NOT NULL,
	[member_id] INT64 NOT NULL,
	[message_type] INTEGER NOT NULL,
	[message] BLOB(512) NOT NULL,
	[msgdate] INT64 NOT NULL,
	[send_flag] BOOL NOT NULL,
	[read_flag] BOOL NOT NULL
);

CREATE TABLE IF NOT EXISTS [ov_chat_discuss] (
	[id] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
	[discuss_id] INT64 NOT NULL,
	[member_id] INT64 NOT NULL,
	[message_type] INTEGER NOT NULL,
	[message] BLOB(512) NOT NULL,
	[msgdate] INT64 NOT NULL,
	[send_flag] BOOL NOT NULL,
	[read_flag] BOOL NOT NULL
);

CREATE TABLE IF NOT EXISTS [ov_recent_contacts] (
	[id] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
	[type] INTEGER NOT NULL,
	[peerid] INT64 NOT NULL
);

CREATE TABLE IF NOT EXISTS [ov_customer_service] (
	[customer_uid] INT64,
	[last_time] INT64 NOT NULL,
	CONSTRAINT [] PRIMARY KEY ([customer_uid]) ON CONFLICT IGNORE
);
