// The staged client program run in temp install trees: start, version check, updater
// hand-off, instance slots, and the end through the UI package or the hidden window.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/window_registry.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* kPackageLine = "Orvane: package Orvane running";

std::string StageDir() {
  const char* stage = std::getenv("ORVANE_STAGE_DIR");
  return stage != nullptr ? stage : ".";
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

struct RunResult {
  int exit_code = -1000;  // -1000: did not end in time
  std::string output;     // standard output
};

// A started client whose standard output the test reads while it runs.
class RunningClient {
 public:
  explicit RunningClient(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    auto started = platform::Process::Start(argv, {.in = -1, .out = out[1], .err = -1});
    ::close(out[1]);
    if (!started.ok()) {
      ::close(out[0]);
      return;
    }
    process_.emplace(std::move(started.value()));
    out_ = out[0];
  }
  ~RunningClient() {
    if (process_ && !process_->Wait(0)) (void)process_->Terminate(1);
    if (out_ >= 0) ::close(out_);
  }
  RunningClient(const RunningClient&) = delete;
  RunningClient& operator=(const RunningClient&) = delete;

  int pid() const { return process_ ? process_->pid() : 0; }

  // Reads standard output until it holds the text; false at its end or the deadline.
  bool ReadUntil(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(shell_test::kDeadlineMs);
    while (output_.find(text) == std::string::npos) {
      if (!ReadSome(end)) return false;
    }
    return true;
  }

  // Reads standard output to its end and waits for the client's exit.
  RunResult Finish() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(shell_test::kDeadlineMs);
    while (ReadSome(end)) {
    }
    RunResult result;
    result.output = output_;
    if (!process_) return result;
    if (process_->Wait(shell_test::kDeadlineMs)) result.exit_code = process_->ExitCode().value_or(-1);
    return result;
  }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point end) {
    if (out_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof(buffer));
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  std::optional<platform::Process> process_;
  int out_ = -1;
  std::string output_;
};

// A temp install tree holding the staged client and its package, a runtime dir, registry
// and shortcut folders of its own, and a server directory whose update address is the
// given one (the compiled-in directory when empty).
class InstallTree {
 public:
  explicit InstallTree(const std::string& update_address) {
    shell_test::CopyProgram(StageDir() + "/bin/orvane", client_);
    std::filesystem::create_directories(root_ + "xar");
    std::filesystem::copy(StageDir() + "/xar/Orvane", root_ + "xar/Orvane", std::filesystem::copy_options::recursive);
    env_.push_back(std::make_unique<ScopedEnv>("ORVANE_REGISTRY_DIR", dir_.Join("registry")));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", dir_.Join("config")));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_DIRS", dir_.Join("share")));
    if (!update_address.empty()) {
      std::string text = "<buildsettings><build><serverAddr>";
      for (int n = 1; n < 28; ++n) text += "<server no=\"" + std::to_string(n) + "\" addr=\"127.0.0.1\" port=\"1\"/>";
      text += "<server no=\"28\" addr=\"" + update_address + "\" upquery=\"update.php?type=getVersion\"/>";
      text += "</serverAddr></build></buildsettings>";
      env_.push_back(std::make_unique<ScopedEnv>("ORVANE_SERVER_DIRECTORY", dir_.WriteFile("servers.xml", text)));
    }
  }

  const std::string& root() const { return root_; }
  const std::string& bin() const { return bin_; }
  const std::string& client() const { return client_; }
  std::string Log() const { return test_support::TempDir::ReadFile(root_ + "log/orvane.log"); }

  // Puts a package of the test's own in place of the staged one.
  void WritePackage(const std::string& onload) const {
    dir_.WriteFile("xar/Orvane/onload.lua", onload);
  }

  // Starts the client; its standard output is read through the returned object.
  std::unique_ptr<RunningClient> Start(const std::vector<std::string>& args = {}) const {
    std::vector<std::string> argv = {client_};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<RunningClient>(argv);
  }

  // Runs the client to its end and collects its standard output.
  RunResult Run(const std::vector<std::string>& args = {}) const { return Start(args)->Finish(); }

 private:
  test_support::TempDir dir_;
  std::string root_ = dir_.path() + "/";
  std::string bin_ = root_ + "bin/";
  std::string client_ = bin_ + "orvane";
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The client's hidden window as other programs find it; empty when the deadline passed first.
std::optional<platform::FoundWindow> WaitForMainWindow() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(shell_test::kDeadlineMs);
  for (;;) {
    if (auto found = platform::FindTopLevelWindow("OrvaneWnd", "OrvaneMainWnd")) return found;
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

test_support::HttpReply VersionReply(int status, const std::string& body) {
  test_support::HttpReply reply = test_support::HttpReply::Ok(body, "application/json");
  reply.status = status;
  reply.reason = status == 200 ? "OK" : "Not Found";
  return reply;
}

TEST(ClientProgram, PackageRunsAndOrvaneExitEndsItWithZero) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  server.Enqueue(VersionReply(200, "{\"version\":\"3.2.3.0\"}"));
  InstallTree tree(server.Url("/oim/update/"));

  const RunResult run = tree.Run();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(Has(run.output, kPackageLine)) << run.output;
  EXPECT_TRUE(Has(run.output, "Orvane.Helper.Obj")) << "the helper is registered before the package runs";

  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "GET");
  EXPECT_EQ(server.Requests()[0].path, "/oim/update/update.php?type=getVersion");
  const std::string log = tree.Log();
  EXPECT_TRUE(Has(log, "Current client version : 3.2.3.0")) << log;
  EXPECT_TRUE(Has(log, "0 global exit")) << log;

  // Its slot is free again, and no updater was started.
  auto slot = platform::NamedMutex::Create("orvane0", true);
  ASSERT_TRUE(slot.ok());
  EXPECT_NE(slot->open_result(), platform::MutexOpen::AlreadyExists);
  EXPECT_FALSE(std::filesystem::exists(tree.bin() + "OrvaneUpdateTemp"));
}

// The updater ends a running client through its hidden window, by a close request or by
// destroying it; either way the loop ends, the client shuts down and frees its slot.
TEST(ClientProgram, AnotherProgramEndsItThroughItsHiddenWindow) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "close");
    test_support::ScopedRuntimeDir runtime;
    test_support::FakeHttpServer server;
    server.Enqueue(VersionReply(200, "{\"version\":\"3.2.3.0\"}"));
    InstallTree tree(server.Url("/oim/update/"));
    tree.WritePackage("print('Orvane: staying') io.stdout:flush()");

    std::unique_ptr<RunningClient> client = tree.Start();
    ASSERT_TRUE(client->ReadUntil("Orvane: staying"));
    const std::optional<platform::FoundWindow> found = WaitForMainWindow();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->pid, client->pid());
    const auto asked = destroy ? platform::RequestWindowDestroy(*found) : platform::RequestWindowClose(*found);
    ASSERT_TRUE(asked.ok()) << asked.status().message();

    const RunResult run = client->Finish();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(platform::FindTopLevelWindow("OrvaneWnd", "OrvaneMainWnd").has_value());
    EXPECT_FALSE(Has(tree.Log(), "global exit")) << "ended by the window, not by the scripts";
    auto slot = platform::NamedMutex::Create("orvane0", true);
    ASSERT_TRUE(slot.ok());
    EXPECT_NE(slot->open_result(), platform::MutexOpen::AlreadyExists);
  }
}

TEST(ClientProgram, AdminAutoSkipsTheVersionCheck) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  InstallTree tree(server.Url("/oim/update/"));
  const RunResult run = tree.Run({"-adminauto"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(Has(run.output, kPackageLine)) << run.output;
  EXPECT_TRUE(server.Requests().empty());
}

TEST(ClientProgram, AnEleventhClientEndsAtOnce) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  InstallTree tree(server.Url("/oim/update/"));
  std::vector<std::unique_ptr<test_support::PeerProgram>> clients;
  for (int i = 0; i < 10; ++i) {
    clients.push_back(std::make_unique<test_support::PeerProgram>(std::vector<std::string>{"mutex", "orvane" + std::to_string(i)}));
    ASSERT_EQ(clients.back()->ReadLine(), "created");
  }
  const RunResult run = tree.Run();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(Has(run.output, kPackageLine)) << run.output;
  EXPECT_FALSE(Has(tree.Log(), "global exit"));
}

TEST(ClientProgram, ARunningUpdaterEndsItBeforeAnyRequest) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  InstallTree tree(server.Url("/oim/update/"));
  test_support::PeerProgram updater({"mutex", "OrvaneUpdater"});
  ASSERT_EQ(updater.ReadLine(), "created");
  const RunResult run = tree.Run();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(Has(run.output, kPackageLine)) << run.output;
  EXPECT_TRUE(server.Requests().empty());
}

TEST(ClientProgram, AnOlderClientHandsOverToTheUpdater) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  server.Enqueue(VersionReply(200, "{\"version\":\"3.2.10.0\"}"));
  const std::string update_address = server.Url("/oim/update/");
  InstallTree tree(update_address);
  shell_test::CopyProgram(shell_test::StubProgram(), tree.bin() + "OrvaneUpdate");

  const RunResult run = tree.Run();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(Has(run.output, kPackageLine)) << "the client ends instead of starting";
  const std::string copy = tree.bin() + "OrvaneUpdateTemp";
  ASSERT_TRUE(shell_test::WaitForFile(copy + ".args"));
  const std::vector<std::string> want = {copy, update_address, tree.client(), "3.2.10.0", "3.2.3.0"};
  EXPECT_EQ(shell_test::RecordedArgs(copy), want);
  EXPECT_TRUE(Has(tree.Log(), "Execute orvane updater ComandLine: ")) << tree.Log();
}

TEST(ClientProgram, NoUsableAnswerStartsNormally) {
  struct Case {
    const char* what;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"not four numbers", 200, "{\"version\":\"3.2.10.0 --x\"}"},
      {"a path in place of a version", 200, "{\"version\":\"../../3.2.10.0\"}"},
      {"status 404", 404, "{\"version\":\"3.2.10.0\"}"},
      {"no JSON", 200, "3.2.10.0"},
      {"newer client", 200, "{\"version\":\"3.1.9.9\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::ScopedRuntimeDir runtime;
    test_support::FakeHttpServer server;
    server.Enqueue(VersionReply(c.status, c.body));
    InstallTree tree(server.Url("/oim/update/"));
    shell_test::CopyProgram(shell_test::StubProgram(), tree.bin() + "OrvaneUpdate");
    const RunResult run = tree.Run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(Has(run.output, kPackageLine)) << run.output;
    EXPECT_FALSE(std::filesystem::exists(tree.bin() + "OrvaneUpdateTemp"));
  }
}

TEST(ClientProgram, AMissingUpdaterOverPlainHttpIsNeverFetchedOrRun) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  server.Enqueue(VersionReply(200, "{\"version\":\"3.2.10.0\"}"));
  InstallTree tree(server.Url("/oim/update/"));
  const RunResult run = tree.Run();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(Has(run.output, kPackageLine)) << run.output;
  EXPECT_EQ(server.Requests().size(), 1u) << "only the version query";
  EXPECT_FALSE(std::filesystem::exists(tree.bin() + "OrvaneUpdate"));
  EXPECT_FALSE(std::filesystem::exists(tree.bin() + "OrvaneUpdateTemp"));
}

// Every method of the store object, called by a package in a started client that no user
// has logged in to: the shared files answer, the user's database is not open yet.
TEST(ClientProgram, PackageReachesEveryStoreMethod) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  server.Enqueue(VersionReply(200, "{\"version\":\"3.2.3.0\"}"));
  InstallTree tree(server.Url("/oim/update/"));
  std::filesystem::create_directories(tree.root() + "Users/All Users");
  std::filesystem::copy_file(StageDir() + "/Users/All Users/common.db", tree.root() + "Users/All Users/common.db");
  tree.WritePackage(R"lua(
local db = GetGlobalObject("Orvane.Sqlite.Obj")
local out = {}
local function put(name, ...) out[#out + 1] = name .. "=" .. table.concat({...}, ",") end
local function count(...) return select("#", ...) end
put("GetUsersLoginInfo", #db:GetUsersLoginInfo())
put("DelUserLoginInfo", count(db:DelUserLoginInfo(5)))
put("InsertUserLoginInfo", db:InsertUserLoginInfo(5, "last"))
put("UpDataUserLoginInfo", count(db:UpDataUserLoginInfo(1)))
put("GetUserTeam", #db:GetUserTeam())
put("GetUserFriendInfo", #db:GetUserFriendInfo())
put("GetUserBasicInfo", #db:GetUserBasicInfo())
put("SelectUserBasicInfo", count(db:SelectUserBasicInfo(5)))
put("GetGroupBasicInfo", #db:GetGroupBasicInfo())
put("GetGroupMemberList", #db:GetGroupMemberList(4294967301))
put("SelectGroupBasicInfo", count(db:SelectGroupBasicInfo(1)))
put("GetEnterpriseInfo", type(db:GetEnterpriseInfo()))
put("GetEnterpriseDeptInfo", #db:GetEnterpriseDeptInfo(1))
put("GetEnterpriseMembersInfo", #db:GetEnterpriseMembersInfo(1, 2))
put("query", db:query("Users/All Users/common.db", "select co_name from ov_company_trade where co_id=3;")[1].co_name)
put("exec", db:exec("", "delete from ov_recent_contacts;"))
put("InsertChatRecord", db:InsertChatRecord(1, 2, "name", 3, "m1"))
put("InsertGroupChatRecord", db:InsertGroupChatRecord(1, 2, "name", 3, "m2"))
put("InsertEntpChatRecord", db:InsertEntpChatRecord(1, 2, "name", 3, "m3"))
put("ModifyEnterpriseMsgFilter", db:ModifyEnterpriseMsgFilter(1, 1))
put("InsertRecentContacts", count(db:InsertRecentContacts(1, 1, 1)))
put("DelRecentContacts", count(db:DelRecentContacts(1, 1)))
put("GetIndustryNameByID", db:GetIndustryNameByID(1))
put("GetIndustryList", #db:GetIndustryList())
put("GetEducateByID", db:GetEducateByID(4))
put("GetHobbyByID", db:GetHobbyByID(2))
put("GetPositionFidByID", db:GetPositionFidByID(101), db:GetPositionFidByID(7))
put("GetPositionByID", db:GetPositionByID(101))
put("GetEnterpriseBroadCast", count(db:GetEnterpriseBroadCast()))
put("InsertEnterpriseBroadCast", count(db:InsertEnterpriseBroadCast(1, 2, 3, "text")))
put("GetSendEnterprsieBroadCast", count(db:GetSendEnterprsieBroadCast()))
put("DeleteEnterpriseBroadCast", count(db:DeleteEnterpriseBroadCast(1)))
put("DelEnterpriseAllBroadCast", count(db:DelEnterpriseAllBroadCast()))
print("Sqlite: " .. table.concat(out, ";") .. ";")
io.stdout:flush()
OrvaneExit()
)lua");
  const RunResult run = tree.Run();
  EXPECT_EQ(run.exit_code, 0);
  const std::string expected =
      "Sqlite: GetUsersLoginInfo=0;DelUserLoginInfo=0;InsertUserLoginInfo=last;UpDataUserLoginInfo=0;"
      "GetUserTeam=0;GetUserFriendInfo=0;GetUserBasicInfo=0;SelectUserBasicInfo=0;GetGroupBasicInfo=0;"
      "GetGroupMemberList=0;SelectGroupBasicInfo=0;GetEnterpriseInfo=table;GetEnterpriseDeptInfo=0;"
      "GetEnterpriseMembersInfo=0;query=Manufacturing;exec=0;InsertChatRecord=m1;InsertGroupChatRecord=m2;"
      "InsertEntpChatRecord=m3;ModifyEnterpriseMsgFilter=1;InsertRecentContacts=0;DelRecentContacts=0;"
      "GetIndustryNameByID=Information technology;GetIndustryList=8;GetEducateByID=Bachelor;GetHobbyByID=Music;"
      "GetPositionFidByID=1,-1;GetPositionByID=Harbour City;GetEnterpriseBroadCast=0;InsertEnterpriseBroadCast=0;"
      "GetSendEnterprsieBroadCast=0;DeleteEnterpriseBroadCast=0;DelEnterpriseAllBroadCast=0;";
  EXPECT_TRUE(Has(run.output, expected)) << run.output;
  EXPECT_FALSE(std::filesystem::exists(tree.root() + "Users/0")) << "no user database without a user";
}

}  // namespace
