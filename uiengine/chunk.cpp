// Chunks: one function taken from a module file, for callers outside the package's scripts.
#include "uiengine/lua_runtime.h"

#include <string>

#include "talk_base/base/text_conversion.h"
#include "uiengine/EngineState.h"

struct LRT_Chunk {
  std::string path;      // UTF-8
  std::string function;  // the name the module defines it under
};

int LRT_CreateChunkFromModule(const char*, const char16_t* path, const char* function_name, LRT_Chunk** chunk) {
  if (chunk == nullptr) return 1;
  *chunk = nullptr;
  if (path == nullptr || *path == u'\0' || function_name == nullptr || *function_name == '\0') return 1;
  *chunk = new LRT_Chunk{talk_base::Utf16ToUtf8(path), function_name};
  return 0;
}

int LRT_PrepareChunk(LRT_Runtime* runtime, LRT_Chunk* chunk) {
  lua_State* L = LRT_GetLuaState(runtime);
  if (L == nullptr || chunk == nullptr) return 1;
  const int top = lua_gettop(L);
  if (luaL_loadfile(L, chunk->path.c_str()) != 0) {
    uiengine::SetLastError(uiengine::ErrorText(L, -1));
    lua_settop(L, top);
    return 1;
  }
  // The module runs like any script of the package, then its function is read from the globals.
  if (lua_pcall(L, 0, 0, 0) != 0) {
    uiengine::SetLastError(uiengine::ErrorText(L, -1));
    lua_settop(L, top);
    return 1;
  }
  lua_getglobal(L, chunk->function.c_str());
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    uiengine::SetLastError(chunk->path + ": no function " + chunk->function);
    return 1;
  }
  return 0;
}

int LRT_ReleaseChunk(LRT_Chunk* chunk) {
  if (chunk == nullptr) return 1;
  delete chunk;
  return 0;
}
