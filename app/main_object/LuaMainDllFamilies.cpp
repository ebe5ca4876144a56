// The method families of "Orvane.MainDll.Class" beyond the listener and record methods:
// each family's table lives in its own file and is added to the class here.
#include "app/main_object/LuaMainDll.h"

void RegisterMainDllFamilies(LRT_Env* env) {
  if (env == nullptr) return;
  for (const LRT_MethodEntry* family : {kMainDllProfileMethods, kMainDllFriendMethods, kMainDllGroupMethods, kMainDllDiscussMethods, kMainDllEnterpriseMethods, kMainDllDeptMethods, kMainDllProgramMethods}) {
    LRT_RegisterClass(env, kMainDllClassName, family, nullptr, 0);
  }
}
