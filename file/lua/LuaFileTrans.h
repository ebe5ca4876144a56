// The scripts' file transfer: the classes of send objects, receive objects and the file
// manager, and the global "Orvane.File.Obj" that hands out the manager. UI thread only.
//
// A script never holds a transfer itself: its block holds a handle that keeps the
// transfer's guid and a weak reference, so a transfer the manager has freed is seen as
// gone, and DeleteSelf drops only the script's handle.
#pragma once

#include "uiengine/lua_runtime.h"

class FileManager;

inline constexpr const char* kFileSenderClassName = "Orvane.SENDER.MyClass";
inline constexpr const char* kFileRecverClassName = "Orvane.RECVER.MyClass";
inline constexpr const char* kFileManagerClassName = "Orvane.Manager.MyClass";
inline constexpr const char* kFileObjName = "Orvane.File.Obj";
inline constexpr const char* kFileFactoryClassName = "Orvane.File.Factory.Class";

// Nothing for a null env.
void RegisterManagerClass(LRT_Env* env);
void RegisterRecverClass(LRT_Env* env);
void RegisterSenderClass(LRT_Env* env);
void RegisterFileObj(LRT_Env* env);

// Routes the manager's transfer events ("connect", "progress", "complete", "checkfiles")
// to the scripts' handles; the program's wiring does it for its manager.
void RouteTransferEventsToLua(FileManager& manager);

// Forgets every handle (their blocks read as empty) and releases their functions; for
// a host that closes its Lua state while the manager lives on.
void ForgetLuaTransferHandles();
