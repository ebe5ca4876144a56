CREATE TABLE IF NOT EXISTS [ov_login_version] (
	[user_id] INT64,
	[personalVersion] INTEGER,
	[friendVersion] INTEGER,
	[teamVersion] INTEGER,
	CONSTRAINT [sqlite_autoindex_ov_login_version_1] PRIMARY KEY ([user_id])
);

CREATE TABLE IF NOT EXISTS [ov_my_basic_information] (
	[user_id] INT64 NOT NULL,
	[nick_name] VARCHAR(45),
	[sex] INTEGER,
	[position] INTEGER,
	[birthday_year] INTEGER,
	[birthday_mon] INTEGER,
	[birthday_day] INTEGER,
	[age] INTEGER,
	[selfdom_signature] VARCHAR(300),
	[enterprise] VARCHAR(60),
	[industry] INTEGER,
	[mail] VARCHAR(50),
	[personal_statement] VARCHAR(300),
	[avatar] INTEGER,
	[avatar_url] VARCHAR(260),
	[hobby] VARCHAR(20),
	[profession] VARCHAR(45),
	[education_school] VARCHAR(90),
	[education_background] INTEGER,
	[major] VARCHAR(45),
	[blood_type] INTEGER,
	[constellation] INTEGER,
	[phone] VARCHAR(30),
	[tel] VARCHAR(30),
	[micro_blog] VARCHAR(150),
	[blog] VARCHAR(150),
	[residence] INTEGER,
	[hometown] INTEGER,
	[authencations] VARCHAR(20),
	CONSTRAINT [sqlite_autoindex_ov_my_basic_information_1] PRIMARY KEY ([user_id])
);

CREATE TABLE IF NOT EXISTS [ov_user_basic_information] (
	[user_id] INT64 NOT NULL,
	[nick_name] VARCHAR(45),
	[sex] INTEGER,
	[position] INTEGER,
	[birthday_year] INTEGER,
	[birthday_mon] INTEGER,
	[birthday_day] INTEGER,
	[selfdom_signature] VARCHAR(300),
	[enterprise] VARCHAR(60),
	[industry] INTEGER,
	[mail] VARCHAR(50),
	[avatar] INTEGER,
	[avatar_url] VARCHAR(260),
	[hobby] VARCHAR(20),
	[profession] VARCHAR(45),
	[education_school] VARCHAR(90),
	[education_background] INTEGER,
	[major] VARCHAR(45),
	[blood_type] INTEGER,
	[constellation] INTEGER,
	[phone] VARCHAR(30),
	[tel] VARCHAR(30),
	[micro_blog] VARCHAR(150),
	[blog] VARCHAR(150),
	[residence] INTEGER,
	[hometown] INTEGER,
	[authencations] VARCHAR(20),
	CONSTRAINT [sqlite_autoindex_ov_user_basic_information_1] PRIMARY KEY ([user_id])
);

CREATE TABLE IF NOT EXISTS [ov_user_friend_team] (
	[team_id] INTEGER,
	[changeable] INTEGER,
	[team_name] VARCHAR(45),
	CONSTRAINT [sqlite_autoindex_ov_user_friend_team_1] PRIMARY KEY ([team_id])
);

CREATE TABLE IF NOT EXISTS [ov_user_friend_info] (
	[friend_id] INT64 NOT NULL,
	[note_name] CHAR(45),
	[team_id] INTEGER,
	[shield_flag] INTEGER,
	CONSTRAINT [sqlite_autoindex_ov_user_friend_info_1] PRIMARY KEY ([friend_id])
);

CREATE TABLE IF NOT EXISTS [ov_group_version] (
	[group_id] INT64,
	[group_note_name] VARCHAR(45),
	[isRecvMsg] INTEGER,
	[groupInfoVersion] INTEGER,
	[groupMemberVersion] INTEGER,
	CONSTRAINT [sqlite_autoindex_ov_group_version_1] PRIMARY KEY ([group_id])
);

CREATE TABLE IF NOT EXISTS [ov_group_basic_information] (
	[group_id] INT64,
	[members_size] INTEGER,
	[group_name] VARCHAR(45),
	[group_industry] INTEGER,
	[group_avatar] INTEGER,
	[group_avatar_url] VARCHAR(260),
	[create_time] INT64,
	[create_user_id] INT64,
	[group_introduction] VARCHAR(300),
	[group_announcement] VARCHAR(300),
	[group_manager_1] INT64,
	[group_manager_2] INT64,
	[group_manager_3] INT64,
	[group_manager_4] INT64,
	CONSTRAINT [sqlite_autoindex_ov_group_basic_information_1] PRIMARY KEY ([group_id])
);

CREATE TABLE IF NOT EXISTS [ov_user_group_basic_information] (
	[group_id] INT64,
	[members_size] INTEGER,
	[group_name] VARCHAR(45),
	[group_industry] INTEGER,
	[group_avatar] INTEGER,
	[group_avatar_url] VARCHAR(260),
	[create_time] INT64,
	[create_user_id] INT64,
	[group_introduction] VARCHAR(300),
	[group_announcement] VARCHAR(300),
	[group_manager_1] INT64,
	[group_manager_2] INT64,
	[group_manager_3] INT64,
	[group_manager_4] INT64,
	CONSTRAINT [sqlite_autoindex_ov_user_group_basic_information_1] PRIMARY KEY ([group_id])
);

CREATE TABLE IF NOT EXISTS [ov_group_friend_list] (
	[group_id] INT64,
	[member_id] INT64,
	[note_name] VARCHAR(45),
	CONSTRAINT [sqlite_autoindex_ov_group_friend_list_1] PRIMARY KEY ([group_id], [member_id])
);

CREATE TABLE IF NOT EXISTS [ov_enterprise_version] (
	[company_id] INT64,
	[enterpriseVersion] INTEGER,
	[departmentversion] INTEGER,
	[enterprisememberVersion] INTEGER,
	CONSTRAINT [sqlite_autoindex_ov_enterprise_version_1] PRIMARY KEY ([company_id])
);

CREATE TABLE IF NOT EXISTS [ov_enterprise_info] (
	[company_id] INT64,
	[create_user_id] INT64,
	[create_time] INT64,
	[company_name] VARCHAR(60),
	[company_tel] VARCHAR(30),
	[company_fax] VARCHAR(30),
	[company_address] VARCHAR(150),
	[company_description] VARCHAR(300),
	[company_industry] INTEGER,
	[company_url] VARCHAR(150),
	[company_logo] VARCHAR(260),
	[app_flag] VARCHAR(20),
	[hall_dept_id] INT64,
	[top_dept_id] INT64,
	[modify_info] VARCHAR(64),
	[manager_1] INT64,
	[manager_2] INT64,
	[manager_3] INT64,
	[manager_4] INT64,
	CONSTRAINT [sqlite_autoindex_ov_enterprise_info_1] PRIMARY KEY ([company_id])
);

CREATE TABLE IF NOT EXISTS [ov_enterprise_list_info] (
	[company_id] INT64,
	[create_user_id] INT64,
	[create_time] INT64,
	[company_name] VARCHAR(60),
	[company_tel] VARCHAR(30),
	[company_fax] VARCHAR(30),
	[company_address] VARCHAR(150),
	[company_description] VARCHAR(300),
	[company_industry] INTEGER,
	[company_url] VARCHAR(150),
	[company_logo] VARCHAR(260),
	[app_flag] VARCHAR(20),
	[hall_dept_id] INT64,
	[top_dept_id] INT64,
	[modify_info] VARCHAR(64),
	[manager_1] INT64,
	[manager_2] INT64,
	[manager_3] INT64,
	[manager_4] INT64,
	CONSTRAINT [sqlite_autoindex_ov_enterprise_list_info_1] PRIMARY KEY ([company_id])
);

CREATE TABLE IF NOT EXISTS [ov_enterprise_dept_info] (
	[company_id] INT64 NOT NULL,
	[dept_id] INT64 NOT NULL,
	[create_time] INT64,
	[create_user_id] INT64,
	[parent_dept_id] INT64,
	[dept_name] VARCHAR(45),
	[dept_tel] VARCHAR(30),
	[announcement] VARCHAR(300),
	[sequency] INTEGER,
	[level] INTEGER,
	[dept_manager_1] INT64,
	[dept_manager_2] INT64,
	CONSTRAINT [sqlite_autoindex_ov_enterprise_dept_info_1] PRIMARY KEY ([company_id], [dept_id])
);

CREATE TABLE IF NOT EXISTS [ov_enterprise_members_info] (
	[company_id] int64,
	[dept_id] INT64,
	[user_id] INT64,
	[join_time] INT64,
	[user_post] CHAR(45),
	[user_mail] CHAR(40),
	[note_name] VARCHAR(45),
	[user_mobile] VARCHAR(30),
	CONSTRAINT [sqlite_autoindex_ov_enterprise_members_info_1] PRIMARY KEY ([company_id], [user_id])
);

CREATE TABLE IF NOT EXISTS [ov_recv_msg_dept] (
	[dept_id] INT64,
	CONSTRAINT [sqlite_autoindex_ov_recv_msg_dept_1] PRIMARY KEY ([dept_id])
);

CREATE TABLE IF NOT EXISTS [ov_enterprsie_broadcast_notice] (
	[id] INTEGER PRIMARY KEY AUTOINCREMENT,
	[company_id] INT64,
	[sender_id] INT64,
	[recv_num] INTEGER,
	[recv_id_list] BLOB(1024),
	[send_time] INT64,
	[notice_msg] BLOB(512),
	[flag] INTEGER
);

CREATE TABLE IF NOT EXISTS [ov_discuss_version] (
	[discuss_id] INT64,
	[discussInfoVersion] INTEGER,
	[discussMemberVersion] INTEGER,
	CONSTRAINT [sqlite_autoindex_ov_discuss_version_1] PRIMARY KEY ([discuss_id])
);

CREATE TABLE IF NOT EXISTS [ov_discuss_basic_information] (
	[discuss_id] INT64,
	[members_size] INTEGER,
	[discuss_topic] VARCHAR(45),
	[create_time] INT64,
	[create_user_id] INT64,
	CONSTRAINT [sqlite_autoindex_ov_discuss_basic_information_1] PRIMARY KEY ([discuss_id])
);

CREATE TABLE IF NOT EXISTS [ov_user_discuss_basic_information] (
	[discuss_id] INT64,
	[members_size] INTEGER,
	[discuss_topic] VARCHAR(45),
	[create_time] INT64,
	[create_user_id] INT64,
	CONSTRAINT [sqlite_autoindex_ov_user_discuss_basic_information_1] PRIMARY KEY ([discuss_id])
);

CREATE TABLE IF NOT EXISTS [ov_discuss_friend_list] (
	[discuss_id] INT64,
	[member_id] INT64,
	CONSTRAINT [sqlite_autoindex_ov_discuss_friend_list_1] PRIMARY KEY ([discuss_id], [member_id])
);

CREATE TABLE IF NOT EXISTS [ov_recent_contacts] (
	[obj_id] INT64,
	[flag] INTEGER,
	[lastLoginTime] INT64,
	CONSTRAINT [sqlite_autoindex_ov_recent_contacts_1] PRIMARY KEY ([obj_id])
);

CREATE TABLE IF NOT EXISTS [ov_chat_personal] (
	[obj_id] INT64,
	[user_id] INT64,
	[user_name] VARCHAR(45),
	[msgdate] INT64,
	[message] TEXT
);

CREATE TABLE IF NOT EXISTS [ov_chat_group] (
	[obj_id] INT64,
	[user_id] INT64,
	[user_name] VARCHAR(45),
	[msgdate] INT64,
	[message] TEXT
);

CREATE TABLE IF NOT EXISTS [ov_chat_enterprise] (
	[obj_id] INT64,
	[user_id] INT64,
	[user_name] VARCHAR(45),
	[msgdate] INT64,
	[message] TEXT
);
