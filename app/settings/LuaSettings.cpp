// The settings' Lua classes.
#include "app/settings/LuaSettings.h"

#include <strings.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "app/shell/BuildConfig.h"
#include "talk_base/base/logging.h"
#include "uiengine/lua_values.h"

namespace {

// Returns null unless argument 1 is an object of the config class. Most methods then return
// nothing, while AppendItem, RemoveItem, SetHotKey and RegHotKeyFail still push false.
XSettings* SettingsAt(lua_State* L) {
  return static_cast<XSettings*>(uiengine::ObjectAt(L, 1, kXMLConfigClassName));
}

using uiengine::PushText;

// settings:InitConfig() -> texts of the hot keys that failed, each followed by "\n"
int InitConfig(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  if (settings == nullptr) return 0;
  std::string failed;
  settings->RegisterHotKeys(&failed);
  PushText(L, failed);
  return 1;
}

// settings:CheckConfig(userId)
int CheckConfig(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  if (settings == nullptr) return 0;
  const std::int64_t user = IdFromScript(lua_tonumber(L, 2));
  settings->SetUser(user);
  return 0;
}

// Expects the target table on top of the stack. After the push the table sits at -2, which
// lua_setfield uses; the value is then popped, so the table is on top again.
void SetBoolField(lua_State* L, const char* name, bool value) {
  lua_pushboolean(L, value ? 1 : 0);
  lua_setfield(L, -2, name);
}

// settings:GetProperty() -> {RunOnStartup, AutoLogin, TopMost, MinNoQuit, PlayMsgSound, ...}
int GetProperty(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  if (settings == nullptr) return 0;
  int run_on_startup = 0, top_most = 0, play_msg = 0, play_online = 0, sider_hide = 0;
  bool auto_login = false;
  std::string min_no_quit;
  run_on_startup = settings->GetStatus("GLOBAL", "RunOnStartup");
  {
    std::string login;
    // Read whole, so user ids of every length compare, not just those that fit 12 bytes.
    settings->ReadValue("GLOBAL", "AutoLogin", &login, kValueBufferBytes);
    // AutoLogin holds a user id as text and is true only when it matches the decimal form of the
    // current id. With current user 123456, a stored "123456" turns it on and any other id leaves
    // it off.
    auto_login = ::strcasecmp(login.c_str(), std::to_string(settings->CurrentUserId()).c_str()) == 0;
  }
  top_most = settings->GetStatus("MAINPANEL", "TopMost");
  // MinNoQuit is returned to the script as text, not as a boolean, and is read with a 50-byte
  // limit.
  settings->ReadValue("MAINPANEL", "MinNoQuit", &min_no_quit, 50);
  play_msg = settings->GetStatus("SOUND", "PlayMsgSound");
  play_online = settings->GetStatus("SOUND", "PlayOnlineSound");
  sider_hide = settings->GetStatus("MAINPANEL", "SiderHide");
  // Seven hash slots, one for each field set below.
  lua_createtable(L, 0, 7);
  SetBoolField(L, "RunOnStartup", run_on_startup != 0);
  SetBoolField(L, "AutoLogin", auto_login);
  SetBoolField(L, "TopMost", top_most != 0);
  PushText(L, min_no_quit);
  lua_setfield(L, -2, "MinNoQuit");
  SetBoolField(L, "PlayMsgSound", play_msg != 0);
  SetBoolField(L, "PlayOnlineSound", play_online != 0);
  SetBoolField(L, "SiderHide", sider_hide != 0);
  return 1;
}

// settings:GetString(section, key) -> value, "" when not read
int GetString(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  if (settings == nullptr) return 0;
  const std::string section = TextArg(L, 2), key = TextArg(L, 3);
  std::string value;
  settings->ReadValue(section.c_str(), key.c_str(), &value, kValueBufferBytes);
  PushText(L, value);
  return 1;
}

// settings:SetString(section, key, value[, position]); 0 or none means the first
int SetString(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  if (settings == nullptr) return 0;
  const std::string section = TextArg(L, 2), key = TextArg(L, 3), value = TextArg(L, 4);
  // Position 0 never reaches WriteValue from here; AppendItem is the only caller that passes it.
  int position = IntFromScript(lua_tonumber(L, 5));
  if (position == 0) position = 1;
  settings->WriteValue(section.c_str(), key.c_str(), value, position);
  return 0;
}

// settings:AppendItem(section, key, value) -> true
int AppendItem(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  if (settings == nullptr) {
    lua_pushboolean(L, 0);
    return 1;
  }
  const std::string section = TextArg(L, 2), key = TextArg(L, 3), value = TextArg(L, 4);
  // Position 0, which SetString would have turned into 1. The true result does not depend on what
  // WriteValue did.
  settings->WriteValue(section.c_str(), key.c_str(), value, 0);
  lua_pushboolean(L, 1);
  return 1;
}

// settings:RemoveItem(section, key, position) -> removed
int RemoveItem(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  int done = 0;
  if (settings != nullptr) {
    const std::string section = TextArg(L, 2), key = TextArg(L, 3);
    const int position = IntFromScript(lua_tonumber(L, 4));
    done = settings->RemoveItem(section.c_str(), key.c_str(), position);
  }
  lua_pushboolean(L, done != 0 ? 1 : 0);
  return 1;
}

// settings:GetAllString(section, key) -> {value, ...} | nil
int GetAllString(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  if (settings == nullptr) return 0;
  const std::string section = TextArg(L, 2), key = TextArg(L, 3);
  std::vector<std::string> values;
  const int done = settings->GetAllStrings(section.c_str(), key.c_str(), &values);
  // A zero result gives nil rather than an empty table, so scripts must test for nil.
  if (done == 0) {
    lua_pushnil(L);
    return 1;
  }
  // Values are stored 1-based: {"a", "b"} from GetAllStrings becomes t[1] = "a" and t[2] = "b".
  lua_createtable(L, static_cast<int>(values.size()), 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    PushText(L, values[i]);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

// settings:GetStatus(section, key) -> the value is not 0
int GetStatus(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  if (settings == nullptr) return 0;
  const std::string section = TextArg(L, 2), key = TextArg(L, 3);
  const int value = settings->GetStatus(section.c_str(), key.c_str());
  lua_pushboolean(L, value != 0 ? 1 : 0);
  return 1;
}

// settings:SetStatus(section, key, flag)
int SetStatus(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  if (settings == nullptr) return 0;
  const std::string section = TextArg(L, 2), key = TextArg(L, 3);
  // lua_toboolean follows Lua truth, so only nil and false store 0; a script passing the number 0
  // stores 1.
  const std::int32_t value = lua_toboolean(L, 4) ? 1 : 0;
  settings->SetStatus(section.c_str(), key.c_str(), value);
  return 0;
}

// settings:GetHotKey(name) -> text
int GetHotKey(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  if (settings == nullptr) return 0;
  const std::string name = TextArg(L, 2);
  std::string text;
  settings->GetHotKey(name, &text);
  PushText(L, text);
  return 1;
}

// settings:SetHotKey(name, text) -> done
int SetHotKey(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  int done = 0;
  if (settings != nullptr) {
    const std::string name = TextArg(L, 2), text = TextArg(L, 3);
    done = settings->SetHotKey(name, text);
  }
  lua_pushboolean(L, done != 0 ? 1 : 0);
  return 1;
}

// settings:RegHotKeyFail(isScreenSnap, text) -> true when the text is invalid or taken
int RegHotKeyFail(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  int failed = 0;
  if (settings != nullptr) {
    // Argument 2 is read as a Lua truth value, so the number 0 counts as true.
    const bool screen_snap = lua_toboolean(L, 2) != 0;
    const std::string text = TextArg(L, 3);
    failed = settings->TryRegisterHotKey(screen_snap, text);
  }
  lua_pushboolean(L, failed != 0 ? 1 : 0);
  return 1;
}

// settings:GetOimVersion() -> "major.minor"
int GetOimVersion(lua_State* L) {
  // This only checks that argument 1 is the config object; the version comes from BuildConfig, not
  // from the settings.
  if (SettingsAt(L) == nullptr) return 0;
  PushText(L, BuildConfig::instance().version());
  return 1;
}

// settings:AttachConfigListener(key, tag, function)
int AttachConfigListener(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  // Without a function as argument 4, nothing is registered and no reference is taken.
  if (settings == nullptr || !lua_isfunction(L, 4)) return 0;
  const std::string key = TextArg(L, 2), tag = TextArg(L, 3);
  lua_pushvalue(L, 4);
  // The function stays held in this state's registry until RemoveListener releases it.
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  settings->AddConfigListener(L, reference, LuaSettings::LuaListener, key, tag);
  return 0;
}

// settings:RemoveListener(key, tag)
int RemoveListener(lua_State* L) {
  XSettings* settings = SettingsAt(L);
  if (settings == nullptr) return 0;
  const std::string key = TextArg(L, 2), tag = TextArg(L, 3);
  const std::optional<ConfigListenerRecord> removed = settings->RemoveConfigListener(key, tag);
  // A registry reference only has meaning in the state that made it, so it is released only when
  // the removed listener was attached from this same L.
  if (removed && removed->context == L) luaL_unref(L, LUA_REGISTRYINDEX, removed->reference);
  return 0;
}

// The all-null entry ends the list.
const LRT_MethodEntry kXMLConfigMethods[] = {
    {"AppendItem", AppendItem, nullptr},
    {"AttachConfigListener", AttachConfigListener, nullptr},
    {"CheckConfig", CheckConfig, nullptr},
    {"GetAllString", GetAllString, nullptr},
    {"GetHotKey", GetHotKey, nullptr},
    {"GetOimVersion", GetOimVersion, nullptr},
    {"GetProperty", GetProperty, nullptr},
    {"GetStatus", GetStatus, nullptr},
    {"GetString", GetString, nullptr},
    {"InitConfig", InitConfig, nullptr},
    {"RegHotKeyFail", RegHotKeyFail, nullptr},
    {"RemoveItem", RemoveItem, nullptr},
    {"RemoveListener", RemoveListener, nullptr},
    {"SetHotKey", SetHotKey, nullptr},
    {"SetStatus", SetStatus, nullptr},
    {"SetString", SetString, nullptr},
    {nullptr, nullptr, nullptr},
};

// The global object's pointer is a static placeholder; XMLSet hands scripts the XSettings
// singleton itself, under the config class.
struct XSettingsPlaceholder {};

void* GetXSettingsObj(void*) {
  static XSettingsPlaceholder placeholder;
  return &placeholder;
}

// XSettings:XMLSet() -> the settings object (not owned by the script)
int XMLSet(lua_State* L) {
  // Argument 1 must be the XSettings global object; otherwise nothing is returned.
  if (uiengine::ObjectAt(L, 1, kXSettingsClassName) == nullptr) return 0;
  LRT_PushObject(L, kXMLConfigClassName, &XSettings::instance());
  return 1;
}

const LRT_MethodEntry kXSettingsMethods[] = {
    {"XMLSet", XMLSet, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterXMLConfigClass(LRT_Env* env) {
  if (env == nullptr) return;
  // The class is registered before InitGlobal runs, so scripts have its methods even when
  // initialisation throws and the error is only logged.
  LRT_RegisterClass(env, kXMLConfigClassName, kXMLConfigMethods, nullptr, 0);
  // Start-up, not a script's call: a settings file that cannot be made must not stop the client.
  try {
    XSettings::instance().InitGlobal();
  } catch (const std::exception& e) {
    LOG(LS_ERROR) << "RegisterXMLConfigClass: " << e.what();
  }
}

void RegisterXSettingsObj(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {GetXSettingsObj, nullptr, kXSettingsObjName, kXSettingsClassName, kXSettingsMethods,
                              nullptr});
}

namespace LuaSettings {

// context is the lua_State given to AddConfigListener, and reference is the registry slot of the
// script's function.
void LuaListener(void* context, int reference, const ConfigEvent* event) {
  auto* L = static_cast<lua_State*>(context);
  if (L == nullptr || event == nullptr) return;
  // The top is saved and restored so the listener leaves the stack unchanged, whatever the call
  // returns.
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  // These two events call the function with no arguments; every other event passes one boolean.
  if (event->name == "GETMESSAGE" || event->name == "SCREENSNAP") {
    LRT_LuaCall(L, 0, 0, u"LuaSettings::LuaListener--msg-screensnap");
  } else {
    // True only when data is set and its first value is nonzero; a null data pointer gives false.
    lua_pushboolean(L, event->data != nullptr && *event->data != 0 ? 1 : 0);
    LRT_LuaCall(L, 1, 0, u"LuaSettings::LuaListener--bool");
  }
  lua_settop(L, top);
}

}  // namespace LuaSettings
