// The notice store of one user: personal, group and enterprise system notices (JSON texts)
// in <data root>/Users/<uid>/Chat/noticerecord.db, with unread lists, the newest unread
// notice, unread counts, and insert (repeats of a stored unread notice are not stored
// again), update and delete. Every change is told to the change sink with its kind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr int kUserNoticeKind = 4;
inline constexpr int kGroupNoticeKind = 5;
inline constexpr int kEnterpriseNoticeKind = 6;

struct NoticeRow {
  std::int64_t id = 0;
  std::int64_t struct_id = 0;
  std::int64_t owner_id = 0;  // the user, group or enterprise the notice concerns
  std::int64_t is_read = 0;
  std::int64_t msg_time = 0;
  std::string json;  // "" when the column is NULL
};

struct NoticeInsert {
  int kind = 0;
  std::int32_t struct_id = 0;
  std::uint64_t owner_id = 0;
  int is_read = 0;
  std::int64_t msg_time = 0;
  std::string json;
};

// Any thread: every operation opens a connection of its own and closes it before it
// returns, so the UI thread's scripts and the client thread's check may run at once.
class OvNotice {
 public:
  using ChangeSink = std::function<void(int kind)>;

  // data_root ends with '/' or not; user 0 (nobody logged in) has no store, and every
  // operation fails as on a database error.
  OvNotice(std::string data_root, std::uint64_t user_id, ChangeSink changed = {});

  // Kinds 4, 5 and 6; every operation refuses any other before it builds a statement.
  static bool IsKnownKind(int kind);
  const std::string& path() const { return path_; }

  // Makes the user's Chat folder and the three tables when the database has no table
  // at all; 1, or 0 on failure.
  int IsValid();
  // Unread notices, newest first, at most limit (below zero: all); nothing on failure.
  std::optional<std::vector<NoticeRow>> GetNotice(int kind, int limit);
  // The newest unread notice; all zero and "" when there is none; nothing on failure.
  std::optional<NoticeRow> GetLastNotice(int kind);
  // -1 on failure.
  int GetUnReadCount(int kind);
  // 1 and the id when an unread notice with the same struct id, owner and keys of the
  // JSON text is stored, else 0.
  int NoticeExists(int kind, std::int32_t struct_id, std::uint64_t owner_id, const std::string& json,
                   std::int64_t* id);
  // 1 and the new id (or a stored repeat's), or 0; the sink hears of success only.
  int InsertNotice(const NoticeInsert& notice, std::int64_t* id);
  // A missing json stores NULL.
  int UpdateNotice(int kind, std::int64_t id, int is_read, const std::optional<std::string>& json);
  int DeleteNotice(int kind, std::int64_t id);

 private:
  void Changed(int kind) const;

  std::string data_root_;  // with a trailing '/'
  std::uint64_t user_id_;
  std::string path_;  // empty for user 0
  ChangeSink changed_;
};
