#include "platform/product_version.h"

#include <gtest/gtest.h>

#include "platform/error_numbers.h"
#include "platform/program_path.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

using namespace std::string_literals;

// Built at run time: a whole marker written as one literal would sit in this test
// program itself and be found in place of the real one.
std::string Marker(const std::string& version) { return "Orvane" + "ProductVersion="s + version; }

TEST(ProductVersion, IsReadBackFromAProgramFile) {
  EXPECT_EQ(ProductVersionText(), "3.2.3.0");
  EXPECT_EQ(ProductVersion(), (VersionParts{3, 2, 3, 0}));
  Result<VersionParts> own = ReadProductVersion(ProgramPath());  // this test links the marker in
  ASSERT_TRUE(own.ok()) << own.status().message();
  EXPECT_EQ(*own, (VersionParts{3, 2, 3, 0}));

  test_support::TempDir dir;
  struct Case {
    const char* what;
    std::string content;
    bool found;
    VersionParts parts;
  };
  const Case cases[] = {
      {"marker among other bytes", "\x7f" "ELF\0\0"s + Marker("") + "\0"s + Marker("1.0.12.3") + "\0"s,
       true, {1, 0, 12, 3}},
      {"no marker", "just some bytes", false, {}},
      {"part too large", Marker("1.2.3.65536"), false, {}},
      {"three parts", Marker("1.2.3") + "\0"s, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<VersionParts> read = ReadProductVersion(dir.WriteFile("program", c.content));
    EXPECT_EQ(read.ok(), c.found);
    if (c.found && read.ok()) {
      EXPECT_EQ(*read, c.parts);
    }
  }
  EXPECT_FALSE(ReadProductVersion(dir.Join("absent")).ok());
}

}  // namespace
}  // namespace platform
