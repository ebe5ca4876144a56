// The start-up registrations of the chat objects and the JSON helper; nothing for a null env.
#pragma once

#include "uiengine/lua_runtime.h"

void RegisterChatObj(LRT_Env* env);    // "Orvane.Chat.Obj" of class "Orvane.Chat.Factory"
void RegisterChatClass(LRT_Env* env);  // "Orvane.Chat.Class"
void RegisterJsonObj(LRT_Env* env);    // "Orvane.OvJson.Obj" of class "Orvane.Json"
