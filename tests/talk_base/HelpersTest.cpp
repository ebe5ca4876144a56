#include "talk_base/base/helpers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/program_path.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace talk_base {
namespace {

// Refuses both seeding and generating, which drives InitRandom and NewRandomId32 down their error
// paths and makes them log.
class FailingGenerator : public RandomGenerator {
 public:
  bool Init(const void*, std::size_t) override { return false; }
  bool Generate(void*, std::size_t) override { return false; }
};

TEST(RandomIds, FailingSourceGivesAnErrorNotAnId) {
  platform::Result<std::uint32_t> first = NewRandomId32();
  platform::Result<std::uint32_t> second = NewRandomId32();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_NE(*first, *second);  // 1 in 2^32 of a false alarm

  test_support::LogCapture log;
  SetRandomGeneratorForTesting(std::make_unique<FailingGenerator>());
  EXPECT_FALSE(InitRandom(nullptr, 0));
  platform::Result<std::uint32_t> failed = NewRandomId32();
  // The real generator is restored before any check, so a failing assertion cannot leave the
  // refusing one installed.
  SetRandomGeneratorForTesting(nullptr);
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(log.Contains("Error(helpers.cpp:"));
  EXPECT_TRUE(log.Contains("Failed to init random generator!\n"));
  EXPECT_TRUE(log.Contains("Failed to generate random id!\n"));
  // With the real generator back, a 4-byte seed is accepted and ids come again.
  EXPECT_TRUE(InitRandom("seed", 4));
  EXPECT_TRUE(NewRandomId32().ok());
}

TEST(ParseDigitsInt64, ReadsTheFirstRunOfDigits) {
  struct Case {
    const char* text;
    std::int64_t want;
  };
  // Non-digits before the first digit are skipped, and reading stops at the first non-digit after
  // it. The digits build up as an unsigned 64-bit value that wraps: 2^64 - 1 reads back as -1, and
  // 2^64 wraps to 0.
  const Case cases[] = {
      {"abc123def", 123},
      {"no digits", 0},
      {"", 0},
      {"-42", 42},  // a sign is never read
      {"12a34", 12},
      {"id: 9223372036854775807", INT64_MAX},
      {"18446744073709551615", -1},  // all ones as unsigned
      {"18446744073709551616", 0},   // wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDigitsInt64(c.text), c.want);
  }
  // A null pointer gives -1, unlike an empty string, which gives 0.
  EXPECT_EQ(ParseDigitsInt64(nullptr), -1);
}

TEST(DataRoot, IsTheFolderAboveTheProgramsFolderAsAFreshValue) {
  platform::SetProgramPathForTesting("/opt/orvane/bin/orvane");
  // The program file and its folder are dropped: "/opt/orvane/bin/orvane" gives "/opt/orvane/".
  const std::string first = GetDataRootA();
  platform::SetProgramPathForTesting("/srv/other/bin/orvane");
  const std::string second = GetDataRootA();
  platform::SetProgramPathForTesting("");
  // first must still hold the earlier root after the program path changed, so each call returns
  // its own string.
  EXPECT_EQ(first, "/opt/orvane/");  // not rewritten by the later call
  EXPECT_EQ(second, "/srv/other/");
}

TEST(ProductVersionNumber, JoinsTheFourParts) {
  // Null and the running test program both yield 3230. A file without the marker, a missing file,
  // or a version with very large parts all yield 0.
  EXPECT_EQ(GetProductVersionNumber(nullptr), 3230);
  EXPECT_EQ(GetProductVersionNumber(platform::ProgramPath().c_str()), 3230);
  test_support::TempDir dir;
  EXPECT_EQ(GetProductVersionNumber(dir.WriteFile("plain", "no version here").c_str()), 0);
  EXPECT_EQ(GetProductVersionNumber(dir.WriteFile("v", std::string("Orvane") + "ProductVersion=1.0.12.3").c_str()),
            10123);
  EXPECT_EQ(GetProductVersionNumber(dir.WriteFile("big", std::string("Orvane") + "ProductVersion=9.65535.65535.1").c_str()), 0);
  EXPECT_EQ(GetProductVersionNumber(dir.Join("absent").c_str()), 0);
}

TEST(Ipv4Helpers, ResolveAndFindAFreePort) {
  // Dotted text is parsed without a lookup, and the result is in network byte order.
  EXPECT_EQ(ResolveHostIPv4("10.1.2.3"), htonl(0x0A010203));
  EXPECT_EQ(ResolveHostIPv4(nullptr), 0u);
  EXPECT_EQ(ResolveHostIPv4("localhost"), htonl(INADDR_LOOPBACK));

  const std::uint16_t port = FindFreeTcpPort();
  // Neither 0 nor 0xFFFF may be returned. Binding the port on loopback afterwards proves it was
  // really free.
  ASSERT_NE(port, 0xFFFF);
  ASSERT_NE(port, 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

TEST(NowMillis, IsWallClockMilliseconds) {
  using namespace std::chrono;
  // Readings taken just before and just after bracket NowMillis, so the wall clock is checked
  // without a tolerance.
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const std::uint64_t now = NowMillis();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_GE(now, static_cast<std::uint64_t>(before));
  EXPECT_LE(now, static_cast<std::uint64_t>(after));
}

TEST(DebugPrint, FormatsAndCutsToTheBuffer) {
  std::vector<std::string> seen;
  platform::SetDebugOutputHookForTesting([&](std::string_view text) { seen.emplace_back(text); });
  DebugPrint("GroupService : ERROR_ACK_ID: type(%d) reason(%d)\r\n", 3, 35);
  DebugPrint("%s", std::string(9000, 'x').c_str());
  DebugPrintW(L"%ls %d", L"\u622a\u5c4f", 7);
  platform::SetDebugOutputHookForTesting(nullptr);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "GroupService : ERROR_ACK_ID: type(3) reason(35)\r\n");
  // The 9000-byte text is cut to 8191 characters, one short of an 8192-byte buffer with its
  // terminator.
  EXPECT_EQ(seen[1], std::string(8191, 'x'));
  // The wide format and its arguments reach the hook as UTF-8 bytes.
  EXPECT_EQ(seen[2], "\xE6\x88\xAA\xE5\xB1\x8F 7");
}

}  // namespace
}  // namespace talk_base
