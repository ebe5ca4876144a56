/*
 * Checks the error plumbing. A Result holds a value or a Status whose code survives a prefix added
 * to its message. errno values map to socket and system error numbers. Compiled-in resources are
 * found by type and id, and the program path is absolute unless overridden for testing.
 */
#include "platform/Status.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/error_numbers.h"
#include "platform/program_path.h"
#include "platform/resources.h"

namespace platform {
namespace {

// Odd input returns a Status that converts into a failed Result<int>. Even input returns its half
// as the value: 8 gives 4.
Result<int> Half(int n) {
  if (n % 2 != 0) return Status::Error(kErrorInvalidParameter, "odd");
  return n / 2;
}

TEST(Status, CarriesCodeAndContextUpward) {
  EXPECT_TRUE(Status::OK().ok());
  Result<int> good = Half(8);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 4);
  Result<int> bad = Half(3);
  ASSERT_FALSE(bad.ok());
  // WithPrefix prepends text to the message and keeps the code.
  Status st = bad.move_as_status().WithPrefix("halving: ");
  EXPECT_EQ(st.code(), kErrorInvalidParameter);
  EXPECT_EQ(st.message(), "halving: odd");
}

TEST(ErrorNumbers, MapsErrnoToTheSystemsNumbers) {
  // Each errno is checked against both tables; 0 maps to 0 in each.
  struct Case { int err, socket, system; };
  const Case cases[] = {
      {EAGAIN, 10035, 232},       {EINPROGRESS, 10035, 31}, {EALREADY, 10037, 31},
      {ECONNRESET, 10054, 31},    {ENOTCONN, 10057, 31},    {ETIMEDOUT, 10060, 1460},
      {ECONNREFUSED, 10061, 31},  {ENOENT, 10022, 2},       {EACCES, 10013, 5},
      {EEXIST, 10022, 183},       {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(SocketErrorFromErrno(c.err), c.socket);
    EXPECT_EQ(SystemErrorFromErrno(c.err), c.system);
  }
}

TEST(Resources, LooksUpCompiledFilesByTypeAndId) {
  auto text = FindResourceText("TEST", "1");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "hello resource\n");
  EXPECT_FALSE(FindResource("TEST", "2").has_value());
  EXPECT_FALSE(FindResource("NOPE", "1").has_value());
}

TEST(ProgramPath, IsAbsoluteAndOverridable) {
  EXPECT_EQ(ProgramPath().front(), '/');
  SetProgramPathForTesting("/opt/x/bin/orvane");
  EXPECT_EQ(ProgramPath(), "/opt/x/bin/orvane");
  // An empty override brings back the real path rather than setting an empty one.
  SetProgramPathForTesting("");
  EXPECT_NE(ProgramPath(), "/opt/x/bin/orvane");
}

}  // namespace
}  // namespace platform
