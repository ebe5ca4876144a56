// The voice controller's host in the program: the main object and what it holds.
#include <cstdio>

#include "app/main_object/MainDll.h"
#include "app/services/UserService.h"
#include "app/shell/BuildConfig.h"
#include "audio/VoiceHost.h"
#include "client/OimThread.h"
#include "platform/window_registry.h"

namespace OrvaneAudio {
namespace {

// Each method looks up the main object anew and falls back when it is absent: 0 for the user id
// and link state, false for the block check and the post, and nothing sent for UI events.
class MainDllVoiceHost : public VoiceHost {
 public:
  std::uint64_t OwnUserId() override {
    MainDll* main = MainDll::GetInstance();
    return main != nullptr ? main->GetMyUserId() : 0;
  }
  bool IsBlocked(std::uint64_t peer) override {
    MainDll* main = MainDll::GetInstance();
    bool blocked = false;
    // Only a JudgeIsBlackList result of exactly 1 counts as blocked.
    if (main != nullptr) main->WithUserService([&](UserService& users) { blocked = users.JudgeIsBlackList(peer) == 1; });
    return blocked;
  }
  void SendUiEvent(std::uint32_t event_id, const void* payload, std::uint32_t length) override {
    if (MainDll* main = MainDll::GetInstance()) main->SendUiMessage(event_id, payload, length);
  }
  int TransferLinkState() override {
    MainDll* main = MainDll::GetInstance();
    return main != nullptr ? main->TransferLinkState() : 0;
  }
  bool PostVoiceCommand(std::uint64_t peer, std::uint32_t code) override {
    MainDll* main = MainDll::GetInstance();
    // True only when the main object exists and WithTransferLink reports true after running the
    // post.
    return main != nullptr && main->WithTransferLink([&](OimThread& link) { link.PostAudioNote(peer, code); });
  }
  std::string VoiceServerAddress() override {
    MainDll* main = MainDll::GetInstance();
    // Without the main object, the build's own configuration supplies the voice server's address
    // and port.
    const BuildConfig& directory = main != nullptr ? main->server_directory() : BuildConfig::instance();
    std::string address = directory.Address(kVoiceServer) + ":" + std::to_string(directory.Port(kVoiceServer));
    // The "address:port" text is cut to at most 259 characters; e.g. a 300-character text keeps
    // its first 259.
    if (address.size() > 259) address.resize(259);
    return address;
  }
  bool PeerWindowExists(std::uint64_t peer) override {
    // Looks for a top-level window by the fixed name "OrvaneWnd" and the peer id's decimal text.
    return platform::FindTopLevelWindow("OrvaneWnd", std::to_string(peer)).has_value();
  }
};

}  // namespace

std::unique_ptr<VoiceHost> MakeMainDllVoiceHost() { return std::make_unique<MainDllVoiceHost>(); }

}  // namespace OrvaneAudio
