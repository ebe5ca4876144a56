// Bitmaps of the UI engine. Nothing is drawn here, so a bitmap is the size read from its
// file's header; scripts see it as a "UIE.Bitmap" with GetSize() -> width, height.
#pragma once

#include <istream>

#include "uiengine/lua_runtime.h"

struct GFX_Bitmap;  // counted: the loader's reference, plus one per Lua value holding it

// A bitmap from a PNG or JPEG file (UTF-16 path), or null when the file is missing or is not
// an image of that kind. The caller releases its reference with GFX_ReleaseBitmap.
GFX_Bitmap* GFX_LoadPngFromFile(const char16_t* path);
GFX_Bitmap* GFXP_LoadJpegFromFile(const char16_t* path);
int GFX_ReleaseBitmap(GFX_Bitmap* bitmap);
// Pushes the bitmap to Lua, which keeps a reference of its own until it collects the value.
int UIE_PushBitmap(lua_State* L, GFX_Bitmap* bitmap);

namespace uiengine {

inline constexpr const char* kBitmapClass = "UIE.Bitmap";

struct ImageSize {
  int width = 0;
  int height = 0;
};

// The size from an image's header; false when the bytes are not a well-formed header.
bool ReadPngSize(std::istream& in, ImageSize* size);
bool ReadJpegSize(std::istream& in, ImageSize* size);

ImageSize BitmapSize(const GFX_Bitmap* bitmap);

}  // namespace uiengine
