// The bulk moves between the services and the user database: the lists a login brought
// are saved after it and loaded at the next one, before the servers answer.
#pragma once

#include "app/store/CachedListHolders.h"

class OrvaneSqlite;

// Save writes every list even when one fails and gives 1; the loads give the result of
// their last read. A null service in the holders is skipped.
int SaveCachedLists(OrvaneSqlite& store, const CachedListHolders& holders);
int LoadVersions(OrvaneSqlite& store, const CachedListHolders& holders);
int LoadCachedLists(OrvaneSqlite& store, const CachedListHolders& holders);
