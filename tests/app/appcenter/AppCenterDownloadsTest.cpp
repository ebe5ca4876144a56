/*
 * Tests AppCenterDownloads against a local HTTPS server and a temporary folder. A good archive is
 * fetched once with GET and unpacked into res/app with nothing else left behind. Failed or refused
 * downloads leave res/app empty. A download under way ends on Cancel, on a newer Fetch, or on
 * destruction. Completion is seen by polling finished(), and each case compares the file lists
 * under the temp root.
 */
#include "app/appcenter/AppCenterDownloads.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/app/appcenter/AppCenterTestKit.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using app_center_test::Archive;
using app_center_test::FilesBelow;
using app_center_test::HttpsServer;
using test_support::HttpReply;
using test_support::TempDir;

// The timeout is long so that only cancelling, replacing or destroying ends a hanging download in
// these tests.
constexpr int kLongTimeoutMs = 60000;  // a download ends by what the test does, never by this

AppCenterPlaces PlacesIn(const TempDir& root, const std::string& address) {
  // Builds the places from the address, the temp root with a trailing slash, and res/app under
  // that root.
  return {address, root.path() + "/", root.Join("res/app")};
}

bool WaitFinished(const AppCenterDownloads& downloads, int n) {
  // Polls until at least n downloads have reported; returns false if WaitUntil gives up first.
  return test_support::WaitUntil([&] { return downloads.finished() >= n; }, test_support::PollStep());
}

TEST(AppCenterDownloads, FetchesOverHttpsAndUnpacksIntoTheResourceFolder) {
  HttpsServer server;
  server.http.Route("/Center?v=1", HttpReply::Ok(Archive(), "application/zip"));
  TempDir root;
  // Kept to check afterwards that unpacking leaves the process's current folder unchanged.
  const std::string cwd = platform::CurrentFolder().value();
  AppCenterDownloads downloads(kLongTimeoutMs);
  downloads.Fetch(PlacesIn(root, server.Url("/Center?v=1")));
  ASSERT_TRUE(WaitFinished(downloads, 1));

  const std::string target = root.Join("res/app");
  // Folders are listed as well as files, so the archive's nested folders must come out too.
  EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"img", "img/icons", "img/icons/a.png", "index.lua", "ro.txt"}));
  EXPECT_EQ(TempDir::ReadFile(target + "/img/icons/a.png"), std::string(4000, 'p'));
  EXPECT_TRUE(std::filesystem::is_directory(target + "/img/icons"));
  struct stat st {};
  ASSERT_EQ(::stat((target + "/ro.txt").c_str(), &st), 0);
  // 0200 is the owner-write bit.
  EXPECT_NE(st.st_mode & 0200, 0u) << "entries come out writable";
  // Nothing beside the resource folder: no archive left, nothing escaped.
  EXPECT_EQ(FilesBelow(root.path()).size(), FilesBelow(target).size() + 2);  // + "res", "res/app"
  EXPECT_EQ(platform::CurrentFolder().value(), cwd);
  ASSERT_EQ(server.http.Requests().size(), 1u);
  EXPECT_EQ(server.http.Requests()[0].method, "GET");
  EXPECT_EQ(server.http.Requests()[0].path, "/Center?v=1");
}

TEST(AppCenterDownloads, UnpacksNothingFromAFailedOrRefusedDownload) {
  struct Case {
    const char* what;
    bool trusted;
    bool plain_http;
    HttpReply reply;
    bool reaches_server;
  };
  const std::string archive = Archive();
  const Case cases[] = {
      {"not found", true, false, HttpReply::Ok("no"), true},
      {"not an archive", true, false, HttpReply::Ok("just text"), true},
      {"archive cut short", true, false, HttpReply::Ok(archive.substr(0, archive.size() / 2)), true},
      {"plain http address", true, true, HttpReply::Ok(archive), false},
      {"certificate of an unknown CA", false, false, HttpReply::Ok(archive), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpsServer server(c.trusted);
    HttpReply reply = c.reply;
    // Every reply in the table is built with Ok, so the 404 status is set here; the body is "no".
    if (std::string(c.what) == "not found") reply.status = 404;
    server.http.Route("/Center", reply);
    TempDir root;
    AppCenterDownloads downloads(kLongTimeoutMs);
    // server.http.Url gives the server's unencrypted address, which must be refused before any
    // request is sent.
    downloads.Fetch(PlacesIn(root, c.plain_http ? server.http.Url("/Center") : server.Url("/Center")));
    ASSERT_TRUE(WaitFinished(downloads, 1));
    EXPECT_EQ(FilesBelow(root.Join("res/app")), std::vector<std::string>{});
    EXPECT_EQ(FilesBelow(root.path()), (std::vector<std::string>{"res", "res/app"}));  // no archive left
    // The refused cases, plain http and the unknown CA, must send nothing the server records; the
    // others reach it once.
    EXPECT_EQ(server.http.Requests().size(), c.reaches_server ? 1u : 0u);
  }
}

// A log-out or a newer login ends a download under way; destroying the object while one
// hangs returns and leaves nothing behind.
TEST(AppCenterDownloads, ADownloadUnderWayEndsOnCancelANewerFetchOrDestruction) {
  HttpsServer server;
  TempDir root;
  const AppCenterPlaces places = PlacesIn(root, server.Url("/Center"));
  {
    SCOPED_TRACE("cancel, then fetch again");
    // Replies are served in order: the first request gets silence, the second gets the archive.
    server.http.Enqueue(HttpReply::Of(HttpReply::Kind::Silence));
    server.http.Enqueue(HttpReply::Ok(Archive()));
    AppCenterDownloads downloads(kLongTimeoutMs);
    downloads.Fetch(places);
    // Cancel comes only once the first request has arrived, so it ends a download that is really
    // under way.
    ASSERT_TRUE(server.http.WaitForRequests(1));
    downloads.Cancel();
    downloads.Fetch(places);
    ASSERT_TRUE(WaitFinished(downloads, 1));
    // Exactly 1 shows that the cancelled download adds nothing to finished().
    EXPECT_EQ(downloads.finished(), 1);  // the cancelled one never reports
    EXPECT_EQ(TempDir::ReadFile(root.Join("res/app/index.lua")), "return {}");
  }
  {
    SCOPED_TRACE("a newer fetch replaces a hanging one");
    std::filesystem::remove_all(root.Join("res"));
    server.http.Enqueue(HttpReply::Of(HttpReply::Kind::Silence));
    server.http.Enqueue(HttpReply::Ok(Archive()));
    AppCenterDownloads downloads(kLongTimeoutMs);
    downloads.Fetch(places);
    // The count runs from the server's start: the first block made two requests, so 3 means this
    // block's first request has arrived.
    ASSERT_TRUE(server.http.WaitForRequests(3));
    downloads.Fetch(places);
    ASSERT_TRUE(WaitFinished(downloads, 1));
    EXPECT_EQ(TempDir::ReadFile(root.Join("res/app/index.lua")), "return {}");
  }
  {
    SCOPED_TRACE("destroyed while the server is silent");
    std::filesystem::remove_all(root.Join("res"));
    server.http.Enqueue(HttpReply::Of(HttpReply::Kind::Silence));
    auto downloads = std::make_unique<AppCenterDownloads>(kLongTimeoutMs);
    downloads->Fetch(places);
    // Two requests from each earlier block plus this one.
    ASSERT_TRUE(server.http.WaitForRequests(5));
    downloads.reset();
    downloads = std::make_unique<AppCenterDownloads>(kLongTimeoutMs);
    downloads->Cancel();  // a log-out with nothing under way, then the object goes at once
    downloads->Fetch(places);
    downloads.reset();
  }
  // res was removed before the third block, so this shows the destroyed downloads unpacked nothing
  // and left no archive.
  EXPECT_EQ(FilesBelow(root.path()), (std::vector<std::string>{"res", "res/app"}));  // no archive left behind
}

}  // namespace
