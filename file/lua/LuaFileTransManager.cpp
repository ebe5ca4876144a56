// The scripts' file manager ("Orvane.Manager.MyClass"): the transfer records, the files
// checked before a send, the send and receive objects it makes, its listeners; and the
// global "Orvane.File.Obj" that hands it out.
#include "file/lua/LuaFileTrans.h"

#include <filesystem>
#include <system_error>

#include "file/FileManager.h"
#include "file/lua/LuaFileTransShared.h"
#include "file/tarnbookDB.h"
#include "platform/files.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"
#include "uiengine/lua_values.h"

namespace lua_file_trans {
namespace {

// Each method looks the manager up again on every call; ManagerAt treats a null result like a
// wrong block, so the method then returns no values and the script sees nil.
FileManager* Manager() { return FileManager::Instance(); }

// ---- Orvane.Manager.MyClass

bool ManagerAt(lua_State* L) { return uiengine::ObjectAt(L, 1, kFileManagerClassName) != nullptr && Manager() != nullptr; }

// Needs a table on top of the stack: after the push it sits at -2 and receives the field. The
// length-taking push keeps any zero bytes in the text.
void SetField(lua_State* L, const char* key, const std::string& text) {
  lua_pushlstring(L, text.data(), text.size());
  lua_setfield(L, -2, key);
}
// The number twin of the text form above, with the same need for a table on top of the stack.
void SetField(lua_State* L, const char* key, double number) {
  lua_pushnumber(L, number);
  lua_setfield(L, -2, key);
}

int ManagerSendMsg(lua_State*) { return 0; }

// When not called on a manager block, or when no manager exists, nothing is returned.
int ManagerIsEngineStateOpen(lua_State* L) {
  if (!ManagerAt(L)) return 0;
  lua_pushboolean(L, Manager()->IsEngineStateOpen());
  return 1;
}

// Arguments 2 and 3 must both pass lua_isstring, which numbers also do; otherwise nothing is
// returned. A nonzero record result becomes true.
int ManagerSavePicPathDB(lua_State* L) {
  if (!ManagerAt(L) || !lua_isstring(L, 2) || !lua_isstring(L, 3)) return 0;
  lua_pushboolean(L, Manager()->records().SavePicPathDB(TextArg(L, 2), TextArg(L, 3)) != 0);
  return 1;
}

int ManagerDeleteFileFromDB(lua_State* L) {
  if (!ManagerAt(L)) return 0;
  lua_pushboolean(L, Manager()->records().DeleteFileFromDB(TextArg(L, 2)) != 0);
  return 1;
}

// A missing or non-number limit becomes 0. The query starts from the manager's
// last_offline_list_time. A zero result from the record query gives nil rather than an empty
// table.
int ManagerGetFileListFromDB(lua_State* L) {
  if (!ManagerAt(L)) return 0;
  const int limit = lua_isnumber(L, 2) ? IntFromScript(lua_tonumber(L, 2)) : 0;
  const bool received_only = lua_toboolean(L, 3) != 0;
  std::vector<FileRecord> records;
  FileManager* manager = Manager();
  if (manager->records().GetFileListFromDB(manager->last_offline_list_time(), limit, received_only, &records) == 0) {
    lua_pushnil(L);
    return 1;
  }
  // The array part is sized to the record count, and entries are stored from index 1 in record
  // order.
  lua_createtable(L, static_cast<int>(records.size()), 0);
  int index = 1;
  for (const FileRecord& record : records) {
    lua_createtable(L, 0, 7);
    SetField(L, "guid", record.guid);
    SetField(L, "filename", record.name);
    // The 64-bit size is split into two 32-bit halves so each fits a Lua number exactly. For
    // 4294967301 bytes, filesizeHigh is 1 and filesizeLow is 5.
    SetField(L, "filesizeHigh", static_cast<double>(record.size >> 32));
    SetField(L, "filesizeLow", static_cast<double>(record.size & 0xFFFFFFFFu));
    SetField(L, "peerid", IdToScript(static_cast<std::int64_t>(record.peer_id)));
    SetField(L, "sendtime", static_cast<double>(record.time_s));
    SetField(L, "fullpath", record.full_path);
    lua_rawseti(L, -2, index++);
  }
  return 1;
}

// Returns no values, whatever the request does.
int ManagerCheckOfflineFile(lua_State* L) {
  if (ManagerAt(L)) Manager()->RequestOfflineList(0);
  return 0;
}

// Any nonzero IsTransferring result reads as true.
int ManagerIsTransmission(lua_State* L) {
  if (!ManagerAt(L)) return 0;
  lua_pushboolean(L, Manager()->IsTransferring() != 0);
  return 1;
}

// A file's size, or a folder's total; -1 when it cannot be read. Links are not followed.
std::int64_t SizeForSending(const std::string& path) {
  auto info = platform::LinkInfo(path);
  if (!info.ok()) return -1;
  if (info->kind != platform::FileKind::Folder) return static_cast<std::int64_t>(info->size);
  // Only the error_code forms: the throwing ones would carry an unreadable subfolder out
  // through the script's call.
  std::error_code error;
  // The error_code constructor leaves the walk empty when the top folder cannot be opened. The
  // loop then never runs and -1 is returned.
  std::filesystem::recursive_directory_iterator walk(path, error);
  std::uint64_t total = 0;
  // The walk stops at the first error, including one from entering a subfolder. The default
  // directory options do not descend into linked folders.
  for (const std::filesystem::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
    const std::filesystem::directory_entry& entry = *walk;
    // is_symlink is asked first because is_regular_file follows a link; a linked file therefore
    // adds nothing to the total.
    const bool link = entry.is_symlink(error);
    if (error) break;
    const bool file = !link && entry.is_regular_file(error);
    if (error) break;
    if (file) total += entry.file_size(error);
    if (error) break;
  }
  // A partial total is dropped on any error. A folder holding a 10-byte file and an unreadable
  // subfolder gives -1, not 10. An empty folder gives 0.
  return error ? -1 : static_cast<std::int64_t>(total);
}

// Keeps only the text after the last slash, so "/home/docs/report.txt" gives "report.txt"; a path
// without a slash is returned whole.
std::string FilePart(const std::string& path) {
  const std::string trimmed = platform::WithoutTrailingSlash(path);
  const auto slash = trimmed.find_last_of('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// manager:checkFileTable(receiver, paths) -> sendable paths or nil, refused names or nil
int ManagerCheckFileTable(lua_State* L) {
  // The receiver is only used to ask whether a path is already being sent to it.
  if (!ManagerAt(L)) return 0;
  const std::uint64_t receiver = static_cast<std::uint64_t>(IdFromScript(lua_tonumber(L, 2)));
  std::vector<std::string> sendable;
  std::vector<std::string> groups[3];  // unreadable, empty, being sent
  // When argument 3 is not a table, no paths are checked and both results come back nil.
  if (lua_istable(L, 3)) {
    const int count = static_cast<int>(lua_objlen(L, 3));
    for (int i = 1; i <= count; ++i) {
      lua_rawgeti(L, 3, i);
      const std::string path = TextArg(L, -1);
      lua_pop(L, 1);
      const std::int64_t size = SizeForSending(path);
      // The checks run in order, so each path lands in exactly one group. An unreadable path is
      // never asked about being sent, and only readable, non-empty paths reach the manager.
      if (size == -1) {
        groups[0].push_back(FilePart(path));
      } else if (size == 0) {
        groups[1].push_back(FilePart(path));
      } else if (Manager()->IsFileBeingSent(path, receiver) != 0) {
        groups[2].push_back(FilePart(path));
      } else {
        // Sendable entries keep the full path given, while refused entries keep only the name
        // part.
        sendable.push_back(path);
      }
    }
  }
  // Nil, not an empty table, when nothing can be sent; the function always returns two values.
  if (sendable.empty()) {
    lua_pushnil(L);
  } else {
    lua_createtable(L, static_cast<int>(sendable.size()), 0);
    for (std::size_t i = 0; i < sendable.size(); ++i) {
      lua_pushlstring(L, sendable[i].data(), sendable[i].size());
      lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
  }
  if (groups[0].empty() && groups[1].empty() && groups[2].empty()) {
    lua_pushnil(L);
    return 2;
  }
  lua_newtable(L);
  int index = 1;
  for (int group = 0; group < 3; ++group) {
    for (const std::string& name : groups[group]) {
      lua_createtable(L, 0, 2);
      // xtype is the group index plus one: 1 unreadable, 2 empty, 3 already being sent. For paths
      // {missing a, empty b, good c} the results are {c} and {{xtype=1, xname="a"}, {xtype=2,
      // xname="b"}}, ordered by group and then by input.
      SetField(L, "xtype", static_cast<double>(group + 1));
      SetField(L, "xname", name);
      lua_rawseti(L, -2, index++);
    }
  }
  return 2;
}

// Unlike CreatePicUpLoad, the script supplies the path and size itself; the size comes through
// IdFromScript from argument 5.
int ManagerCreateUpLoad(lua_State* L) {
  if (!ManagerAt(L)) return 0;
  const std::uint64_t receiver = static_cast<std::uint64_t>(IdFromScript(lua_tonumber(L, 2)));
  const std::string guid = TextArg(L, 3);
  const std::string path = TextArg(L, 4);
  const std::uint64_t size = static_cast<std::uint64_t>(IdFromScript(lua_tonumber(L, 5)));
  PushTransfer(L, Manager()->MakeSendObj(receiver, guid, path, size, true));
  return 1;
}

// The path is whatever QueryImagePath wrote for the guid, and its result is not checked. When
// PathInfo cannot read the path, the size becomes 0 and the send object is still made.
int ManagerCreatePicUpLoad(lua_State* L) {
  if (!ManagerAt(L)) return 0;
  const std::uint64_t receiver = static_cast<std::uint64_t>(IdFromScript(lua_tonumber(L, 2)));
  const std::string guid = TextArg(L, 3);
  std::string path;
  Manager()->QueryImagePath(guid, &path);
  LOG(LS_INFO) << "file: userid=" << Manager()->user_id() << " find img on local, path=" << path;
  auto info = platform::PathInfo(path);
  const std::uint64_t size = info.ok() ? info->size : 0;
  PushTransfer(L, Manager()->MakeSendObj(receiver, guid, path, size, false));
  return 1;
}

// Makes nothing new: it only returns the receive object the manager already keeps for the guid, or
// nil.
int ManagerCreateDownLoad(lua_State* L) {
  if (!ManagerAt(L)) return 0;
  const std::string guid = TextArg(L, 2);
  auto recv = Manager()->FindRecv(guid);
  if (recv == nullptr) {
    LOG(LS_INFO) << "file: [recv/download]can not find guid " << guid;
    lua_pushnil(L);
    return 1;
  }
  LOG(LS_INFO) << "file: r, findobj succ,status=0";
  PushTransfer(L, recv);
  return 1;
}

int ManagerClearCallback(lua_State* L) {
  if (ManagerAt(L)) Manager()->ClearListeners();
  return 0;
}

// Pushes the guid, sender and name, then the size as high and low 32-bit halves (two values) or
// whole (one value). That is 5 or 4 values.
void PushFileCome(lua_State* L, const FileComeRecord& come, bool split_size) {
  lua_pushlstring(L, come.guid.data(), come.guid.size());
  lua_pushnumber(L, IdToScript(static_cast<std::int64_t>(come.sender_id)));
  lua_pushlstring(L, come.name.data(), come.name.size());
  if (split_size) {
    lua_pushnumber(L, static_cast<double>(come.size >> 32));
    lua_pushnumber(L, static_cast<double>(come.size & 0xFFFFFFFFu));
  } else {
    lua_pushnumber(L, static_cast<double>(come.size));
  }
}

// Push fails when the function's state has closed, and the event is then dropped. Names not
// matched below, and offlineFileNote and OnPicCrash, call the function with no arguments; an
// unmatched name also gets an empty context.
void CallManagerListener(const LuaFunction& function, const FileEvent& event) {
  lua_State* L = function.L;
  if (!function.Push()) return;
  int nargs = 0;
  const char* context = "";
  const std::string& name = event.name;
  if (name == "onlineFileCome") {
    // The 5 values from PushFileCome, plus the folder flag and the file count, make the 7
    // arguments.
    PushFileCome(L, event.come, true);
    lua_pushboolean(L, event.come.is_folder != 0);
    lua_pushnumber(L, event.come.file_count);
    nargs = 7;
    context = "LuaFileManager--onlineFileCome";
  } else if (name == "onlineOffReady" || name == "onlineOffStop" || name == "onlineOffNospace") {
    PushFileCome(L, event.come, false);
    nargs = 4;
    context = "LuaFileManager--onlineOffReady";
  } else if (name == "onlineOffItem") {
    // A single table argument. Its filesize is one number, unlike the split halves of
    // GetFileListFromDB.
    lua_createtable(L, 0, 5);
    SetField(L, "guid", event.come.guid);
    SetField(L, "filename", event.come.name);
    SetField(L, "filesize", static_cast<double>(event.come.size));
    SetField(L, "peerid", IdToScript(static_cast<std::int64_t>(event.come.sender_id)));
    SetField(L, "sendtime", static_cast<double>(event.come.time_s));
    nargs = 1;
    context = "LuaFileManager--onlineOffItem";
  } else if (name == "OnTransferPeerOffline") {
    lua_pushnumber(L, event.command);
    lua_pushnumber(L, IdToScript(static_cast<std::int64_t>(event.notice_id)));
    nargs = 2;
    context = "LuaFileManager--OnTransferPeerOffline";
  } else if (name == "offlineFileNote") {
    context = "LuaFileManager--offlineFileNote";
  } else if (name == "OnPicCrash") {
    context = "Fire-OnPicCrash";
  }
  // Results are discarded and a failed call is only logged; the event source learns nothing of it.
  const int rc = LRT_LuaCall(L, nargs, 0, talk_base::Utf8ToUtf16(context).c_str());
  if (rc != 0) LOG(LS_ERROR) << "fail: lua call. error=" << rc;
}

// manager:On(name, fn)
int ManagerOn(lua_State* L) {
  // Ignored unless argument 3 is a function; "messagecome" is refused silently.
  if (!ManagerAt(L) || lua_type(L, 3) != LUA_TFUNCTION) return 0;
  const std::string name = TextArg(L, 2);
  if (name == "messagecome") return 0;
  lua_pushvalue(L, 3);
  // The registry reference keeps the function alive. The LuaFunction is shared by
  // State().manager_functions and the listener lambda, so a Release through the list makes the
  // lambda's Push fail and later events skip it. Each call adds another entry.
  auto function = std::make_shared<LuaFunction>(LuaFunction{L, luaL_ref(L, LUA_REGISTRYINDEX)});
  State().manager_functions.push_back(function);
  Manager()->AttachListener(name, [function](const FileEvent& event) { CallManagerListener(*function, event); });
  return 0;
}

int ManagerDeleteSelf(lua_State*) { return 0; }

// The all-null entry ends the table. The left-hand strings are the method names scripts call.
const LRT_MethodEntry kManagerMethods[] = {
    {"sendmsg", ManagerSendMsg, nullptr},
    {"IsEngineStateOpen", ManagerIsEngineStateOpen, nullptr},
    {"SavePicPathDB", ManagerSavePicPathDB, nullptr},
    {"DeleteFileFromDB", ManagerDeleteFileFromDB, nullptr},
    {"GetFileListFromDB", ManagerGetFileListFromDB, nullptr},
    {"CheckOfflineFile", ManagerCheckOfflineFile, nullptr},
    {"IsTransmission", ManagerIsTransmission, nullptr},
    {"checkFileTable", ManagerCheckFileTable, nullptr},
    {"CreateUpLoad", ManagerCreateUpLoad, nullptr},
    {"CreatePicUpLoad", ManagerCreatePicUpLoad, nullptr},
    {"CreateDownLoad", ManagerCreateDownLoad, nullptr},
    {"ClearCallback", ManagerClearCallback, nullptr},
    {"On", ManagerOn, nullptr},
    {"DeleteSelf", ManagerDeleteSelf, nullptr},
    {nullptr, nullptr, nullptr},
};

// ---- Orvane.File.Obj

int PushManager(lua_State* L) {
  // Returns nothing unless called on the factory block while a manager exists.
  if (uiengine::ObjectAt(L, 1, kFileFactoryClassName) == nullptr || Manager() == nullptr) return 0;
  LRT_PushObject(L, kFileManagerClassName, Manager());
  return 1;
}

// Both names map to PushManager, so they hand out the same manager object.
const LRT_MethodEntry kFactoryMethods[] = {
    {"OfflineManger", PushManager, nullptr},
    {"OnlineFileManger", PushManager, nullptr},
    {nullptr, nullptr, nullptr},
};

void* GetFileFactory(void*) {
  static int factory;  // the factory has no state; its block just needs an address
  return &factory;
}

}  // namespace
}  // namespace lua_file_trans

void RegisterManagerClass(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterClass(env, kFileManagerClassName, lua_file_trans::kManagerMethods, nullptr, 0);
}

void RegisterFileObj(LRT_Env* env) {
  if (env == nullptr) return;
  // GetFileFactory gives the global its block address.
  LRT_RegisterGlobalObj(env, {lua_file_trans::GetFileFactory, nullptr, kFileObjName, kFileFactoryClassName,
                              lua_file_trans::kFactoryMethods, nullptr});
}
