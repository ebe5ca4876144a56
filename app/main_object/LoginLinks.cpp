// Teardown of one login's connections and services, in the order of the members.
#include "app/main_object/LoginLinks.h"

#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/OvServer.h"
#include "app/services/UserService.h"

LoginLinks::LoginLinks() = default;
LoginLinks::~LoginLinks() = default;
