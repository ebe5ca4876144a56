#include "talk_base/logging.h"

#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"

namespace talk_base {
namespace {

TEST(Logging, StreamMinimumDecidesWhatIsBuiltAndWritten) {
  test_support::LogCapture capture(LS_INFO);
  LOG(LS_VERBOSE) << "hidden";
  LOG(LS_INFO) << "shown";
  EXPECT_FALSE(capture.Contains("hidden"));
  EXPECT_TRUE(capture.Contains("shown\n"));
}

}  // namespace
}  // namespace talk_base
