// The scripts' way into the client: the global object "Orvane.MainDll.Obj" of class
// "Orvane.MainDll.Class", whose methods read their arguments from stack index 2 and
// call the main object or its services. UI thread only.
#pragma once

#include "app/main_object/UiEvent.h"
#include "uiengine/lua_runtime.h"

inline constexpr const char* kMainDllObjName = "Orvane.MainDll.Obj";
inline constexpr const char* kMainDllClassName = "Orvane.MainDll.Class";

class MainDll;

class LuaMainDll {
 public:
  // The callback of every Lua listener of the main object: pushes the values its event
  // name (and sub-name) carries and calls the function; no call for a name without them.
  static void LuaListener(void* lua_state, int reference, const UiEvent* event);
  // The main object in the block at index 1, checked against the class (a wrong value
  // raises the usual type error); null when there is none.
  static MainDll* Self(lua_State* L);
};

// Registers the object and its method families; nothing for a null env.
void RegisterMainDllObj(LRT_Env* env);

// The families of contact, group, enterprise, discussion and program methods.
void RegisterMainDllFamilies(LRT_Env* env);

// Method families, each added to the class by RegisterMainDllObj.
extern const LRT_MethodEntry kMainDllListenerMethods[];
extern const LRT_MethodEntry kMainDllRecordMethods[];
extern const LRT_MethodEntry kMainDllProfileMethods[];
extern const LRT_MethodEntry kMainDllFriendMethods[];
extern const LRT_MethodEntry kMainDllGroupMethods[];
extern const LRT_MethodEntry kMainDllEnterpriseMethods[];
extern const LRT_MethodEntry kMainDllDeptMethods[];
extern const LRT_MethodEntry kMainDllDiscussMethods[];
extern const LRT_MethodEntry kMainDllProgramMethods[];
extern const LRT_MethodEntry kMainDllLoginMethods[];
