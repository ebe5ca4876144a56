// The client thread object's connections and services. The login state machine that
// drives them is not here yet: LoginAction and UserStop only record what they were given.
#include "app/main_object/MainDllPrivate.h"

#include <memory>

#include "app/services/DiscussService.h"
#include "app/services/EnterpriseService.h"
#include "app/services/GroupService.h"
#include "app/services/OvServer.h"
#include "app/services/UserService.h"
#include "app/shell/BuildConfig.h"
#include "platform/ipv4.h"
#include "talk_base/logging.h"

namespace {

// Entry numbers into the server directory; each connection is built from the address and port
// stored under its entry, and the entry number is also handed to the connection.
constexpr int kMainServerEntry = 1;
constexpr int kGroupServerEntry = 3;
constexpr int kEnterpriseServerEntry = 4;
constexpr int kDiscussServerEntry = 5;

// The entry's host is resolved to an IPv4 address here, on the calling thread, and the connection
// is built from that address, the entry's port and the entry number.
std::unique_ptr<OvServer> MakeServer(const BuildConfig& config, int entry) {
  const std::uint32_t address = platform::ResolveHostIPv4(config.Address(entry).c_str());
  return std::make_unique<OvServer>(address, config.Port(entry), entry);
}

}  // namespace

// The order matters: all four connections exist before any service, because each service is handed
// raw pointers to them. The group, enterprise and discuss services get the main connection as well
// as their own. The links are lent to the owner last, so the owner only ever sees a complete set.
MainDll::Private::Private(MainDll* owner) : owner_(owner) {
  links_.main_server = MakeServer(owner_->server_directory(), kMainServerEntry);
  links_.group_server = MakeServer(owner_->server_directory(), kGroupServerEntry);
  links_.enterprise_server = MakeServer(owner_->server_directory(), kEnterpriseServerEntry);
  links_.discuss_server = MakeServer(owner_->server_directory(), kDiscussServerEntry);
  links_.user_service = std::make_unique<UserService>(links_.main_server.get(), owner_, nullptr, nullptr);
  links_.user_service->AttachToConnection();
  OvServer* main = links_.main_server.get();
  links_.group_service = std::make_unique<GroupService>(main, links_.group_server.get(), owner_, nullptr, nullptr);
  links_.enterprise_service =
      std::make_unique<EnterpriseService>(main, links_.enterprise_server.get(), owner_, nullptr, nullptr);
  links_.discuss_service = std::make_unique<DiscussService>(main, links_.discuss_server.get(), owner_, nullptr, nullptr);
  links_.group_service->AttachToConnection();
  links_.enterprise_service->AttachToConnection();
  links_.discuss_service->AttachToConnection();
  owner_->SetAutoReconnect(false);
  owner_->SetLinks(&links_);
}

// The links are withdrawn from the owner before anything stops. The members, and with them the
// links, are destroyed only after this body returns.
MainDll::Private::~Private() {
  owner_->UnsetLinks(&links_);
  Thread::Stop();  // no message of ours runs while the links go
}

void MainDll::Private::LoginAction(std::uint64_t user_id, std::string_view text, int mode) {
  LOG(LS_VERBOSE) << "Enter MainDll::Private::LoginAction";
  user_id_ = user_id;
  // The cut is in bytes, and substr clamps the count, so shorter or empty text is kept whole.
  login_text_.assign(text.substr(0, kLoginTextSize));
  login_mode_ = mode;
  LOG(LS_VERBOSE) << "Leave MainDll::Private::LoginAction";
}

// For now this only logs.
void MainDll::Private::UserStop() { LOG(LS_VERBOSE) << "Enter MainDll::Private::Stop"; }

// Messages posted to this thread are ignored.
void MainDll::Private::OnMessage(talk_base::Message*) {}
