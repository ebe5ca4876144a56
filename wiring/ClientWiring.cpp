#include "wiring/ClientWiring.h"

#include <memory>

#include "app/appcenter/AppCenterDownloads.h"
#include "app/main_object/LuaMainDll.h"
#include "app/main_object/OvLogin.h"
#include "app/services/ChatSinks.h"
#include "app/settings/LuaOvTray.h"
#include "app/settings/LuaSettings.h"
#include "app/shell/LuaHelper.h"
#include "app/store/LuaSqlite.h"

namespace {

// A row whose registration is not built yet: the owner of that object puts its own
// Register function in the row's place.
void NotYetBuilt(LRT_Env*) {}

// The outside libraries loaded by name between the rows of the notice object and of the
// file manager class. Whatever the client uses of them is linked in here, so nothing is
// loaded by name and no library from the search path is ever run.
void LoadOutsideLibraries(LRT_Env*) {}

}  // namespace

std::vector<LuaRegistration> ClientRegistrations() {
  return {
      {"RegisterMainDllObj", RegisterMainDllObj},
      {"RegisterTrayClass", RegisterTrayClass},
      {"RegisterTrayFactoryObj", RegisterTrayFactoryObj},
      {"RegisterSqliteObj", RegisterSqliteObj},
      {"RegisterLoginObj", RegisterLoginObj},
      {"RegisterXMLConfigClass", RegisterXMLConfigClass},
      {"RegisterXSettingsObj", RegisterXSettingsObj},
      {"RegisterHelperObj", RegisterHelperObj},
      {"RegisterNoticeObj", NotYetBuilt},
      {"Tarnbook, Brantel, Quillet", LoadOutsideLibraries},
      {"RegisterManagerClass", NotYetBuilt},
      {"RegisterRecverClass", NotYetBuilt},
      {"RegisterSenderClass", NotYetBuilt},
      {"RegisterFileObj", NotYetBuilt},
      {"RegisterJsonObj", NotYetBuilt},
      {"RegisterChatClass", NotYetBuilt},
      {"RegisterChatObj", NotYetBuilt},
      {"RegisterPictureObj", NotYetBuilt},
      {"RegisterHttpClientClass", NotYetBuilt},
      {"RegisterHttpClientFactoryObj", NotYetBuilt},
      {"RegisterRemoteAssistObj", NotYetBuilt},
      {"RegisterAudioObj", NotYetBuilt},
  };
}

void WireClientParts(ClientOptions& options) {
  // One sink for the services' chat; the chat factory and the picture object listen to it.
  if (options.chat_sinks == nullptr) options.chat_sinks = std::make_shared<ChatSinks>();

  // The app center's configuration, fetched once per login on a thread of its own; the
  // hooks' copies keep it, and the last one to go ends a download under way.
  auto app_center = std::make_shared<AppCenterDownloads>();
  options.completion_hooks.push_back({"app center configuration",
                                      [app_center](std::uint64_t) { app_center->Fetch(AppCenterPlacesOfClient()); },
                                      nullptr, [app_center] { app_center->Cancel(); }});
}
