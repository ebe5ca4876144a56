/*
 * Builds minimal PNG and JPEG headers in memory and checks that ReadPngSize and ReadJpegSize take
 * the right width and height from them or refuse them. Png writes a signature, an IHDR chunk with
 * width and height, and a zero CRC, so the reader accepts a header whose CRC is zero. Segment and
 * Frame build JPEG marker segments and the frame body the JPEG reader looks for. The last two
 * tests load such files from a temporary directory into bitmaps that Lua scripts hold and query,
 * then cover missing files, wrong formats and a null bitmap.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/LuaHost.h"
#include "tests/support/TempDir.h"
#include "uiengine/uiengine.h"

namespace {

using test_support::LuaHost;
using test_support::TempDir;

std::string Png(std::uint32_t width, std::uint32_t height) {
  std::string b("\x89PNG\r\n\x1a\n", 8);
  b += std::string("\0\0\0\x0dIHDR", 8);
  // Each side goes in big-endian, high byte first: 640 is 0x280, written as 00 00 02 80.
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
  }
  // The result is 33 bytes: 8 of signature, 8 of chunk length and type, 8 of width and height, 5
  // more, and 4 of CRC.
  return b + std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');  // depth, type..., CRC
}

std::string Segment(unsigned char marker, const std::string& body) {
  // The JPEG length field counts its own two bytes but not the marker: a 14-byte body gives 16,
  // written as 00 10.
  const std::size_t length = body.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} + body;
}

// Height comes before width in this frame body, the reverse of the PNG header; the result is
// always 9 bytes.
std::string Frame(int width, int height) {
  return std::string{8, static_cast<char>(height >> 8), static_cast<char>(height & 0xFF),
                     static_cast<char>(width >> 8), static_cast<char>(width & 0xFF), 1, 1, 0x11, 0};
}

const std::string kSoi("\xFF\xD8", 2);

TEST(ImageHeaders, PngSizes) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    int width, height;
  };
  // "cut in the header" keeps 20 bytes, which ends right after the width, and "first chunk not
  // IHDR" overwrites byte 12, the first letter of the chunk type. Sides are accepted only from 1
  // up to 0x7FFFFFFF.
  const Case cases[] = {
      {"plain", Png(640, 480), true, 640, 480},
      {"largest side", Png(0x7FFFFFFF, 1), true, 0x7FFFFFFF, 1},
      {"side past 31 bits", Png(0x80000000u, 1), false, 0, 0},
      {"zero width", Png(0, 10), false, 0, 0},
      {"cut in the header", Png(640, 480).substr(0, 20), false, 0, 0},
      {"wrong signature", "GIF89a" + Png(1, 1).substr(6), false, 0, 0},
      {"first chunk not IHDR", [] { std::string b = Png(1, 1); b[12] = 'X'; return b; }(), false, 0, 0},
      {"a JPEG", kSoi + Segment(0xC0, Frame(5, 5)), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.bytes);
    uiengine::ImageSize size;
    ASSERT_EQ(uiengine::ReadPngSize(in, &size), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::make_pair(size.width, size.height), std::make_pair(c.width, c.height));
    }
  }
}

TEST(ImageHeaders, JpegSizes) {
  // A 14-byte APP0 body that the reader has to step over before it reaches the frame.
  const std::string app0 = Segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
  // 5000 bytes need a length above 255, so skipping this segment uses both length bytes.
  const std::string exif = Segment(0xE1, std::string(5000, 'x'));
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    int width, height;
  };
  // C4 and CC lie in the C0 to CF marker range yet are not frames, so the reader must skip them. A
  // scan before any frame, a length below two or past the end, and a byte other than FF between
  // segments all end in a refusal. The extra FF FF before FF C1 are fill bytes the reader passes
  // over.
  const Case cases[] = {
      {"baseline after JFIF", kSoi + app0 + Segment(0xC0, Frame(1024, 768)), true, 1024, 768},
      {"progressive after a large EXIF block", kSoi + exif + Segment(0xC2, Frame(3, 65535)), true, 3, 65535},
      {"fill bytes before a marker", kSoi + "\xFF\xFF" + Segment(0xC1, Frame(7, 9)), true, 7, 9},
      {"tables that share the frame range are skipped",
       kSoi + Segment(0xC4, std::string(20, '\0')) + Segment(0xCC, "ab") + Segment(0xC0, Frame(2, 2)), true, 2, 2},
      {"scan before any frame", kSoi + Segment(0xDA, "abc") + Segment(0xC0, Frame(2, 2)), false, 0, 0},
      {"no frame at all", kSoi + app0, false, 0, 0},
      {"segment longer than the file", kSoi + "\xFF\xE1\x7F\xFF" + "abc", false, 0, 0},
      {"segment length below two", kSoi + "\xFF\xE0\x00\x01", false, 0, 0},
      {"frame cut short", kSoi + Segment(0xC0, "\x08\x01"), false, 0, 0},
      {"zero height", kSoi + Segment(0xC0, Frame(5, 0)), false, 0, 0},
      {"garbage between segments", kSoi + "x" + Segment(0xC0, Frame(5, 5)), false, 0, 0},
      {"a PNG", Png(4, 4), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.bytes);
    uiengine::ImageSize size;
    ASSERT_EQ(uiengine::ReadJpegSize(in, &size), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::make_pair(size.width, size.height), std::make_pair(c.width, c.height));
    }
  }
}

TEST(Bitmap, ScriptsReadTheSizeOfALoadedBitmap) {
  TempDir dir;
  const std::u16string png = talk_base::Utf8ToUtf16(dir.WriteFile("a.png", Png(32, 16)));
  const std::u16string jpeg = talk_base::Utf8ToUtf16(dir.WriteFile("b.jpg", kSoi + Segment(0xC0, Frame(8, 4))));
  LuaHost host;
  lua_State* L = host.state();
  // Each loader's bitmap is pushed onto the Lua stack, and the C side's own reference is dropped
  // right away.
  for (GFX_Bitmap* bitmap : {GFX_LoadPngFromFile(png.c_str()), GFXP_LoadJpegFromFile(jpeg.c_str())}) {
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(UIE_PushBitmap(L, bitmap), 0);
    GFX_ReleaseBitmap(bitmap);  // the Lua value keeps the bitmap alive on its own
  }
  // lua_setglobal pops the top value, so the JPEG, pushed last, is named first.
  lua_setglobal(L, "jpeg");
  lua_setglobal(L, "png");
  // A full collection here shows that the globals alone keep both bitmaps alive before their sizes
  // are read.
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(host.String("table.concat({png:GetSize()}, 'x') .. ' ' .. table.concat({jpeg:GetSize()}, 'x')"),
            "32x16 8x4");
  ASSERT_TRUE(host.Run("png = nil jpeg = nil collectgarbage()"));  // ASan checks the last release
}

TEST(Bitmap, MissingFilesAndOtherFormatsGiveNone) {
  TempDir dir;
  const std::u16string png = talk_base::Utf8ToUtf16(dir.WriteFile("a.png", Png(32, 16)));
  const std::u16string text = talk_base::Utf8ToUtf16(dir.WriteFile("t.jpg", "just text"));
  const std::u16string missing = talk_base::Utf8ToUtf16(dir.Join("none.png"));
  EXPECT_EQ(GFX_LoadPngFromFile(missing.c_str()), nullptr);
  EXPECT_EQ(GFXP_LoadJpegFromFile(text.c_str()), nullptr);
  EXPECT_EQ(GFXP_LoadJpegFromFile(png.c_str()), nullptr);
  EXPECT_EQ(GFX_LoadPngFromFile(nullptr), nullptr);
  LuaHost host;
  // A null bitmap is refused yet still leaves nil on the stack, which is why the value is popped.
  EXPECT_NE(UIE_PushBitmap(host.state(), nullptr), 0);
  EXPECT_TRUE(lua_isnil(host.state(), -1));
  lua_pop(host.state(), 1);
}

}  // namespace
