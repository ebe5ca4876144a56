// Bitmaps: image sizes read from PNG and JPEG headers, counted references, the Lua class.
#include "uiengine/bitmap.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "talk_base/base/text_conversion.h"

// Holds only the size read from the file's header; references starts at 1 for the loader's caller,
// and each UIE_PushBitmap adds one that BitmapCollect gives back.
struct GFX_Bitmap {
  int references = 1;
  uiengine::ImageSize size;
};

namespace {

// The largest int, so the cast in ReadPngSize keeps every width and height that passes the check.
constexpr std::uint32_t kMaxSide = 0x7FFFFFFF;

// True only when all n bytes arrived; a short read at the end of the stream gives false rather
// than a partly filled buffer.
bool ReadBytes(std::istream& in, unsigned char* out, std::size_t n) {
  in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
  return static_cast<std::size_t>(in.gcount()) == n;
}

std::uint32_t BigEndian(const unsigned char* p, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

bool IsStartOfFrame(int marker) {
  // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share the range
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A file that cannot be opened, or whose header read_size rejects, gives null, so no bitmap exists
// without a size.
GFX_Bitmap* LoadBitmap(const char16_t* path, bool (*read_size)(std::istream&, uiengine::ImageSize*)) {
  if (path == nullptr) return nullptr;
  std::ifstream in(talk_base::Utf16ToUtf8(path), std::ios::binary);
  uiengine::ImageSize size;
  if (!in || !read_size(in, &size)) return nullptr;
  return new GFX_Bitmap{1, size};
}

// The pointer is null once BitmapCollect has given back this block's reference.
GFX_Bitmap* BitmapAt(lua_State* L) {
  return *static_cast<GFX_Bitmap**>(luaL_checkudata(L, 1, uiengine::kBitmapClass));
}

int BitmapGetSize(lua_State* L) {
  const GFX_Bitmap* bitmap = BitmapAt(L);
  if (bitmap == nullptr) return 0;
  lua_pushinteger(L, bitmap->size.width);
  lua_pushinteger(L, bitmap->size.height);
  return 2;
}

// Lua's __gc: drops the reference this value held and clears the block, so a later call finds null
// instead of a freed bitmap.
int BitmapCollect(lua_State* L) {
  auto** block = static_cast<GFX_Bitmap**>(luaL_checkudata(L, 1, uiengine::kBitmapClass));
  GFX_ReleaseBitmap(*block);
  *block = nullptr;
  return 0;
}

}  // namespace

namespace uiengine {

bool ReadPngSize(std::istream& in, ImageSize* size) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char head[24];  // signature, IHDR length and type, width, height
  if (!ReadBytes(in, head, sizeof head)) return false;
  if (!std::equal(kSignature, kSignature + 8, head)) return false;
  // The first chunk must be IHDR with its fixed 13-byte length, which puts width and height at
  // offsets 16 and 20.
  if (BigEndian(head + 8, 4) != 13 || std::string(reinterpret_cast<char*>(head + 12), 4) != "IHDR") return false;
  const std::uint32_t width = BigEndian(head + 16, 4);
  const std::uint32_t height = BigEndian(head + 20, 4);
  // Zero sides are rejected, as are sides above kMaxSide, which would turn negative as int.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
  *size = {static_cast<int>(width), static_cast<int>(height)};
  return true;
}

bool ReadJpegSize(std::istream& in, ImageSize* size) {
  unsigned char b[8];
  if (!ReadBytes(in, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return false;
  for (;;) {  // each turn consumes bytes, so the end of the stream ends the walk
    if (!ReadBytes(in, b, 1) || b[0] != 0xFF) return false;
    int marker = 0xFF;
    while (marker == 0xFF) {  // fill bytes may pad a marker
      if (!ReadBytes(in, b, 1)) return false;
      marker = b[0];
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length follows
    if (marker == 0xD9 || marker == 0xDA || marker == 0x00) return false;  // image data before a frame
    if (!ReadBytes(in, b, 2)) return false;
    // The two-byte segment length counts itself but not the marker, so 2 is an empty segment and 0
    // or 1 is malformed.
    const std::uint32_t length = BigEndian(b, 2);
    if (length < 2) return false;
    if (IsStartOfFrame(marker)) {
      // A frame header is precision (one byte), then height and width, two bytes each, big-endian;
      // length 8 is the least that holds them.
      if (length < 8 || !ReadBytes(in, b, 5)) return false;
      const int height = static_cast<int>(BigEndian(b + 1, 2));
      const int width = static_cast<int>(BigEndian(b + 3, 2));
      if (width == 0 || height == 0) return false;
      *size = {width, height};
      return true;
    }
    // Skips the rest of the segment; a file that ends inside it fails through the gcount check.
    if (!in.ignore(length - 2) || static_cast<std::uint32_t>(in.gcount()) != length - 2) return false;
  }
}

ImageSize BitmapSize(const GFX_Bitmap* bitmap) { return bitmap != nullptr ? bitmap->size : ImageSize{}; }

}  // namespace uiengine

GFX_Bitmap* GFX_LoadPngFromFile(const char16_t* path) { return LoadBitmap(path, uiengine::ReadPngSize); }

GFX_Bitmap* GFXP_LoadJpegFromFile(const char16_t* path) { return LoadBitmap(path, uiengine::ReadJpegSize); }

// 1 for null, else 0; the bitmap is deleted when its last reference goes.
int GFX_ReleaseBitmap(GFX_Bitmap* bitmap) {
  if (bitmap == nullptr) return 1;
  if (--bitmap->references == 0) delete bitmap;
  return 0;
}

int UIE_PushBitmap(lua_State* L, GFX_Bitmap* bitmap) {
  if (L == nullptr) return 1;
  if (bitmap == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  auto** block = static_cast<GFX_Bitmap**>(lua_newuserdata(L, sizeof(GFX_Bitmap*)));
  *block = nullptr;  // empty until the metatable is set, so a failure in between leaks nothing
  // luaL_newmetatable is true only the first time the class is met in this state, so __gc and
  // GetSize are set once and shared by every later bitmap.
  if (luaL_newmetatable(L, uiengine::kBitmapClass)) {
    lua_pushcfunction(L, BitmapCollect);
    lua_setfield(L, -2, "__gc");
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, BitmapGetSize);
    lua_setfield(L, -2, "GetSize");
    lua_setfield(L, -2, "__index");
  }
  lua_setmetatable(L, -2);
  // The count rises only once the value has its __gc, so every reference added here is given back
  // by BitmapCollect.
  ++bitmap->references;
  *block = bitmap;
  return 0;
}
