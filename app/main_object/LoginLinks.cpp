// Teardown of one login's connections and services, in the order of the members.
#include "app/main_object/LoginLinks.h"

#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/OvServer.h"
#include "app/services/UserService.h"

LoginLinks::LoginLinks() = default;
LoginLinks::~LoginLinks() {
  // A handler reaches past its own service: the user service's login answer fills the
  // group, enterprise and discussion services on the main connection's receive thread.
  // So no handler of any connection may run, or be running, once the first service goes.
  for (OvServer* server : {main_server.get(), group_server.get(), enterprise_server.get(), discuss_server.get()}) {
    if (server != nullptr) server->ClearCallbacks();
  }
  discuss_service.reset();
  enterprise_service.reset();
  group_service.reset();
  user_service.reset();
}
