// The staged client program run in temp install trees: start, version check, updater
// hand-off, instance slots, and the end through the UI package or the hidden window.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

constexpr const char* kPackageLine = "Orvane: package Orvane running";

std::string StageDir() {
  const char* stage = std::getenv("ORVANE_STAGE_DIR");
  return stage != nullptr ? stage : ".";
}

using test_support::ScopedEnv;

struct RunResult {
  int exit_code = -1000;  // -1000: did not end in time
  std::string output;     // standard output and standard error
};

// A started client whose standard output and error the test reads while it runs.
class RunningClient {
 public:
  explicit RunningClient(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    auto started = platform::Process::Start(argv, {.in = -1, .out = out[1], .err = out[1]});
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
  void Signal(int signal_number) const {
    if (process_) ::kill(process_->pid(), signal_number);
  }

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

  // Points the client at a server directory file of the test's own (or a missing one).
  void SetServerDirectory(const std::string& path) {
    env_.push_back(std::make_unique<ScopedEnv>("ORVANE_SERVER_DIRECTORY", path));
  }
  std::string WriteFile(const std::string& name, const std::string& text) const { return dir_.WriteFile(name, text); }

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
  std::optional<platform::FoundWindow> found;
  test_support::WaitUntil([&] { return (found = platform::FindTopLevelWindow("OrvaneWnd", "OrvaneMainWnd")).has_value(); },
                          test_support::PollStep(), std::chrono::milliseconds(shell_test::kDeadlineMs));
  return found;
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
// destroying it; SIGTERM and SIGINT end it too. Every way, the loop ends, the client shuts
// down normally, removes its window socket and frees its slot.
TEST(ClientProgram, AnotherProgramOrASignalEndsItInOrder) {
  enum class Way { Close, Destroy, Sigterm, Sigint };
  for (const Way way : {Way::Close, Way::Destroy, Way::Sigterm, Way::Sigint}) {
    SCOPED_TRACE(static_cast<int>(way));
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
    const int signal_number = way == Way::Sigterm ? SIGTERM : way == Way::Sigint ? SIGINT : 0;
    if (signal_number != 0) {
      client->Signal(signal_number);
    } else {
      const auto asked =
          way == Way::Destroy ? platform::RequestWindowDestroy(*found) : platform::RequestWindowClose(*found);
      ASSERT_TRUE(asked.ok()) << asked.status().message();
    }

    const RunResult run = client->Finish();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(platform::FindTopLevelWindow("OrvaneWnd", "OrvaneMainWnd").has_value());
    EXPECT_FALSE(Has(tree.Log(), "global exit")) << "ended from outside, not by the scripts";
    if (signal_number != 0) {
      EXPECT_TRUE(Has(tree.Log(), "signal " + std::to_string(signal_number) + ": the client ends")) << tree.Log();
    }
    for (const auto& entry : std::filesystem::directory_iterator(runtime.path())) {
      EXPECT_NE(entry.path().filename().string().rfind("window-", 0), 0u) << entry.path();
    }
    auto slot = platform::NamedMutex::Create("orvane0", true);
    ASSERT_TRUE(slot.ok());
    EXPECT_NE(slot->open_result(), platform::MutexOpen::AlreadyExists);
  }
}

// A signal while the start waits for the version server ends that wait and the client
// with it: the package never runs and one signal is enough.
TEST(ClientProgram, ASignalDuringTheVersionCheckEndsTheStart) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  server.Enqueue(test_support::HttpReply::Of(test_support::HttpReply::Kind::Silence));
  InstallTree tree(server.Url("/oim/update/"));
  tree.WritePackage("print('Orvane: staying') io.stdout:flush()");

  std::unique_ptr<RunningClient> client = tree.Start();
  ASSERT_TRUE(server.WaitForRequests(1));
  client->Signal(SIGTERM);
  const RunResult run = client->Finish();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_FALSE(Has(run.output, "Orvane: staying")) << run.output;
  EXPECT_TRUE(Has(tree.Log(), "ended by a signal before the client started")) << tree.Log();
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
  EXPECT_TRUE(Has(run.output, "all 10 instance slots are held by running clients")) << run.output;
  EXPECT_TRUE(Has(tree.Log(), "all 10 instance slots are held by running clients"));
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
  EXPECT_TRUE(Has(run.output, "the updater is running")) << run.output;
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

// A runtime folder the client cannot use ends it with exit code 1 and the reason, before
// anything else happens.
TEST(ClientProgram, AnUnusableRuntimeFolderEndsItWithTheReason) {
  struct Case {
    const char* what;
    bool file_in_place;  // else a folder of another user
    const char* reason;
  };
  const Case cases[] = {
      {"a file in its place", true, "is not a folder"},
      {"a folder of another user", false, "belongs to user 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.file_in_place && ::geteuid() != 0) continue;  // only root can give a folder away
    test_support::ScopedRuntimeDir runtime;
    test_support::FakeHttpServer server;
    InstallTree tree(server.Url("/oim/update/"));
    const std::string spoiled = runtime.path() + "/spoiled";
    if (c.file_in_place) {
      std::ofstream(spoiled) << "x";
    } else {
      std::filesystem::create_directory(spoiled);
      ASSERT_EQ(::chown(spoiled.c_str(), 65534, 65534), 0);
    }
    ScopedEnv env("ORVANE_RUNTIME_DIR", spoiled);
    const RunResult run = tree.Run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(Has(run.output, kPackageLine)) << run.output;
    for (const std::string& text : {std::string("the client cannot start: runtime folder ") + spoiled, std::string(c.reason),
                                    std::string("set ORVANE_RUNTIME_DIR")}) {
      EXPECT_TRUE(Has(run.output, text)) << text << " in " << run.output;
      EXPECT_TRUE(Has(tree.Log(), text)) << text;
    }
    EXPECT_TRUE(server.Requests().empty());
  }
}

TEST(ClientProgram, AnUnwritableLogIsReportedAndTheClientRunsOn) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  server.Enqueue(VersionReply(200, "{\"version\":\"3.2.3.0\"}"));
  InstallTree tree(server.Url("/oim/update/"));
  tree.WriteFile("log", "a file where the log folder belongs");

  const RunResult run = tree.Run();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(Has(run.output, kPackageLine)) << run.output;
  EXPECT_TRUE(Has(run.output, "cannot write the log file " + tree.root() + "log/orvane.log")) << run.output;
  EXPECT_TRUE(Has(run.output, "Not a directory")) << run.output;
}

// A server directory that cannot be used says why, and with no update address the client
// asks nobody: it starts without a version check.
TEST(ClientProgram, AnUnusableServerDirectorySaysWhyAndAsksNobody) {
  struct Case {
    const char* what;
    const char* file;  // written under this name; null: the path is left missing
    const char* text;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"missing", nullptr, "", {"cannot read the server directory ", "No such file or directory"}},
      {"a folder", "dir/servers.xml/x", "", {"cannot read the server directory ", "Is a directory"}},
      {"malformed", "bad.xml", "<buildsettings>\n<build><serverAddr>\n</build>",
       {"the server directory is not well-formed XML: ", "at line 3"}},
      {"no update address", "empty.xml", "<buildsettings><build><serverAddr/></build></buildsettings>",
       {"the server directory gives no update address; the version check is skipped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::ScopedRuntimeDir runtime;
    InstallTree tree("");
    std::string path = tree.root() + "missing.xml";
    if (c.file != nullptr) {
      path = tree.WriteFile(c.file, c.text);
      if (std::string(c.what) == "a folder") path = std::filesystem::path(path).parent_path().string();
    }
    tree.SetServerDirectory(path);
    const RunResult run = tree.Run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(Has(run.output, kPackageLine)) << run.output;
    for (const std::string& text : c.said) EXPECT_TRUE(Has(run.output, text)) << text << " in " << run.output;
    if (c.file == nullptr) {
      EXPECT_TRUE(Has(run.output, path));
    }
    EXPECT_FALSE(Has(run.output, "no buildsettings root")) << run.output;
    EXPECT_FALSE(Has(run.output, "10047")) << "no request to an empty address: " << run.output;
  }
}

// A killed client leaves its window sockets behind; the next client removes them as it
// starts, judging their owner dead, and leaves those of a live client alone.
TEST(ClientProgram, AStartRemovesTheSocketsOfAKilledClient) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  InstallTree tree(server.Url("/oim/update/"));
  tree.WritePackage("print('Orvane: staying') io.stdout:flush()");
  const auto sockets_of = [&](int pid) {
    std::vector<std::string> names;
    const std::string prefix = "window-" + std::to_string(pid) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(runtime.path())) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename());
    }
    return names;
  };

  std::unique_ptr<RunningClient> killed = tree.Start({"-adminauto"});
  ASSERT_TRUE(killed->ReadUntil("Orvane: staying"));
  ASSERT_TRUE(WaitForMainWindow().has_value());
  const int killed_pid = killed->pid();
  killed->Signal(SIGKILL);
  killed->Finish();
  ASSERT_FALSE(sockets_of(killed_pid).empty()) << "a killed client cannot clean up";

  std::unique_ptr<RunningClient> live = tree.Start({"-adminauto"});
  ASSERT_TRUE(live->ReadUntil("Orvane: staying"));
  EXPECT_TRUE(sockets_of(killed_pid).empty());
  const std::optional<platform::FoundWindow> found = WaitForMainWindow();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->pid, live->pid());
  live->Signal(SIGTERM);
  EXPECT_EQ(live->Finish().exit_code, 0);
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
