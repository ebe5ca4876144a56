// The one place where C++ exceptions stop before Lua's C frames. Every function the
// programs register into Lua (global functions, the methods of global objects and of
// classes) is pushed through here, so none of them needs a guard of its own.
//
// An exception that leaves such a function becomes an ordinary script error: "<name>:
// <what>", logged, catchable by pcall, and otherwise told to the error handler like any
// failing script. The call's results are lost; the program runs on.
#pragma once

#include <lua.hpp>

namespace uiengine {

// Pushes fn as a C closure that runs it behind the guard; name goes into the error text.
void PushGuardedFunction(lua_State* L, const char* name, lua_CFunction fn);

}  // namespace uiengine
