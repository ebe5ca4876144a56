/*
 * Builds the login hook: after each completed login it points the record library at the store's
 * data root and the user, and at log-out it closes the library.
 */
#include "file/file_login_hook.h"

#include "app/store/OrvaneSqlite.h"
#include "file/tarnbookDB.h"
#include "talk_base/base/logging.h"

LoginCompletionHook FileRecordLoginHook(OrvaneSqlite* store) {
  LoginCompletionHook hook;
  hook.name = "file records";
  hook.once_per_login = [store](std::uint64_t user_id) {
    const std::string root = (store != nullptr ? *store : OrvaneSqlite::instance()).GetDataRoot();
    if (tarnbookDB::Library().SetUser(root, user_id) == 0) LOG(LS_ERROR) << "file: record library not opened";
  };
  hook.log_out = [] { tarnbookDB::Library().Close(); };
  return hook;
}
