// The scripts' web requests end to end: Lua calls the client, the request goes to the
// loopback HTTP server (or through the TLS front to it), and the events come back to
// the Lua listeners on the test's thread, which stands in for the UI thread.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lua/http/LuaHttpClient.h"
#include "lua/http/LuaHttpClientFactory.h"
#include "talk_base/crypto/digests.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/Thread.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeTlsServer.h"
#include "tests/support/LuaHost.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrustedTestCa.h"
#include "tests/support/WaitUntil.h"

namespace {

using lua::LuaHttpClientFactory;
using test_support::FakeHttpServer;
using test_support::HttpReply;
using test_support::TempDir;

// The user id names the per-user folder that Avatar builds its path in.
constexpr std::uint64_t kUser = 4242;

// Each client gets a tag; its result events are kept as "Event(first,second)" texts in
// events[tag], its progress counts summed in progress[tag].
constexpr const char* kPrelude = R"lua(
factory = GetGlobalObject("Orvane.Http.Client.Factory")
events, progress = {}, {}
local function show(v)
  if type(v) == "userdata" then local w, h = v:GetSize(); return "bitmap " .. w .. "x" .. h end
  if type(v) == "string" then return "'" .. v .. "'" end
  return tostring(v)
end
function listen(client, tag)
  events[tag], progress[tag] = {}, 0
  client:OnEvent("OnProgress", function(first, count)
    assert(first == nil)
    progress[tag] = progress[tag] + count
  end)
  for _, name in ipairs({"OnError", "OnComplete", "OnResult"}) do
    client:OnEvent(name, function(a, b) table.insert(events[tag], name .. "(" .. show(a) .. "," .. show(b) .. ")") end)
  end
end
function new(tag)
  local client = factory:CreateInstance()
  listen(client, tag)
  return client
end
function seen(tag) return table.concat(events[tag] or {}, ";") end
)lua";

// Only the signature and a header chunk: width and height are written as four bytes each, high
// byte first, then a few fixed bytes and four zero bytes, which is enough for the size to be read
// back, as the 16x16 result below shows.
std::string Png(std::uint32_t width, std::uint32_t height) {
  std::string b("\x89PNG\r\n\x1a\n", 8);
  b += std::string("\0\0\0\x0dIHDR", 8);
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
  }
  return b + std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
}

// Height then width, two bytes each with the high byte first, inside a frame segment after the
// fixed start bytes.
std::string Jpeg(int width, int height) {
  const std::string frame{8, static_cast<char>(height >> 8), static_cast<char>(height & 0xFF),
                          static_cast<char>(width >> 8), static_cast<char>(width & 0xFF), 1, 1, 0x11, 0};
  return std::string("\xFF\xD8\xFF\xC0\x00\x0B", 6) + frame + std::string(3000, '\0');  // room for progress
}

// Each rig resets the client factory with settings that point into its own TempDir; results come
// only while Wait steps the queue of the test's own thread.
struct HttpRig {
  TempDir dir;
  test_support::LuaHost host;
  FakeHttpServer server;
  // The thread the rig is built on receives every posted result.
  talk_base::Thread& ui = *talk_base::CurrentThread();

  HttpRig() {
    lua::HttpClientSettings settings;
    settings.ui_thread = &ui;
    settings.pump_period_ms = 1;
    // The folders are given as functions that read the rig's TempDir.
    settings.data_root = [this] { return dir.Join("root"); };
    settings.temp_folder = [this] { return dir.Join("tmp"); };
    settings.user_id = [] { return kUser; };
    // Only tmp is created here, so that the later emptiness checks have a folder to look at; the
    // folders under root are created by the client.
    std::filesystem::create_directories(dir.Join("tmp"));
    // Replacing the factory means working and done count this test's requests alone.
    LuaHttpClientFactory::ResetInstance(std::move(settings));
    RegisterHttpClientClass(host.env());
    RegisterHttpClientFactoryObj(host.env());
    // The prelude defines new, listen and seen for every script below.
    EXPECT_TRUE(host.Run(kPrelude));
  }
  LuaHttpClientFactory& factory() { return *LuaHttpClientFactory::GetInstance(); }
  // Its result is asserted wherever the test cannot go on without the condition.
  bool Wait(const std::function<bool()>& condition) {
    return test_support::WaitUntil(condition, test_support::ThreadQueueStep(ui));
  }
  // Waits for the tag's events to reach the count, then gives them.
  std::string Seen(const std::string& tag, int count) {
    // The wait's result is ignored, so a shortfall shows as a mismatched event string rather than
    // a timeout failure.
    Wait([&] { return host.Number("#(events['" + tag + "'] or {})") >= count; });
    return host.String("seen('" + tag + "')");
  }
  // Where a DownloadFile with 0 stores its picture: the user's Avatar folder, named by the URL's
  // MD5 hex with .jpg.
  std::string Avatar(const std::string& url) {
    return dir.Join("root/Users/" + std::to_string(kUser) + "/Avatar/" + talk_base::Md5Hex(url) + ".jpg");
  }
};

TEST(HttpClient, GetAndPostSendTheWholeUrlAndReportTheAnswer) {
  HttpRig rig;
  rig.server.Route("/list?page=2&token=abc", HttpReply::Ok("[1,2]"));
  rig.server.Route("/save?mode=fast", HttpReply::Ok("saved"));
  const std::string get_url = rig.server.Url("/list?page=2&token=abc");
  const std::string post_url = rig.server.Url("/save?mode=fast");
  // g is listened to as usual; p gets OnResult first through Post's callback and then again
  // through OnEvent.
  ASSERT_TRUE(rig.host.Run("local g = new('get'); g:Get('" + get_url + "')\n"
                           "local p = factory:CreateInstance(); events.post = {}\n"
                           "p:Post('" + post_url + "', 'a=1&b=2', function(s, t) table.insert(events.post, s .. t) end)\n"
                           "p:OnEvent('OnResult', function() table.insert(events.post, 'second binding') end)"));
  // A Get's listeners see OnComplete and then OnResult, each with status and body.
  EXPECT_EQ(rig.Seen("get", 2), "OnComplete(200,'[1,2]');OnResult(200,'[1,2]')");
  // Only "200saved" arrives, so the later OnEvent binding never fires.
  EXPECT_EQ(rig.Seen("post", 1), "200saved");  // the first OnResult binding stays in force

  std::vector<test_support::HttpRecordedRequest> requests = rig.server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The two requests can reach the server in either order; sorting by method puts GET first.
  std::sort(requests.begin(), requests.end(), [](const auto& a, const auto& b) { return a.method < b.method; });
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/list?page=2&token=abc");
  EXPECT_EQ(requests[0].Header("User-Agent"), "orvane");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/save?mode=fast");  // a post names its resource with the query too
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[1].body, "a=1&b=2");
  // Both requests are finished and counted as done.
  EXPECT_EQ(rig.factory().working(), 0);
  EXPECT_EQ(rig.factory().done(), 2);
}

TEST(HttpClient, FailuresReachEveryListenerWithTheirStatus) {
  HttpRig rig;
  HttpReply missing;
  missing.status = 404;
  missing.reason = "Not Found";
  missing.body = "no such page";
  rig.server.Route("/missing", missing);
  // The reply sends 10 of its 100 body bytes and then closes.
  rig.server.Route("/cut", [] {
    HttpReply cut = HttpReply::Of(HttpReply::Kind::CloseMidBody);
    cut.body = std::string(100, 'x');
    cut.mid_body_bytes = 10;
    return cut;
  }());
  ASSERT_TRUE(rig.host.Run("new('missing'):Get('" + rig.server.Url("/missing") + "')\n"
                           "new('cut'):Get('" + rig.server.Url("/cut") + "')"));
  // A 404 raises all three events: OnError with nil and the status, the other two with the status
  // and a nil body.
  EXPECT_EQ(rig.Seen("missing", 3), "OnError(nil,404);OnComplete(404,nil);OnResult(404,nil)");
  // The answer began with 200 but broke off: never reported as 200.
  EXPECT_EQ(rig.Seen("cut", 3), "OnError(nil,500);OnComplete(500,nil);OnResult(500,nil)");
}

TEST(HttpClient, FormPostSendsTextAndFilePartsWithUploadProgress) {
  HttpRig rig;
  // The file holds a CRLF and 5000 more bytes, so the body must pass through byte for byte.
  const std::string file_bytes = std::string("line one\r\n") + std::string(5000, 'z');
  // The upper-case TXT extension still gets text/plain, as the expected part shows.
  const std::string file = rig.dir.WriteFile("notes.TXT", file_bytes);
  rig.server.Route("/upload?id=7", HttpReply::Ok("{\"ok\":1}"));
  // The part of type 'other' is left out of the body entirely.
  ASSERT_TRUE(rig.host.Run("local c = new('form')\n"
                           "c:FormPost('" + rig.server.Url("/upload?id=7") + "', {"
                           "{name = 'title', value = 'hello', type = 'text'},"
                           "{name = 'skipped', value = 'x', type = 'other'},"
                           "{name = 'doc', value = '" + file + "', type = 'file'}})"));
  EXPECT_EQ(rig.Seen("form", 2), "OnComplete(200,'{\"ok\":1}');OnResult(200,'{\"ok\":1}')");

  const auto requests = rig.server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string type = requests[0].Header("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(type.substr(0, prefix.size()), prefix);
  const std::string boundary = type.substr(prefix.size());
  // The boundary is 40 characters: 28 dashes, then 12 lowercase hex digits.
  ASSERT_EQ(boundary.size(), 40u);
  EXPECT_EQ(boundary.substr(0, 28), std::string(28, '-'));
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef", 28), std::string::npos);
  // The file part names the full path given as its filename, written after a ";" with no space,
  // and the body ends with the closing boundary.
  const std::string want = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nhello\r\n" +
                           "--" + boundary + "\r\nContent-Disposition: form-data; name=\"doc\";filename=\"" + file +
                           "\"\r\nContent-Type: text/plain\r\n\r\n" + file_bytes + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(requests[0].body, want);
  EXPECT_EQ(requests[0].path, "/upload?id=7");
  // The upload progress counts sum to exactly the size of the body.
  EXPECT_EQ(rig.host.Number("progress.form"), static_cast<double>(want.size()));
}

TEST(HttpClient, FormPostOfAMissingFileMakesNoRequestAndNoEvent) {
  HttpRig rig;
  ASSERT_TRUE(rig.host.Run("new('form'):FormPost('" + rig.server.Url("/upload") + "', "
                           "{{name = 'doc', value = '" + rig.dir.Join("absent.png") + "', type = 'file'}})\n"
                           "new('probe'):Get('" + rig.server.Url("/probe") + "')"));
  // Waits for the probe's three events; the form client, made first, has had the same time to
  // raise any.
  rig.Seen("probe", 3);  // a later request has run its course
  EXPECT_EQ(rig.host.String("seen('form')"), "");
  // The probe is the one request that reached the server.
  ASSERT_EQ(rig.server.Requests().size(), 1u);
  EXPECT_EQ(rig.server.Requests()[0].path, "/probe");
}

TEST(HttpClient, DownloadsLandInTheDataFoldersAndComeBackAsPictures) {
  HttpRig rig;
  const std::string avatar_url = rig.server.Url("/face?uid=9");
  const std::string icon_url = rig.server.Url("/icons/app.png");
  rig.server.Route("/face?uid=9", HttpReply::Ok(Jpeg(48, 32), "image/jpeg"));
  rig.server.Route("/icons/app.png", HttpReply::Ok(Png(16, 16), "image/png"));
  // DownloadFile with 0 stores under the user's Avatar folder, DownloadFile2 under root/res/app,
  // both named by the URL's MD5 hex.
  ASSERT_TRUE(rig.host.Run("new('avatar'):DownloadFile('" + avatar_url + "', 0)\n"
                           "new('icon'):DownloadFile2('" + icon_url + "')"));
  // OnComplete gets an empty body and OnResult the decoded bitmap, whose size show prints.
  EXPECT_EQ(rig.Seen("avatar", 2), "OnComplete(200,'');OnResult(200,bitmap 48x32)");
  EXPECT_EQ(rig.Seen("icon", 2), "OnComplete(200,'');OnResult(200,bitmap 16x16)");
  // Download progress sums to the number of body bytes.
  EXPECT_EQ(rig.host.Number("progress.avatar"), static_cast<double>(Jpeg(48, 32).size()));
  EXPECT_EQ(TempDir::ReadFile(rig.Avatar(avatar_url)), Jpeg(48, 32));
  EXPECT_EQ(TempDir::ReadFile(rig.dir.Join("root/res/app/" + talk_base::Md5Hex(icon_url) + ".png")), Png(16, 16));
  EXPECT_TRUE(std::filesystem::is_empty(rig.dir.Join("tmp")));  // no download file is left behind

  // Asked again: the picture on disk answers before the call returns, with no request.
  ASSERT_TRUE(rig.host.Run("new('again'):DownloadFile('" + avatar_url + "', 0)"));
  // No Wait is needed: the event is already there when Run returns, and the server count stays at
  // 2.
  EXPECT_EQ(rig.host.String("seen('again')"), "OnResult(200,bitmap 48x32)");
  EXPECT_EQ(rig.server.Requests().size(), 2u);
}

TEST(HttpClient, ADownloadFromAnotherFileSystemIsCopiedIntoPlace) {
  HttpRig rig;
  // A temporary folder on a file system of its own, where a rename into the data root fails.
  std::string shm = "/dev/shm/orvane-test-XXXXXX";
  struct stat shm_info {}, root_info {};
  // The test is skipped when /dev/shm is missing, lies on the same device as the rig's folder, or
  // mkdtemp fails; mkdtemp fills in the X's of shm in place.
  if (::stat("/dev/shm", &shm_info) != 0 || ::stat(rig.dir.path().c_str(), &root_info) != 0 ||
      shm_info.st_dev == root_info.st_dev || ::mkdtemp(shm.data()) == nullptr) {
    GTEST_SKIP() << "no second file system for the temporary folder";
  }
  lua::HttpClientSettings settings;
  settings.ui_thread = &rig.ui;
  settings.pump_period_ms = 1;
  settings.data_root = [&] { return rig.dir.Join("root"); };
  settings.temp_folder = [&] { return shm; };
  settings.user_id = [] { return kUser; };
  // The second reset replaces the rig's settings, moving only the temporary folder to the other
  // file system.
  LuaHttpClientFactory::ResetInstance(std::move(settings));
  const std::string url = rig.server.Url("/face");
  rig.server.Route("/face", HttpReply::Ok(Jpeg(6, 6), "image/jpeg"));
  ASSERT_TRUE(rig.host.Run("new('face'):DownloadFile('" + url + "', 0)"));
  EXPECT_EQ(rig.Seen("face", 2), "OnComplete(200,'');OnResult(200,bitmap 6x6)");
  EXPECT_EQ(TempDir::ReadFile(rig.Avatar(url)), Jpeg(6, 6));
  // The result is taken before remove_all so the folder is removed even when the check fails.
  const bool temp_left = !std::filesystem::is_empty(shm);
  std::filesystem::remove_all(shm);
  EXPECT_FALSE(temp_left);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(rig.Avatar(url)).parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  // The avatar folder holds the final file and nothing else.
  EXPECT_EQ(names, std::vector<std::string>{talk_base::Md5Hex(url) + ".jpg"});  // no staging file left
}

TEST(HttpClient, AFailedDownloadIsReportedAndLeavesNoFile) {
  HttpRig rig;
  const std::string html_url = rig.server.Url("/login-page");
  const std::string cut_url = rig.server.Url("/cut");
  // The page answers 200 but as text/html, and the download reports it as 404.
  rig.server.Route("/login-page", HttpReply::Ok("<html></html>", "text/html"));
  HttpReply cut = HttpReply::Of(HttpReply::Kind::CloseMidBody);
  cut.headers.emplace_back("Content-Type", "image/jpeg");
  cut.body = Jpeg(8, 8);
  // The body breaks off after 100 of its bytes.
  cut.mid_body_bytes = 100;
  rig.server.Route("/cut", cut);
  ASSERT_TRUE(rig.host.Run("new('html'):DownloadFile('" + html_url + "', 0)\n"
                           "new('cut'):DownloadFile('" + cut_url + "', 0)"));
  EXPECT_EQ(rig.Seen("html", 3), "OnError(nil,404);OnComplete(404,nil);OnResult(404,nil)");
  EXPECT_EQ(rig.Seen("cut", 3), "OnError(nil,500);OnComplete(500,nil);OnResult(500,nil)");
  EXPECT_FALSE(std::filesystem::exists(rig.Avatar(html_url)));
  EXPECT_FALSE(std::filesystem::exists(rig.Avatar(cut_url)));
  // Neither failure leaves anything in tmp.
  EXPECT_TRUE(std::filesystem::is_empty(rig.dir.Join("tmp")));
}

TEST(HttpClient, ADownloadNeverWritesIntoAFileThatExists) {
  HttpRig rig;
  const std::string url = rig.server.Url("/face");
  const std::string name = talk_base::Md5Hex(url);
  // Another client's download of the same picture is under way under the plain name.
  const std::string theirs = rig.dir.WriteFile("tmp/" + name + ".jpg", "another client's bytes");
  HttpReply held = HttpReply::Ok(Jpeg(4, 4), "image/jpeg");
  // A held reply waits until ReleaseHeld, so the staging file can be seen mid-download.
  held.held = true;
  rig.server.Enqueue(held);
  ASSERT_TRUE(rig.host.Run("new('face'):DownloadFile('" + url + "', 0)"));
  ASSERT_TRUE(rig.Wait([&] { return rig.server.HeldCount() == 1; }));
  // The client took the next name, with "-1" added.
  EXPECT_TRUE(std::filesystem::exists(rig.dir.Join("tmp/" + name + "-1.jpg")));  // ours, under a new name
  rig.server.ReleaseHeld();
  EXPECT_EQ(rig.Seen("face", 2), "OnComplete(200,'');OnResult(200,bitmap 4x4)");
  EXPECT_EQ(TempDir::ReadFile(theirs), "another client's bytes");
  EXPECT_EQ(TempDir::ReadFile(rig.Avatar(url)), Jpeg(4, 4));
  // The staging file is gone once the picture is in place.
  EXPECT_FALSE(std::filesystem::exists(rig.dir.Join("tmp/" + name + "-1.jpg")));
}

TEST(HttpClient, ElevenRequestsRunTenAtATime) {
  HttpRig rig;
  // Eleven held replies are queued, one for each request.
  for (int i = 0; i < 11; ++i) {
    HttpReply held = HttpReply::Ok("answer");
    held.held = true;
    rig.server.Enqueue(held);
  }
  std::string script;
  for (int i = 0; i < 11; ++i) {
    script += "new('r" + std::to_string(i) + "'):Get('" + rig.server.Url("/slow?n=" + std::to_string(i)) + "')\n";
  }
  ASSERT_TRUE(rig.host.Run(script));
  // Ten requests reach the server and are held; the eleventh waits in the factory.
  ASSERT_TRUE(rig.Wait([&] { return rig.server.HeldCount() == 10; }));
  EXPECT_EQ(rig.factory().working(), 10);
  EXPECT_EQ(rig.factory().waiting(), 1u);
  EXPECT_EQ(rig.server.Requests().size(), 10u);

  // One answer lets the eleventh start, and only once the first has been handed over.
  rig.server.ReleaseHeld();
  // After one release the eleventh request arrives and is held in its turn, so the held count is
  // back at 10.
  ASSERT_TRUE(rig.Wait([&] { return rig.server.Requests().size() == 11 && rig.server.HeldCount() == 10; }));
  EXPECT_EQ(rig.factory().done(), 1);
  EXPECT_EQ(rig.factory().working(), 10);
  // The request that waited is the one made last.
  EXPECT_EQ(rig.server.Requests()[10].path, "/slow?n=10");

  for (int i = 0; i < 10; ++i) rig.server.ReleaseHeld();
  ASSERT_TRUE(rig.Wait([&] { return rig.factory().done() == 11; }));
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(rig.host.String("seen('r" + std::to_string(i) + "')"), "OnComplete(200,'answer');OnResult(200,'answer')");
  }
  EXPECT_EQ(rig.factory().working(), 0);
}

TEST(HttpClient, HttpsGoesOverTlsWithTheCertificateChecked) {
  HttpRig rig;
  test_support::TrustedTestCa ca;
  // The TLS front uses a certificate from the test CA and relays to the plain server's port.
  test_support::FakeTlsServer tls(ca.IssueLoopback(), test_support::FakeTlsServer::RelayTo(rig.server.port()));
  rig.server.Route("/secure?token=t0ken", HttpReply::Ok("over tls"));
  const std::string url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/secure?token=t0ken";
  ASSERT_TRUE(rig.host.Run("new('tls'):Get('" + url + "')"));
  EXPECT_EQ(rig.Seen("tls", 2), "OnComplete(200,'over tls');OnResult(200,'over tls')");
  EXPECT_EQ(tls.HandshakesCompleted(), 1);

  // A server that cannot make the handshake never sees the request in the clear.
  lua::HttpClientSettings settings;
  settings.ui_thread = &rig.ui;
  settings.pump_period_ms = 1;
  settings.request_timeout_ms = 500;  // the plain server waits for a request that never comes
  LuaHttpClientFactory::ResetInstance(std::move(settings));
  // A plain server addressed with https cannot complete the handshake.
  FakeHttpServer plain;
  const std::string plain_url = "https://127.0.0.1:" + std::to_string(plain.port()) + "/private?token=t0ken";
  ASSERT_TRUE(rig.host.Run("new('plain'):Post('" + plain_url + "', 'secret=1')"));
  EXPECT_EQ(rig.Seen("plain", 3), "OnError(nil,500);OnComplete(500,nil);OnResult(500,nil)");
  // The body with the secret is never sent over the unencrypted connection.
  EXPECT_TRUE(plain.Requests().empty());
}

}  // namespace
