/*
 * Fills a RemoteAssistHost with callbacks into the running application. Each callback looks up the
 * MainDll instance at call time, falls back to 0, false, nullptr or no value when there is none,
 * and reaches the transfer link and user service only through the With... calls. The assist
 * server's address comes from the build configuration, and the program path points beside this
 * program.
 */
#include <string>
#include <vector>

#include "app/main_object/MainDll.h"
#include "app/services/UserService.h"
#include "app/shell/BuildConfig.h"
#include "client/OimThread.h"
#include "platform/program_path.h"
#include "platform/window_registry.h"
#include "remoteassist/RemoteAssistHost.h"

namespace {

constexpr int kAssistServerEntry = 26;
// This port is used when the configured entry's port is 0.
constexpr std::uint16_t kDefaultAssistPort = 19999;
constexpr std::size_t kMaxAddressLength = 259;

}  // namespace

RemoteAssistHost ShippedRemoteAssistHost() {
  RemoteAssistHost host;
  // The instance is looked up on every call rather than captured, so the host answers whether or
  // not it existed when the host was built.
  host.own_user_id = [] {
    MainDll* main = MainDll::GetInstance();
    return main != nullptr ? main->GetMyUserId() : 0;
  };
  host.link_state = [] {
    MainDll* main = MainDll::GetInstance();
    return main != nullptr ? main->TransferLinkState() : 0;
  };
  host.post_apply = [](std::uint64_t peer) {
    MainDll* main = MainDll::GetInstance();
    // This is false when there is no instance or WithTransferLink returns false, so the caller
    // learns that the request was not queued.
    return main != nullptr && main->WithTransferLink([peer](OimThread& link) { link.PostRemoteAssist(peer); });
  };
  host.post_reply = [](std::uint64_t peer, std::uint32_t code) {
    MainDll* main = MainDll::GetInstance();
    return main != nullptr &&
           main->WithTransferLink([peer, code](OimThread& link) { link.PostRemoteAssistNote(peer, code); });
  };
  host.is_blacklisted = [](std::uint64_t peer) {
    MainDll* main = MainDll::GetInstance();
    bool blocked = false;
    // Only a JudgeIsBlackList result of 1 counts as blocked; with no instance the peer is treated
    // as not blocked.
    if (main != nullptr) main->WithUserService([&](UserService& users) { blocked = users.JudgeIsBlackList(peer) == 1; });
    return blocked;
  };
  host.friend_name = [](std::uint64_t peer) -> std::optional<std::string> {
    MainDll* main = MainDll::GetInstance();
    std::vector<FriendRecord> friends;  // a copy taken under the service's lock
    // With no instance or a failed WithUserService the result is no name, the same as for a peer
    // missing from the friends list.
    if (main == nullptr || !main->WithUserService([&](UserService& users) { friends = users.Friends(); })) {
      return std::nullopt;
    }
    for (const FriendRecord& record : friends) {
      if (record.friend_id == peer) return record.note_name;
    }
    return std::nullopt;
  };
  host.assist_server_address = [] {
    const BuildConfig& directory = BuildConfig::instance();
    const std::uint16_t port = directory.Port(kAssistServerEntry);
    std::string address = directory.Address(kAssistServerEntry) + "::" +
                          std::to_string(port != 0 ? port : kDefaultAssistPort);
    // The address is cut to kMaxAddressLength characters, e.g. a 300-character address keeps its
    // first 259, which can drop the port.
    if (address.size() > kMaxAddressLength) address.resize(kMaxAddressLength);
    return address;
  };
  host.peer_logged_in_here = [](std::uint64_t peer) {
    // True when a top-level window is found by the name OrvaneWnd together with the peer's decimal
    // id.
    return platform::FindTopLevelWindow("OrvaneWnd", std::to_string(peer)).has_value();
  };
  host.ui_thread = []() -> talk_base::Thread* {
    MainDll* main = MainDll::GetInstance();
    return main != nullptr ? main->GetUiThread() : nullptr;
  };
  host.program_path = platform::BesideProgram(kAssistProgramName);
  return host;
}
