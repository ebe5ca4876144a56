// The updater program run for real: a temp install tree with a stand-in client, the
// updater's copy and its UI package, and a loopback https update server whose
// certificate is made at test time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "talk_base/crypto/digests.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeTlsServer.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WaitUntil.h"
#include "updater/UpdaterMain.h"

namespace {

namespace fs = std::filesystem;
using test_support::HttpReply;

// The updater is told this version is installed; the list route is keyed on it.
constexpr const char* kCurrent = "1.0.0.1";
constexpr const char* kLatest = "1.0.0.2";
// Passing runs end well before this; it only caps how long a hung updater or client is waited for.
constexpr int kDeadlineMs = 30000;  // bounds a failure only

std::string StageDir() {
  const char* stage = std::getenv("ORVANE_STAGE_DIR");
  return stage != nullptr ? stage : ORVANE_BUILT_STAGE_DIR;
}

// The install tree: bin/orvane (a stand-in that records how it was started), the
// updater's temporary copy, the updater's UI package, and the installed files.
struct InstallTree {
  // Builds the tree the updater expects. The client goes in bin/, the updater is copied into bin/
  // under its temporary name, and its UI package goes in xar/. Two installed files are added,
  // which tests expect to stay or change.
  InstallTree() {
    Copy(ORVANE_SHELL_STUB, client());
    Copy(StageDir() + "/bin/OrvaneUpdate", root.Join("bin/OrvaneUpdateTemp"));
    fs::create_directories(root.Join("xar"));
    fs::copy(StageDir() + "/xar/OrvaneUpdater", root.Join("xar/OrvaneUpdater"), fs::copy_options::recursive);
    root.WriteFile("bin/data.txt", "old data");
    root.WriteFile("readme.txt", "old readme");
  }
  static void Copy(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  }
  std::string client() const { return root.Join("bin/orvane"); }
  std::string Read(const std::string& name) const { return test_support::TempDir::ReadFile(root.Join(name)); }
  // The stand-in client's arguments once it has written them (it may still be starting
  // when the updater ends); empty when it never does.
  std::vector<std::string> ClientArgs() const {
    // The wait's result is ignored: if the file never appears, the stream below opens nothing and
    // the list comes back empty.
    test_support::WaitUntil([&] { return fs::exists(client() + ".args"); }, test_support::PollStep(),
                            std::chrono::milliseconds(kDeadlineMs));
    std::ifstream in(client() + ".args");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  test_support::TempDir root;
  test_support::ScopedRuntimeDir runtime;
};

// An https update server: the TLS front relays to a plain fake that answers by path.
struct UpdateServer {
  // The TLS front uses a certificate from this test's CA and relays to the plain server's port.
  // Declaration order builds ca and http before tls, which needs both.
  UpdateServer() : tls(ca.IssueLoopback(), test_support::FakeTlsServer::RelayTo(http.port())) {
    ca_file = ca.WriteCaFile(dir.Join("ca.pem"));
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(tls.port()) + "/"; }
  // Only the list request for the current version is routed; a test that sets no list leaves that
  // request unanswered.
  void List(const std::string& json) { http.Route(std::string("/update.php?type=getUpdateInfo&ver=") + kCurrent, HttpReply::Ok(json)); }
  void File(const std::string& path, HttpReply reply) { http.Route(path, std::move(reply)); }
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const auto& request : http.Requests()) paths.push_back(request.path);
    return paths;
  }

  test_support::TempDir dir;
  test_support::TestCa ca;
  test_support::FakeHttpServer http;
  test_support::FakeTlsServer tls;
  std::string ca_file;
};

struct UpdaterRun {
  // Kept when the process cannot start or is killed at the deadline, so a run that never finished
  // shows this value.
  int exit_code = -1000;
  std::string output;
  // Matches whole lines with the updater's prefix, so 'failed 1' does not match a longer line that
  // starts the same way.
  bool Has(const std::string& line) const { return output.find("OrvaneUpdater: " + line + "\n") != std::string::npos; }
};

UpdaterRun RunUpdater(const InstallTree& tree, const std::string& ca_file, const std::vector<std::string>& args) {
  const std::string out_path = tree.root.Join("updater.out");
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::setenv("ORVANE_CA_FILE", ca_file.c_str(), 1);
  // The temporary copy is started with the arguments after it: server url, client path, newest and
  // current version.
  std::vector<std::string> argv = {tree.root.Join("bin/OrvaneUpdateTemp")};
  argv.insert(argv.end(), args.begin(), args.end());
  auto process = platform::Process::Start(argv, {-1, out, -1});
  ::close(out);
  UpdaterRun run;
  if (!process.ok()) return run;
  if (!process->Wait(kDeadlineMs)) {
    (void)process->Terminate(9);
    return run;
  }
  run.exit_code = process->ExitCode().value_or(-1000);
  run.output = test_support::TempDir::ReadFile(out_path);
  return run;
}

std::string FileList(const std::vector<std::pair<std::string, std::string>>& files, int count = -1) {
  // filecount is the number of files unless count is given. Giving count lets a test announce a
  // count that does not match the list.
  std::string json = "{\"status\":1,\"policy\":0,\"filesize\":100,\"filecount\":" +
                     std::to_string(count < 0 ? static_cast<int>(files.size()) : count) + ",\"files\":[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) json += ",";
    // Paths and md5 values go in unescaped, so they must not hold quotes or backslashes.
    json += "{\"path\":\"" + files[i].first + "\",\"md5\":\"" + files[i].second + "\"}";
  }
  return json + "]}";
}

const std::string kNewData = "new data, version 1.0.0.2";
const std::string kNewFile = "a file whose name has a space";

UpdaterRun Update(InstallTree& tree, UpdateServer& server) {
  return RunUpdater(tree, server.ca_file, {server.Url(), tree.client(), kLatest, kCurrent});
}

void ExpectUntouchedAndClientRestarted(const InstallTree& tree) {
  EXPECT_EQ(tree.Read("bin/data.txt"), "old data");
  EXPECT_EQ(tree.Read("readme.txt"), "old readme");
  EXPECT_FALSE(fs::exists(tree.root.Join("bin/data.txt.orvane-old")));
  // Whether or not anything was updated, the updater must start the client again with -auto.
  EXPECT_EQ(tree.ClientArgs(), (std::vector<std::string>{tree.client(), "-auto"}));
}

TEST(UpdaterProgram, ClosesTheClientReplacesTheFilesAndRestartsIt) {
  InstallTree tree;
  UpdateServer server;
  server.List(FileList({{"orvane1.0.0.2/bin/data.txt", talk_base::Md5Hex(kNewData)},
                        {"orvane1.0.0.2/my file.txt", talk_base::Md5Hex(kNewFile)}}));
  server.File("/update/orvane1.0.0.2/bin/data.txt", HttpReply::Ok(kNewData));
  // The listed name has a space, so the updater must request it percent-encoded.
  server.File("/update/orvane1.0.0.2/my%20file.txt", HttpReply::Ok(kNewFile));
  // A running client whose window was retitled after its login.
  test_support::PeerProgram client({"window-own", "OrvaneWnd", "Signed in: 10001"});
  // The updater starts only after the other process reports 'ready', and that process must then
  // report 'destroyed' and exit with 0.
  ASSERT_EQ(client.ReadLine(), "ready");

  const UpdaterRun run = Update(tree, server);
  EXPECT_EQ(client.ReadLine(), "destroyed");
  EXPECT_EQ(client.WaitExit(), 0);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.Has("success")) << run.output;
  EXPECT_TRUE(run.Has("progress 100")) << run.output;
  EXPECT_EQ(tree.Read("bin/data.txt"), kNewData);
  EXPECT_EQ(tree.Read("my file.txt"), kNewFile);
  EXPECT_EQ(tree.Read("readme.txt"), "old readme");
  // No folder of downloaded files is left at the install root.
  EXPECT_FALSE(fs::exists(tree.root.Join("update")));
  EXPECT_EQ(tree.ClientArgs(), (std::vector<std::string>{tree.client(), "-auto"}));
}

TEST(UpdaterProgram, NoUpdateForThisVersionEndsWellWithoutTouchingAFile) {
  InstallTree tree;
  UpdateServer server;
  server.List("{}");
  const UpdaterRun run = Update(tree, server);
  EXPECT_TRUE(run.Has("success")) << run.output;
  ExpectUntouchedAndClientRestarted(tree);
  // Only the list was requested: with nothing offered, no file is fetched.
  EXPECT_EQ(server.Paths().size(), 1u);
}

// Every road by which an update fails, each a test of its own: a road runs the updater
// program once, a few seconds on a loaded machine, too long for one test to take them all.
struct UpdateFailure {
  const char* name;
  void (*set_up)(InstallTree&, UpdateServer&);
  const char* failure;
};

// Each road names the line the run must print. 'failed 1' means the list was refused, missing or
// unreadable. 'failed 2' means a download did not match its md5 or was cut short. 'failed 3' means
// a copy failed half-way.
const UpdateFailure kUpdateFailures[] = {
    {"AWrongMd5",
     [](InstallTree&, UpdateServer& s) {
       s.List(FileList({{"orvane1.0.0.2/bin/data.txt", talk_base::Md5Hex("something else")}}));
       s.File("/update/orvane1.0.0.2/bin/data.txt", HttpReply::Ok(kNewData));
     },
     "failed 2"},
    {"ATruncatedDownload",
     [](InstallTree&, UpdateServer& s) {
       s.List(FileList({{"orvane1.0.0.2/bin/data.txt", talk_base::Md5Hex(kNewData)}}));
       HttpReply cut = HttpReply::Ok(kNewData);
       cut.kind = HttpReply::Kind::CloseMidBody;
       // The server closes the connection after 5 bytes of the body, so the file arrives short.
       cut.mid_body_bytes = 5;
       s.File("/update/orvane1.0.0.2/bin/data.txt", cut);
     },
     "failed 2"},
    {"APathLeavingTheUpdateFolder",
     [](InstallTree&, UpdateServer& s) { s.List(FileList({{"../../bin/data.txt", talk_base::Md5Hex(kNewData)}})); },
     "failed 1"},
    {"ACountThatDoesNotMatchTheList",
     [](InstallTree&, UpdateServer& s) {
       s.List(FileList({{"orvane1.0.0.2/bin/data.txt", talk_base::Md5Hex(kNewData)}}, 0));
     },
     "failed 1"},
    {"AMissingList", [](InstallTree&, UpdateServer&) {}, "failed 1"},
    {"AnUnreadableList", [](InstallTree&, UpdateServer& s) { s.List("{\"status\":1,"); }, "failed 1"},
    {"AListNestedDeeperThanTheReaderGoes",
     [](InstallTree&, UpdateServer& s) { s.List(std::string(100000, '[')); }, "failed 1"},
    {"ACopyFailingHalfWay",
     [](InstallTree& t, UpdateServer& s) {
       // A plain file named zz where the new version needs a folder makes the copy fail after
       // bin/data.txt has gone in.
       t.root.WriteFile("zz", "a file where the new version has a folder");
       s.List(FileList({{"orvane1.0.0.2/bin/data.txt", talk_base::Md5Hex(kNewData)},
                        {"orvane1.0.0.2/zz/late.txt", talk_base::Md5Hex("late")}}));
       s.File("/update/orvane1.0.0.2/bin/data.txt", HttpReply::Ok(kNewData));
       s.File("/update/orvane1.0.0.2/zz/late.txt", HttpReply::Ok("late"));
     },
     "failed 3"},
};

// The case's name where the test's name shows its parameter (not its bytes).
void PrintTo(const UpdateFailure& failure, std::ostream* out) { *out << failure.name; }

class UpdaterFailure : public testing::TestWithParam<UpdateFailure> {};

TEST_P(UpdaterFailure, LeavesTheInstalledFilesAsTheyWere) {
  InstallTree tree;
  UpdateServer server;
  GetParam().set_up(tree, server);
  const UpdaterRun run = Update(tree, server);
  // A failed update still ends the program with 0; the failure shows only in its output.
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.Has(GetParam().failure)) << run.output;
  EXPECT_FALSE(run.Has("success"));
  ExpectUntouchedAndClientRestarted(tree);
  // No replaced file is kept behind, and no listed file lands at the install root under its bare
  // name.
  EXPECT_FALSE(fs::exists(tree.root.Join("bin/data.txt.orvane-old")));
  EXPECT_FALSE(fs::exists(tree.root.Join("data.txt")));
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, UpdaterFailure, testing::ValuesIn(kUpdateFailures),
                         [](const testing::TestParamInfo<UpdateFailure>& info) { return std::string(info.param.name); });

TEST(UpdaterProgram, AnHttpAddressIsRefusedBeforeAnyRequest) {
  InstallTree tree;
  test_support::FakeHttpServer plain;
  // An empty CA file and a plain http url: the url must be refused with 'failed 1' before the
  // server sees any request.
  const UpdaterRun run = RunUpdater(tree, "", {plain.Url("/"), tree.client(), kLatest, kCurrent});
  EXPECT_TRUE(run.Has("failed 1")) << run.output;
  EXPECT_TRUE(plain.Requests().empty());
  ExpectUntouchedAndClientRestarted(tree);
}

TEST(UpdaterProgram, BadCommandLinesEndAtOnce) {
  // Each command line must give -1. The cases are a missing argument, a current version with three
  // parts, a version holding a path, and a current version newer than the one offered.
  const std::vector<std::vector<std::string>> cases = {
      {"https://x/", "/opt/orvane/bin/orvane", "1.0.0.2"},
      {"https://x/", "/opt/orvane/bin/orvane", "1.0.0.2", "1.0.0"},
      {"https://x/", "/opt/orvane/bin/orvane", "1.0.0.2/../..", "1.0.0.1"},
      {"https://x/", "/opt/orvane/bin/orvane", "3.2.150.20", "3.2.151.1"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[2]);
    EXPECT_EQ(updater::UpdaterMain(args), -1);
  }
}

}  // namespace
