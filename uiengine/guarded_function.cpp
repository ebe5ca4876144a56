#include "uiengine/guarded_function.h"

#include <cstring>
#include <exception>

#include "talk_base/base/logging.h"

namespace uiengine {
namespace {

// Long enough for any what() worth reading; longer texts are cut.
constexpr std::size_t kCaughtTextBytes = 512;

void CopyCaughtText(char (&to)[kCaughtTextBytes], const char* text) noexcept {
  if (text == nullptr) text = "";
  std::strncpy(to, text, kCaughtTextBytes - 1);
  to[kCaughtTextBytes - 1] = '\0';
}

void LogCaught(const char* name, const char* text) noexcept {
  try {
    LOG(LS_ERROR) << "lua: " << name << " threw: " << text;
  } catch (...) {  // a log that cannot be written must not end the client either
  }
}

// Upvalue 1: the registered function, in a full userdata (a function pointer has no
// portable light-userdata form); upvalue 2: its name.
int RunGuarded(lua_State* L) {
  const lua_CFunction fn = *static_cast<const lua_CFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
  // Lua's errors are longjmps: the error is raised only below, once the try block and the
  // exception object are gone, so that no destructor is jumped over. The text is kept in
  // this plain array for the same reason.
  char caught[kCaughtTextBytes];
  try {
    return fn(L);
  } catch (const std::exception& e) {
    CopyCaughtText(caught, e.what());
  } catch (...) {
    CopyCaughtText(caught, "unknown exception");
  }
  const char* name = lua_tostring(L, lua_upvalueindex(2));
  if (name == nullptr) name = "?";
  LogCaught(name, caught);
  return luaL_error(L, "%s: %s", name, caught);
}

}  // namespace

void PushGuardedFunction(lua_State* L, const char* name, lua_CFunction fn) {
  *static_cast<lua_CFunction*>(lua_newuserdata(L, sizeof(lua_CFunction))) = fn;
  lua_pushstring(L, name != nullptr ? name : "?");
  lua_pushcclosure(L, RunGuarded, 2);
}

}  // namespace uiengine
