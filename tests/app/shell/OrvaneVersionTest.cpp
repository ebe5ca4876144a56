/*
 * Tests the client's version handling. CompareVersion compares dotted numbers part by part,
 * IsUpdaterIdle probes a named mutex, RunUpdater copies the updater to OrvaneUpdateTemp and starts
 * the copy, and DownloadUpdater fetches a missing updater over TLS. LatestVersion asks the update
 * server, which is server 28 in the build's server directory; asking is also split into
 * AskLatestVersion and AwaitLatestVersion, whose time limit runs from the asking on a clock that
 * can be replaced. The request reports back on the calling thread's queue, so tests drain that
 * queue before they end.
 */
#include "app/shell/OrvaneVersion.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/shell/BuildConfig.h"
#include "platform/program_path.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/Thread.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeTlsServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrustedTestCa.h"
#include "tests/support/WaitUntil.h"

namespace {

TEST(OrvaneVersion, ComparesNumbersPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // The result is the difference of the first unequal part: 3 against 10 gives -7, 2 against 1
  // gives 1, and 0 against 5 gives -5.
  const Case cases[] = {
      {"3.2.3.0", "3.2.10.0", -7},  // numbers, not texts
      {"3.2.3.0", "3.2.3.0", 0},
      {"3.2.3.0", "3.1.9.9", 1},
      {"4.0.0.0", "3.9.9.9", 1},
      {"3.2.3.0", "3.2.3.5", -5},
      {"3.2", "3.2.0.0", 0},     // missing parts count as 0
      {"3.2.x.1", "3.2.0.1", 0},  // a part that is no number is 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(OrvaneVersion::CompareVersion(c.a, c.b), c.want);
  }
}

TEST(OrvaneVersion, UpdaterIdleUnlessItsMutexIsHeld) {
  test_support::ScopedRuntimeDir runtime;
  const BuildConfig config(141, "3.2", "");
  OrvaneVersion version(config);
  EXPECT_TRUE(version.IsUpdaterIdle());
  EXPECT_TRUE(version.IsUpdaterIdle()) << "the probe lets go of the mutex at once";
  // A peer program creates and holds the OrvaneUpdater mutex, then prints "created"; only after
  // that line is the probe expected to find it taken.
  test_support::PeerProgram updater({"mutex", "OrvaneUpdater"});
  ASSERT_EQ(updater.ReadLine(), "created");
  EXPECT_FALSE(version.IsUpdaterIdle());
  EXPECT_EQ(version.CurrentVersion(), "3.2.3.0");
}

// A server directory that gives only the update address.
std::string DirectoryWithUpdateAddress(const std::string& address) {
  std::string text = "<buildsettings><build><serverAddr>";
  // Servers 1 to 27 get a placeholder address; only server 28 carries the update address and the
  // query path that LatestVersion appends to it.
  for (int n = 1; n < 28; ++n) text += "<server no=\"" + std::to_string(n) + "\" addr=\"a\"/>";
  text += "<server no=\"28\" addr=\"" + address + "\" upquery=\"update.php?type=getVersion\"/>";
  return text + "</serverAddr></build></buildsettings>";
}

// A temp install tree whose program is <root>/bin/orvane.
struct VersionTree {
  test_support::TempDir dir;
  // Members are set up in declaration order, so dir exists before root, bin and client are built
  // from its path.
  std::string root = dir.path() + "/";
  std::string bin = root + "bin/";
  std::string client = bin + "orvane";
  BuildConfig config;
  explicit VersionTree(const std::string& update_address)
      : config(141, "3.2", DirectoryWithUpdateAddress(update_address)) {
    // The bin folder must exist so the updater copy or download has a place to go.
    std::filesystem::create_directories(bin);
    platform::SetProgramPathForTesting(client);
  }
  ~VersionTree() { platform::SetProgramPathForTesting(""); }
};

TEST(OrvaneVersion, RunUpdaterStartsAFreshCopyWithTheUpdateArguments) {
  VersionTree tree("http://127.0.0.1:1/oim/update/");
  shell_test::CopyProgram(shell_test::StubProgram(), tree.bin + "OrvaneUpdate");
  tree.dir.WriteFile("bin/OrvaneUpdateTemp", "an old copy");
  OrvaneVersion version(tree.config);

  // The updater already sits in bin, so nothing is fetched; the port-1 address only travels on as
  // an argument.
  ASSERT_TRUE(version.RunUpdater("3.2.10.0", "3.2.3.0"));
  const std::string copy = tree.bin + "OrvaneUpdateTemp";
  ASSERT_TRUE(shell_test::WaitForFile(copy + ".args"));
  // The copy is started, not the original, and it gets the update address, the client program, the
  // new version and the current version in that order.
  const std::vector<std::string> want = {copy, "http://127.0.0.1:1/oim/update/", tree.client, "3.2.10.0", "3.2.3.0"};
  EXPECT_EQ(shell_test::RecordedArgs(copy), want);
  EXPECT_TRUE(std::filesystem::is_directory(tree.root + "update"));
  EXPECT_TRUE(std::filesystem::exists(tree.bin + "OrvaneUpdate")) << "the updater itself stays";
}

TEST(OrvaneVersion, NoUpdaterIsRunFromAnUncheckedDownload) {
  // With no updater in bin, RunUpdater has to fetch one, and nothing answers on port 1 for either
  // scheme.
  for (const char* address : {"http://127.0.0.1:1/oim/update/", "https://127.0.0.1:1/oim/update/"}) {
    SCOPED_TRACE(address);
    VersionTree tree(address);
    OrvaneVersion version(tree.config);
    test_support::LogCapture log(talk_base::LS_ERROR);
    EXPECT_FALSE(version.RunUpdater("3.2.10.0", "3.2.3.0"));
    EXPECT_FALSE(std::filesystem::exists(tree.bin + "OrvaneUpdate")) << "no partial file is left";
    EXPECT_FALSE(std::filesystem::exists(tree.bin + "OrvaneUpdateTemp"));
    EXPECT_TRUE(log.Contains("updater")) << log.Text();
  }
}

TEST(OrvaneVersion, TextsThatAreNoVersionsNeverReachTheUpdater) {
  VersionTree tree("http://127.0.0.1:1/oim/update/");
  shell_test::CopyProgram(shell_test::StubProgram(), tree.bin + "OrvaneUpdate");
  OrvaneVersion version(tree.config);
  // A version text with anything after the four numbers, or an empty current version, is refused
  // before any copy is made.
  EXPECT_FALSE(version.RunUpdater("3.2.10.0 --evil", "3.2.3.0"));
  EXPECT_FALSE(version.RunUpdater("3.2.10.0", ""));
  EXPECT_FALSE(std::filesystem::exists(tree.bin + "OrvaneUpdateTemp"));
}

TEST(OrvaneVersion, LatestVersionAsksTheUpdateServer) {
  test_support::FakeHttpServer server;
  server.Enqueue(test_support::HttpReply::Ok("{\"version\":\"3.2.10.0\",\"notes\":\"x\"}", "application/json"));
  const BuildConfig config(141, "3.2", DirectoryWithUpdateAddress(server.Url("/oim/update/")));
  OrvaneVersion version(config);
  EXPECT_EQ(version.LatestVersion(), "3.2.10.0");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "GET");
  // The path is the update address's path followed by server 28's upquery value.
  EXPECT_EQ(server.Requests()[0].path, "/oim/update/update.php?type=getVersion");
}

TEST(OrvaneVersion, AnswersWithoutAUsableVersionGiveNone) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {"status 404 with a version", 404, "{\"version\":\"3.2.10.0\"}", ""},
      {"not four numbers", 200, "{\"version\":\"3.2.10\"}", ""},
      {"a command in the text", 200, "{\"version\":\"3.2.10.0 && x\"}", ""},
      {"a number", 200, "{\"version\":3.2}", ""},
      {"no JSON", 200, "3.2.10.0", ""},
      {"no member", 200, "{\"ver\":\"3.2.10.0\"}", ""},
      {"empty body", 200, "", ""},
      {"comments are allowed", 200, "/* latest */ {\"version\":\"4.0.0.1\"}", "4.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::FakeHttpServer server;
    test_support::HttpReply reply = test_support::HttpReply::Ok(c.body, "application/json");
    reply.status = c.status;
    server.Enqueue(reply);
    const BuildConfig config(141, "3.2", DirectoryWithUpdateAddress(server.Url("/oim/update/")));
    OrvaneVersion version(config);
    EXPECT_EQ(version.LatestVersion(), c.want);
  }
}

// A request given up by the wait still reports to this thread, and must be let do so for
// its thread to be joined before the test ends.
bool WaitForTheReport(const OrvaneVersion& version) {
  // Runs this thread's queue until the request has reported or the test deadline passes; true
  // means it reported.
  return talk_base::CurrentThread()->ProcessMessagesUntil(shell_test::kDeadlineMs,
                                                          [&] { return version.replied(); });
}

TEST(OrvaneVersion, ASilentServerIsGivenUpAtTheTimeLimit) {
  test_support::FakeHttpServer server;
  server.Enqueue(test_support::HttpReply::Of(test_support::HttpReply::Kind::Silence));
  const BuildConfig config(141, "3.2", DirectoryWithUpdateAddress(server.Url("/oim/update/")));
  OrvaneVersion version(config);
  // With a 100 ms limit against a server that never answers, LatestVersion returns an empty text.
  version.set_timeout_ms(100);
  EXPECT_EQ(version.LatestVersion(), "");
  EXPECT_TRUE(WaitForTheReport(version));

  // Nothing listens on port 1, and this failed request also reports back and is drained.
  const BuildConfig nowhere(141, "3.2", DirectoryWithUpdateAddress("http://127.0.0.1:1/oim/update/"));
  OrvaneVersion refused(nowhere);
  EXPECT_EQ(refused.LatestVersion(), "");
  EXPECT_TRUE(WaitForTheReport(refused));
}

// The start asks, makes the client ready, then waits: an answer that came meanwhile is
// taken, and the time limit counts from the asking, not from the wait. The limits here
// are long enough to bound only a failure; the test's clock says when one has passed.
TEST(OrvaneVersion, WorkBetweenAskingAndWaitingCountsAgainstTheTimeLimit) {
  talk_base::Thread* thread = talk_base::CurrentThread();
  test_support::FakeHttpServer answering;
  answering.Enqueue(test_support::HttpReply::Ok("{\"version\":\"3.2.10.0\"}", "application/json"));
  const BuildConfig answered(141, "3.2", DirectoryWithUpdateAddress(answering.Url("/oim/update/")));
  OrvaneVersion quick(answered);
  quick.set_timeout_ms(shell_test::kDeadlineMs);
  ASSERT_TRUE(quick.AskLatestVersion());
  // The first ask starts the request; a second ask on the same object is refused.
  EXPECT_FALSE(quick.AskLatestVersion()) << "one request per check";
  // Waiting until the report is queued means the answer is already there when AwaitLatestVersion
  // is called, and it must take that answer.
  ASSERT_TRUE(test_support::WaitUntil([&] { return thread->PendingMessageCount() > 0; }, test_support::PollStep()))
      << "the request's report is queued for this thread";
  EXPECT_EQ(quick.AwaitLatestVersion(), "3.2.10.0");

  // The answer is held until the work after the asking has used up the whole limit; once
  // it is let go, only a wait that restarted the limit would still take it.
  test_support::FakeHttpServer holding;
  test_support::HttpReply late = test_support::HttpReply::Ok("{\"version\":\"3.2.10.0\"}", "application/json");
  late.held = true;
  holding.Enqueue(late);
  const BuildConfig unanswered(141, "3.2", DirectoryWithUpdateAddress(holding.Url("/oim/update/")));
  OrvaneVersion slow(unanswered);
  // 0xFFFFFF00 is 256 below 2^32, so any limit longer than 256 ms ends after the counter wraps to
  // small numbers.
  std::uint32_t now = 0xFFFFFF00u;  // the limit is counted across the clock's wrap
  slow.set_clock([&now] { return now; });
  slow.set_timeout_ms(shell_test::kDeadlineMs);
  ASSERT_TRUE(slow.AskLatestVersion());
  ASSERT_TRUE(holding.WaitForHeld(1));
  // The clock moves by the whole limit before the answer is let go, so the limit has fully passed
  // when AwaitLatestVersion begins.
  now += shell_test::kDeadlineMs;
  holding.ReleaseHeld();
  EXPECT_EQ(slow.AwaitLatestVersion(), "") << "the whole limit again after it had passed";
  ASSERT_TRUE(WaitForTheReport(slow));
  EXPECT_EQ(slow.LatestVersion(), "3.2.10.0") << "an answer after the limit is still kept";
}

TEST(OrvaneVersion, TheMissingUpdaterComesOverTlsFromATrustedServerOnly) {
  test_support::TrustedTestCa ca;
  test_support::TestCa stranger("Someone Else's CA");
  struct Case {
    const char* what;
    test_support::TestCertificate cert;
    bool want;
  };
  // Both certificates are issued for the loopback address, so only the issuer decides whether the
  // download succeeds.
  const Case cases[] = {{"trusted", ca.IssueLoopback(), true}, {"untrusted", stranger.IssueLoopback(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::FakeHttpServer server;
    server.Enqueue(test_support::HttpReply::Ok("#!/bin/sh\necho updater\n", "application/octet-stream"));
    // The TLS server ends the TLS link and forwards to the plain HTTP server, whose request list
    // shows what got through.
    test_support::FakeTlsServer tls(c.cert, test_support::FakeTlsServer::RelayTo(server.port()));
    VersionTree tree("https://127.0.0.1:" + std::to_string(tls.port()) + "/oim/");
    OrvaneVersion version(tree.config);
    const std::string target = tree.bin + "OrvaneUpdate";
    EXPECT_EQ(version.DownloadUpdater(target, "3.2.10.0"), c.want);
    if (c.want) {
      ASSERT_EQ(server.Requests().size(), 1u);
      // The file's path is the address's path, then update/orvane, the version and the file name,
      // joined with no separator.
      EXPECT_EQ(server.Requests()[0].path, "/oim/update/orvane3.2.10.0OrvaneUpdate");
      EXPECT_EQ(test_support::TempDir::ReadFile(target), "#!/bin/sh\necho updater\n");
      // The downloaded file must be executable for the current user.
      EXPECT_EQ(::access(target.c_str(), X_OK), 0);  // the hand-off must be able to start it
    } else {
      EXPECT_TRUE(server.Requests().empty());  // the request never left the client
    }
  }
}

}  // namespace
