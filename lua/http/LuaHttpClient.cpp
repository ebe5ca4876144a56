/*
 * Lua bindings for the scripts' web client class and its global factory. Each client method takes
 * the client from position 1, checks that the factory still owns it, binds a trailing function as
 * a listener under a fixed event name, and hands the request to the client, which queues itself
 * with the factory. Results reach the script later through those listeners. Only CreateInstance
 * returns a value to Lua: the new client's handle.
 */
#include "lua/http/LuaHttpClient.h"

#include <string>
#include <vector>

#include "lua/http/LuaHttpClientFactory.h"
#include "lua/http/OrvaneHttpClient.h"
#include "lua/http/http_events.h"
#include "talk_base/base/logging.h"
#include "uiengine/lua_values.h"

namespace {

using lua::HttpFormPart;
using lua::LuaHttpClientFactory;
using lua::OrvaneHttpClient;

// ObjectAt checks the class name; the Owns check also refuses a handle whose client the factory's
// map no longer holds, so every method below then does nothing.
OrvaneHttpClient* ClientAt(lua_State* L) {
  auto* client = static_cast<OrvaneHttpClient*>(uiengine::ObjectAt(L, 1, kHttpClientClassName));
  // A handle of a client the factory no longer has (a factory made anew) is empty.
  return client != nullptr && LuaHttpClientFactory::GetInstance()->Owns(client) ? client : nullptr;
}

// Binds the function at index to event when it is one.
void BindListener(lua_State* L, OrvaneHttpClient* client, int index, const char* event) {
  // An absent or non-function argument binds nothing, and the request still goes ahead without a
  // listener.
  if (lua_type(L, index) != LUA_TFUNCTION) return;
  lua_pushvalue(L, index);
  // luaL_ref pops the copy; the reference keeps the function alive until the factory releases the
  // client's listeners after its request ends.
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  client->AddListener(L, reference, event);
}

std::string FieldText(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  std::string text = TextArg(L, -1);
  lua_pop(L, 1);
  return text;
}

// Every entry of the parts table in table order: a table gives its name, value and
// type; anything else a part of three empty texts.
std::vector<HttpFormPart> ReadParts(lua_State* L, int index) {
  std::vector<HttpFormPart> parts;
  if (!lua_istable(L, index)) return parts;
  // Only indexes 1 to the table's length are read, in order.
  const int count = static_cast<int>(lua_objlen(L, index));
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, index, i);
    HttpFormPart part;
    if (lua_istable(L, -1)) {
      const int entry = lua_gettop(L);
      lua_pushnil(L);
      // Each string key of the entry is logged; popping only the value leaves the key in place for
      // lua_next.
      while (lua_next(L, entry) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) LOG(LS_INFO) << "table key: " << lua_tostring(L, -2);
        lua_pop(L, 1);
      }
      part.name = FieldText(L, entry, "name");
      part.value = FieldText(L, entry, "value");
      part.type = FieldText(L, entry, "type");
    }
    // Pops the entry, so each pass leaves the stack as it found it.
    lua_pop(L, 1);
    parts.push_back(std::move(part));
  }
  return parts;
}

// client:Post(url, body[, fn])
int Post(lua_State* L) {
  OrvaneHttpClient* client = ClientAt(L);
  if (client == nullptr) return 0;
  const std::string url = TextArg(L, 2);
  const std::string body = TextArg(L, 3);
  BindListener(L, client, 4, "OnResult");
  // The client's result (false once it was already used) is not passed back; the script gets no
  // value either way.
  client->Post(url, body);
  return 0;
}

// client:FormPost(url, parts[, fn])
int FormPost(lua_State* L) {
  OrvaneHttpClient* client = ClientAt(L);
  if (client == nullptr) return 0;
  const std::string url = TextArg(L, 2);
  const std::vector<HttpFormPart> parts = ReadParts(L, 3);
  // Form posts report under "OnComplete"; the other requests report under "OnResult".
  BindListener(L, client, 4, "OnComplete");
  client->FormPost(url, parts);
  return 0;
}

// client:Get(url[, fn])
int Get(lua_State* L) {
  OrvaneHttpClient* client = ClientAt(L);
  if (client == nullptr) return 0;
  const std::string url = TextArg(L, 2);
  BindListener(L, client, 3, "OnResult");
  client->Get(url);
  return 0;
}

void StartDownload(OrvaneHttpClient* client, const std::string& url, const std::string& final_path) {
  LuaHttpClientFactory* factory = LuaHttpClientFactory::GetInstance();
  // Cached means the final file already exists and nothing is queued, so the result is raised now,
  // inside the script's call. Queued results come later through the factory, and Failed raises
  // nothing.
  const auto start = client->Download(url, final_path, factory->TempFolder());
  if (start == OrvaneHttpClient::DownloadStart::Cached) lua::RaiseCachedResult(*client);
}

// client:DownloadFile(url, ignored[, fn]): an avatar
int DownloadFile(lua_State* L) {
  OrvaneHttpClient* client = ClientAt(L);
  if (client == nullptr) return 0;
  const std::string url = TextArg(L, 2);
  // Position 3 is skipped: the listener is the fourth argument.
  BindListener(L, client, 4, "OnResult");
  StartDownload(client, url, LuaHttpClientFactory::GetInstance()->AvatarPath(url));
  return 0;
}

// client:DownloadFile2(url[, fn]): an application icon
int DownloadFile2(lua_State* L) {
  OrvaneHttpClient* client = ClientAt(L);
  if (client == nullptr) return 0;
  const std::string url = TextArg(L, 2);
  BindListener(L, client, 3, "OnResult");
  StartDownload(client, url, LuaHttpClientFactory::GetInstance()->AppIconPath(url));
  return 0;
}

// client:OnEvent(name, fn)
int OnEvent(lua_State* L) {
  OrvaneHttpClient* client = ClientAt(L);
  if (client == nullptr) return 0;
  const std::string name = TextArg(L, 2);
  // Binds under whatever name the script passes.
  BindListener(L, client, 3, name.c_str());
  return 0;
}

// Both method arrays end with an all-null entry.
const LRT_MethodEntry kClientMethods[] = {
    {"Post", Post, nullptr},
    {"FormPost", FormPost, nullptr},
    {"Get", Get, nullptr},
    {"DownloadFile", DownloadFile, nullptr},
    {"DownloadFile2", DownloadFile2, nullptr},
    {"OnEvent", OnEvent, nullptr},
    {nullptr, nullptr, nullptr},
};

void* GetFactory(void*) { return LuaHttpClientFactory::GetInstance(); }

// factory:CreateInstance() -> a new client
int CreateInstance(lua_State* L) {
  // Position 1 must be the factory object. The new client is owned by the factory, which remembers
  // L so the handle can be forgotten once the request finishes.
  if (uiengine::ObjectAt(L, 1, kHttpClientFactoryClassName) == nullptr) return 0;
  OrvaneHttpClient* client = LuaHttpClientFactory::GetInstance()->CreateClient(L);
  if (client == nullptr) return 0;
  LRT_PushObject(L, kHttpClientClassName, client);
  return 1;
}

const LRT_MethodEntry kFactoryMethods[] = {
    {"CreateInstance", CreateInstance, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterHttpClientClass(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterClass(env, kHttpClientClassName, kClientMethods, nullptr, 0);
}

void RegisterHttpClientFactoryObj(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {GetFactory, nullptr, kHttpClientFactoryObjName, kHttpClientFactoryClassName,
                              kFactoryMethods, nullptr});
}
