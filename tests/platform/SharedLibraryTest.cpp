#include "platform/shared_library.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// zlib is in every Debian system; the programs do not need it loaded for this.
TEST(SharedLibrary, OpensByFileNameAndFindsFunctions) {
  SharedLibrary zlib = nullptr;
  ASSERT_TRUE(OpenSharedLibrary("libz.so.1", &zlib).ok());
  using Version = const char* (*)();
  auto version = reinterpret_cast<Version>(FindSharedLibrarySymbol(zlib, "zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  EXPECT_EQ(FindSharedLibrarySymbol(zlib, "noSuchFunction"), nullptr);
}

TEST(SharedLibrary, AMissingLibraryIsAnErrorThatNamesIt) {
  SharedLibrary library = nullptr;
  const Status status = OpenSharedLibrary("liborvane-missing.so.9", &library);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(library, nullptr);
  EXPECT_NE(status.message().find("liborvane-missing.so.9"), std::string::npos);
}

}  // namespace
}  // namespace platform
