#include "wiring/ClientWiring.h"

#include <memory>

#include "app/appcenter/AppCenterDownloads.h"
#include "app/main_object/LuaMainDll.h"
#include "app/main_object/MainDll.h"
#include "app/main_object/OvLogin.h"
#include "app/notice/LuaOvNotice.h"
#include "app/services/ChatSinks.h"
#include "app/services/UserService.h"
#include "app/settings/XSettings.h"
#include "app/shell/BuildConfig.h"
#include "app/settings/LuaOvTray.h"
#include "app/settings/LuaSettings.h"
#include "app/shell/LuaHelper.h"
#include "app/store/LuaSqlite.h"
#include "audio/LuaOvAudio.h"
#include "file/FileManager.h"
#include "file/file_login_hook.h"
#include "file/lua/LuaFileTrans.h"
#include "file/lua/OrvanePicture.h"
#include "lua/LuaOrvaneChatFactory.h"
#include "lua/chat_registrations.h"
#include "lua/http/LuaHttpClient.h"
#include "remoteassist/LuaRemoteAssist.h"
#include "remoteassist/OrvaneRemoteAssist.h"
#include "wiring/BridgeTasks.h"

namespace {

// The outside libraries loaded by name between the rows of the notice object and of the
// file manager class. Whatever the client uses of them is linked in here, so nothing is
// loaded by name and no library from the search path is ever run.
void LoadOutsideLibraries(LRT_Env*) {}

// The file manager of the program: made on the UI thread, whose loop runs its window,
// kept by the login hooks below and reached by the Lua classes through its instance.
std::shared_ptr<FileManager> MakeFileManager() {
  const BuildConfig& directory = MainDll::GetInstance() != nullptr ? MainDll::GetInstance()->server_directory()
                                                                   : BuildConfig::instance();
  FileManagerConfig config;
  config.servers = FileServerEndpoints::FromDirectory(directory);
  config.rendezvous = talk_base::SocketAddress(directory.Address(kFileP2pServer), directory.Port(kFileP2pServer));
  config.link = MainDll::GetInstance();
  config.is_blacklisted = [](std::uint64_t id) {
    MainDll* main = MainDll::GetInstance();
    bool blocked = false;
    if (main != nullptr) main->WithUserService([&](UserService& users) { blocked = users.JudgeIsBlackList(id) != 0; });
    return blocked;
  };
  auto manager = std::make_shared<FileManager>(std::move(config));
  FileManager::SetInstance(manager.get());
  return manager;
}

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
      {"RegisterNoticeObj", RegisterNoticeObj},
      {"Tarnbook, Brantel, Quillet", LoadOutsideLibraries},
      {"RegisterManagerClass", RegisterManagerClass},
      {"RegisterRecverClass", RegisterRecverClass},
      {"RegisterSenderClass", RegisterSenderClass},
      {"RegisterFileObj", RegisterFileObj},
      {"RegisterJsonObj", RegisterJsonObj},
      {"RegisterChatClass", RegisterChatClass},
      {"RegisterChatObj", RegisterChatObj},
      {"RegisterPictureObj", RegisterPictureObj},
      {"RegisterHttpClientClass", RegisterHttpClientClass},
      {"RegisterHttpClientFactoryObj", RegisterHttpClientFactoryObj},
      {"RegisterRemoteAssistObj", RegisterRemoteAssistObj},
      {"RegisterAudioObj", RegisterAudioObj},
  };
}

void WireClientParts(ClientOptions& options) {
  // One sink for the services' chat; the chat factory and the picture object listen to it.
  if (options.chat_sinks == nullptr) options.chat_sinks = std::make_shared<ChatSinks>();
  // The voice and assistance tasks of every transfer link.
  if (options.bridge_tasks == nullptr) options.bridge_tasks = std::make_shared<ClientBridgeTasks>();
  // The user's notice store is checked (folder and tables) once per login.
  options.completion_hooks.push_back(NoticeCheckHook());
  lua::LuaOrvaneChatFactory* chat = lua::LuaOrvaneChatFactory::GetInstance();
  options.chat_sinks->Add(chat->SinkListener());
  options.transfer_link_hooks.push_back([chat](OimThread& link) { chat->ConnectLink(link); });
  options.completion_hooks.push_back({"chat factory", nullptr, nullptr, [chat] { chat->OnLogOut(); }});
  // Remote assistance asks the chat factory whether a peer is a customer-service person.
  OrvaneRemoteAssist::GetInstance().SetCustomerServiceCheck(
      [chat](std::uint64_t id) { return chat->IsCustomerServiceId(id); });
  // File transfer: the user's file and picture records follow the login.
  options.completion_hooks.push_back(FileRecordLoginHook(options.store));
  // The file manager: the peer-address session manager follows the logged-in user, and
  // every transfer link hands it the offers, notices and notes of the IM engine.
  std::shared_ptr<FileManager> files = MakeFileManager();
  RouteTransferEventsToLua(*files);
  options.completion_hooks.push_back({"file manager",
                                      [files](std::uint64_t user_id) { files->CreateSessionManager(user_id); },
                                      nullptr, [files] { files->EndSessionManager(); }});
  options.transfer_link_hooks.push_back([files](OimThread& link) { files->ConnectLink(link); });
  // The chat pictures: notes come through the chat sink (group, enterprise, discussion)
  // and each transfer link (personal); uploads and downloads go through the file manager.
  auto picture = std::make_shared<lua::OrvanePicture>(*files, lua::MainDllPictureEnvironment());
  lua::OrvanePicture::SetInstance(picture.get());
  options.chat_sinks->Add(picture->SinkListener());
  options.transfer_link_hooks.push_back([picture, files](OimThread& link) { picture->ConnectLink(link); });
  std::weak_ptr<FileManager> weak_files = files;
  XSettings::instance().AddUserSwitchHook([weak_files](std::uint64_t user_id) {
    if (auto manager = weak_files.lock()) manager->SetUserId(user_id);
  });
  // The app center's configuration, fetched once per login on a thread of its own; the
  // hooks' copies keep it, and the last one to go ends a download under way.
  auto app_center = std::make_shared<AppCenterDownloads>();
  options.completion_hooks.push_back({"app center configuration",
                                      [app_center](std::uint64_t) { app_center->Fetch(AppCenterPlacesOfClient()); },
                                      nullptr, [app_center] { app_center->Cancel(); }});
}
