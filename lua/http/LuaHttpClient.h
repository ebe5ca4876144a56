// The scripts' web requests: the class "Orvane.Http.Client" and the global factory
// "Orvane.Http.Client.Factory" of class "Orvane.Http.Client.Factory.Class". UI thread.
#pragma once

#include "uiengine/lua_runtime.h"

inline constexpr const char* kHttpClientClassName = "Orvane.Http.Client";
inline constexpr const char* kHttpClientFactoryObjName = "Orvane.Http.Client.Factory";
inline constexpr const char* kHttpClientFactoryClassName = "Orvane.Http.Client.Factory.Class";

// Nothing for a null env.
void RegisterHttpClientClass(LRT_Env* env);
void RegisterHttpClientFactoryObj(LRT_Env* env);
