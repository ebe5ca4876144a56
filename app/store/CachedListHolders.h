// The services whose lists the store saves after a login and loads at the next one.
#pragma once

#include "app/store/StoreVersions.h"

class DiscussService;
class EnterpriseService;
class GroupService;
class UserService;

// Borrowed: the client thread keeps the services alive across every bulk call. A null
// service is skipped.
struct CachedListHolders {
  UserService* user = nullptr;
  GroupService* group = nullptr;
  EnterpriseService* enterprise = nullptr;
  DiscussService* discuss = nullptr;
  // The three versions the login answer carried; the main object keeps them.
  UserLoginVersion login_versions{};
};
