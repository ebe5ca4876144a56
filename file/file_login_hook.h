// What file transfer does at each login: the record library opens the user's records
// when a login completes and lets go of them at the log-out.
#pragma once

#include "app/main_object/ClientOptions.h"

class OrvaneSqlite;

// store: the client's store (null: the process's), whose data root the records share.
LoginCompletionHook FileRecordLoginHook(OrvaneSqlite* store);
