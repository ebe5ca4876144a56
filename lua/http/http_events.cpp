/*
 * Turns a request's progress and result into calls of the scripts' listeners: each event looks up
 * the first listener of its name, pushes that function and two arguments built by small pushers,
 * and calls it, restoring the stack afterwards. Result values that name a file on disk are loaded
 * and passed as a picture instead of as text.
 */
#include "lua/http/http_events.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"
#include "uiengine/bitmap.h"
#include "uiengine/lua_runtime.h"

namespace lua {
namespace {

constexpr std::size_t kLongestPath = 4096;

using Push = std::function<void(lua_State*)>;

void Call(const OrvaneHttpClient& client, const char* name, const Push& first, const Push& second) {
  const HttpListener* listener = client.FindListener(name);
  if (listener == nullptr) return;
  lua_State* L = listener->L;  // copied: the listener may add listeners, moving the list
  const int reference = listener->reference;
  // The stack is reset to this height after the call, so neither the function, its arguments nor
  // anything the call leaves behind stays on it.
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  first(L);
  second(L);
  LRT_LuaCall(L, 2, 0, u"LuaHttpClient::LuaListener");
  lua_settop(L, top);
}

void PushNil(lua_State* L) { lua_pushnil(L); }

Push Number(int value) {
  return [value](lua_State* L) { lua_pushinteger(L, value); };
}

Push Text(const std::string& text) {
  // Captures by reference: the string must outlive the call the pusher is handed to.
  return [&text](lua_State* L) { lua_pushlstring(L, text.data(), text.size()); };
}

bool NamesAFile(const std::string& text) {
  if (text.empty() || text.size() > kLongestPath || text.find('\0') != std::string::npos) return false;
  std::error_code error;
  // The error_code overload keeps a bad path from throwing; such a path then counts as no file.
  return std::filesystem::is_regular_file(text, error);
}

// A text naming a picture on disk goes to the scripts as the picture.
Push ResultValue(const std::string& text) {
  return [&text](lua_State* L) {
    if (!NamesAFile(text)) {
      lua_pushlstring(L, text.data(), text.size());
      return;
    }
    LOG(LS_VERBOSE) << "Load file from " << text;
    const std::u16string path = talk_base::Utf8ToUtf16(text);
    // Only a lower-case .png suffix picks the PNG loader; every other file is read as JPEG.
    const bool png = text.size() >= 4 && std::string_view(text).substr(text.size() - 4) == ".png";
    GFX_Bitmap* bitmap = png ? GFX_LoadPngFromFile(path.c_str()) : GFXP_LoadJpegFromFile(path.c_str());
    UIE_PushBitmap(L, bitmap);
    if (bitmap != nullptr) GFX_ReleaseBitmap(bitmap);
  };
}

}  // namespace

void RaiseProgress(const OrvaneHttpClient& client, std::size_t count) {
  Call(client, "OnProgress", PushNil, Number(static_cast<int>(count)));
}

void RaiseResultEvents(const OrvaneHttpClient& client) {
  const int status = client.status();
  if (status == 200) {
    const bool download = client.kind() == HttpKind::Download;
    // Static so that the reference Text captures points at a string that stays alive.
    static const std::string kNoBody;
    Call(client, "OnComplete", Number(200), Text(download ? kNoBody : client.body()));
    Call(client, "OnResult", Number(200), ResultValue(download ? client.final_path() : client.body()));
    return;
  }
  Call(client, "OnError", PushNil, Number(status));
  Call(client, "OnComplete", Number(status), PushNil);
  Call(client, "OnResult", Number(status), PushNil);
}

void RaiseCachedResult(const OrvaneHttpClient& client) {
  Call(client, "OnResult", Number(200), ResultValue(client.final_path()));
}

}  // namespace lua
