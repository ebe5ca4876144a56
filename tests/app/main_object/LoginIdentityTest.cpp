// The list versions read from a kept login answer: where they sit, and an answer too
// short to hold them.
#include "app/main_object/LoginIdentity.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/PacketBytes.h"

namespace main_object_test {
namespace {

TEST(LoginIdentity, TheListVersionsAreReadFromTheKeptAnswer) {
  const std::vector<std::uint8_t> whole =
      test_support::PacketBytes().Zeros(20).Text("KEY", 40).Zeros(400).U32(3).U32(0xFFFFFFFE).U32(5).Take();
  const auto versions = LoginAnswerVersions(whole);
  ASSERT_TRUE(versions.has_value());
  EXPECT_EQ(versions->personalVersion, 3);
  EXPECT_EQ(versions->friendVersion, -2);
  EXPECT_EQ(versions->teamVersion, 5);

  const std::vector<std::uint8_t> short_answer(whole.begin(), whole.end() - 1);
  EXPECT_FALSE(LoginAnswerVersions(short_answer).has_value());
  EXPECT_FALSE(LoginAnswerVersions({}).has_value());
}

}  // namespace
}  // namespace main_object_test
