// The server connections and services of one login, owned by that login's session;
// other threads borrow them through the main object's lend (MainDll::WithLinks).
#pragma once

#include <memory>

class DiscussService;
class EnterpriseService;
class GroupService;
class OvServer;
class UserService;

struct LoginLinks {
  LoginLinks();
  // Every connection's handlers are cleared (and waited for) first, then the services
  // go, the user service last (the others ask it about users from their threads), then
  // the connections.
  ~LoginLinks();
  LoginLinks(const LoginLinks&) = delete;
  LoginLinks& operator=(const LoginLinks&) = delete;

  std::unique_ptr<OvServer> main_server;        // server 1
  std::unique_ptr<OvServer> group_server;       // server 3
  std::unique_ptr<OvServer> enterprise_server;  // server 4
  std::unique_ptr<OvServer> discuss_server;     // server 5
  std::unique_ptr<UserService> user_service;
  std::unique_ptr<GroupService> group_service;
  std::unique_ptr<EnterpriseService> enterprise_service;
  std::unique_ptr<DiscussService> discuss_service;
};
