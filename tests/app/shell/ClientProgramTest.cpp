// The staged client program run in temp install trees: start, version check, updater
// hand-off, instance slots, and the end through the UI package or the hidden window.
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/window_registry.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/rig/InstallTree.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

// The line printed when the installed package runs. A test looks for it in the output to know the
// client got past its start. The tree's own package prints it unless WritePackage replaced that
// package.
constexpr const char* kPackageLine = "Orvane: package Orvane running";

using test_support::ScopedEnv;

using test_rig::InstallTree;
using test_rig::RunningClient;
using test_rig::RunResult;
using test_rig::StageDir;

// Plain substring test, used for every output and log check.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The client's hidden window as other programs find it; empty when the deadline passed first.
std::optional<platform::FoundWindow> WaitForMainWindow() {
  std::optional<platform::FoundWindow> found;
  // The lambda stores each lookup in found, so the last result is returned when the wait ends: the
  // window if one appeared, or nullopt after kDeadlineMs.
  test_support::WaitUntil([&] { return (found = platform::FindTopLevelWindow("OrvaneWnd", "OrvaneMainWnd")).has_value(); },
                          test_support::PollStep(), std::chrono::milliseconds(shell_test::kDeadlineMs));
  return found;
}

// The start's wait for the update server made long enough to bound only a failure, for
// tests whose outcome needs the answer, or the wait still going.
void LengthenTheVersionWait(InstallTree& tree) {
  // ORVANE_WAITS takes name=milliseconds pairs. Only the version-check wait is set here, to the
  // same deadline the test itself uses.
  tree.SetEnv("ORVANE_WAITS", "version_check=" + std::to_string(shell_test::kDeadlineMs));
}

test_support::HttpReply VersionReply(int status, const std::string& body) {
  test_support::HttpReply reply = test_support::HttpReply::Ok(body, "application/json");
  reply.status = status;
  // Only 200 and 404 are used in these tests, so any status other than 200 gets "Not Found" as its
  // reason.
  reply.reason = status == 200 ? "OK" : "Not Found";
  return reply;
}

// The libraries an ELF program names for the loader (its DT_NEEDED entries).
std::vector<std::string> NeededLibraries(const std::string& path) {
  // Read in one piece: a sanitized program is large, and a byte at a time takes seconds.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // ios::ate opens at the end, so tellg gives the file size. A file that cannot be opened yields
  // an empty image, and the size check below then returns an empty list.
  std::string image(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(image.data(), static_cast<std::streamsize>(image.size()));
  std::vector<std::string> names;
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  // The image is read as a 64-bit ELF file, whose header gives the offset and count of the section
  // headers.
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNAMIC) continue;
    // A dynamic section's sh_link is the index of its string table, and each DT_NEEDED value is an
    // offset into that table.
    const char* strings = image.data() + sections[sections[i].sh_link].sh_offset;
    const auto* entry = reinterpret_cast<const Elf64_Dyn*>(image.data() + sections[i].sh_offset);
    // The dynamic entries run until a DT_NULL tag.
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_NEEDED) names.emplace_back(strings + entry->d_un.d_val);
    }
  }
  return names;
}

TEST(ClientProgram, PackageRunsAndOrvaneExitEndsItWithZero) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  // The server reports the same version the staged client logs as its own, so no update follows.
  server.Enqueue(VersionReply(200, "{\"version\":\"3.2.3.0\"}"));
  InstallTree tree(server.Url("/oim/update/"));

  const RunResult run = tree.Run();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(Has(run.output, kPackageLine)) << run.output;
  EXPECT_TRUE(Has(run.output, "Orvane.Helper.Obj")) << "the helper is registered before the package runs";
  for (const char* object : {"Orvane.OvNotice.Obj", "Orvane.Http.Client.Factory"}) {
    EXPECT_TRUE(Has(run.output, object)) << object << " is registered in the shipped program";
  }

  // There is exactly one request, the version query: its path is the update address with
  // UpdateQuery appended.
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
  // OrvaneUpdateTemp is the copy the client runs to hand over to the updater, so its absence means
  // no hand-off happened.
  EXPECT_FALSE(std::filesystem::exists(tree.bin() + "OrvaneUpdateTemp"));
}

// The updater ends a running client through its hidden window, by a close request or by
// destroying it; SIGTERM and SIGINT end it too. Every way, the loop ends, the client shuts
// down normally, removes its window socket and frees its slot.
TEST(ClientProgram, AnotherProgramOrASignalEndsItInOrder) {
  // Close and Destroy go through the hidden window, while Sigterm and Sigint send a signal. A
  // signal_number of 0 below marks the window ways.
  enum class Way { Close, Destroy, Sigterm, Sigint };
  for (const Way way : {Way::Close, Way::Destroy, Way::Sigterm, Way::Sigint}) {
    SCOPED_TRACE(static_cast<int>(way));
    test_support::ScopedRuntimeDir runtime;
    test_support::FakeHttpServer server;
    server.Enqueue(VersionReply(200, "{\"version\":\"3.2.3.0\"}"));
    InstallTree tree(server.Url("/oim/update/"));
    // This package prints and returns without calling OrvaneExit, so the client stays up until it
    // is ended from outside.
    tree.WritePackage("print('Orvane: staying') io.stdout:flush()");

    std::unique_ptr<RunningClient> client = tree.Start();
    ASSERT_TRUE(client->ReadUntil("Orvane: staying"));
    const std::optional<platform::FoundWindow> found = WaitForMainWindow();
    ASSERT_TRUE(found.has_value());
    // The window found by class and title must belong to this client, not to some other process.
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
    // After Finish the window can no longer be found by other programs.
    EXPECT_FALSE(platform::FindTopLevelWindow("OrvaneWnd", "OrvaneMainWnd").has_value());
    EXPECT_FALSE(Has(tree.Log(), "global exit")) << "ended from outside, not by the scripts";
    if (signal_number != 0) {
      EXPECT_TRUE(Has(tree.Log(), "signal " + std::to_string(signal_number) + ": the client ends")) << tree.Log();
    }
    // Each window socket is a runtime-folder entry whose name starts with window-, and none may
    // remain.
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
  // A Silence reply leaves the request unanswered, so the client stays in its version wait.
  server.Enqueue(test_support::HttpReply::Of(test_support::HttpReply::Kind::Silence));
  InstallTree tree(server.Url("/oim/update/"));
  tree.WritePackage("print('Orvane: staying') io.stdout:flush()");
  // The wait is lengthened so it cannot time out on its own before the signal arrives.
  LengthenTheVersionWait(tree);

  std::unique_ptr<RunningClient> client = tree.Start();
  // The signal is sent only after the request reached the server, so it lands during the wait and
  // not before it.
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
  // The flag is given in lower case here. The check is still skipped, and the server, with nothing
  // queued, gets no request.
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
  // Ten peer processes each hold one slot mutex, orvane0 to orvane9. Each "created" line confirms
  // its mutex exists before the client starts.
  for (int i = 0; i < 10; ++i) {
    clients.push_back(std::make_unique<test_support::PeerProgram>(std::vector<std::string>{"mutex", "orvane" + std::to_string(i)}));
    ASSERT_EQ(clients.back()->ReadLine(), "created");
  }
  // With every slot taken, the client exits with 0 without running the package and says why, both
  // on its output and in the log.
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
  // The client treats a held OrvaneUpdater mutex as a running updater and ends before the version
  // query.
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
  // The updater is a stub program that writes the arguments it was run with to a .args file beside
  // itself.
  shell_test::CopyProgram(shell_test::StubProgram(), tree.bin() + "OrvaneUpdate");
  LengthenTheVersionWait(tree);

  const RunResult run = tree.Run();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(Has(run.output, kPackageLine)) << "the client ends instead of starting";
  const std::string copy = tree.bin() + "OrvaneUpdateTemp";
  // The client runs the copy, not OrvaneUpdate itself. The copy writes its .args file only once it
  // has started, hence the wait for the file.
  ASSERT_TRUE(shell_test::WaitForFile(copy + ".args"));
  // The expected command line is the copy's path, the update address, the client program, the
  // server's version, then the client's own version.
  const std::vector<std::string> want = {copy, update_address, tree.client(), "3.2.10.0", "3.2.3.0"};
  EXPECT_EQ(shell_test::RecordedArgs(copy), want);
  EXPECT_TRUE(Has(tree.Log(), "Execute orvane updater ComandLine: ")) << tree.Log();
}

// Each answer a test of its own: a start of the client takes seconds on a loaded machine,
// too long for one test to make them all.
struct UnusableVersionAnswer {
  const char* name;
  int status;
  std::string body;
};

// The case's name where the test's name shows its parameter.
void PrintTo(const UnusableVersionAnswer& answer, std::ostream* out) { *out << answer.name; }

class NoUsableAnswer : public testing::TestWithParam<UnusableVersionAnswer> {};

// No answer in this suite gives a usable newer version, so the start goes on unchanged: the
// package runs and no updater copy is made, even with an updater installed.
TEST_P(NoUsableAnswer, StartsNormally) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  server.Enqueue(VersionReply(GetParam().status, GetParam().body));
  InstallTree tree(server.Url("/oim/update/"));
  shell_test::CopyProgram(shell_test::StubProgram(), tree.bin() + "OrvaneUpdate");
  const RunResult run = tree.Run();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(Has(run.output, kPackageLine)) << run.output;
  EXPECT_FALSE(std::filesystem::exists(tree.bin() + "OrvaneUpdateTemp"));
}

INSTANTIATE_TEST_SUITE_P(
    ClientProgram, NoUsableAnswer,
    testing::Values(UnusableVersionAnswer{"NotFourNumbers", 200, "{\"version\":\"3.2.10.0 --x\"}"},
                    UnusableVersionAnswer{"NestedDeeperThanTheReaderGoes", 200, std::string(100000, '[')},
                    UnusableVersionAnswer{"APathInPlaceOfAVersion", 200, "{\"version\":\"../../3.2.10.0\"}"},
                    UnusableVersionAnswer{"Status404", 404, "{\"version\":\"3.2.10.0\"}"},
                    UnusableVersionAnswer{"NoJson", 200, "3.2.10.0"},
                    UnusableVersionAnswer{"ANewerClient", 200, "{\"version\":\"3.1.9.9\"}"}),
    [](const testing::TestParamInfo<UnusableVersionAnswer>& info) { return std::string(info.param.name); });

// The version is newer, but the update address is plain http and no OrvaneUpdate is installed. The
// client neither fetches an updater nor runs one, and starts normally.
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
      // Giving the folder to user 65534 makes it another user's, and the expected reason names
      // that id.
      ASSERT_EQ(::chown(spoiled.c_str(), 65534, 65534), 0);
    }
    // The variable points the client at the spoiled path for this case only.
    ScopedEnv env("ORVANE_RUNTIME_DIR", spoiled);
    const RunResult run = tree.Run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(Has(run.output, kPackageLine)) << run.output;
    // The message must name the folder and the reason, and suggest ORVANE_RUNTIME_DIR, both on the
    // output and in the log.
    for (const std::string& text : {std::string("the client cannot start: runtime folder ") + spoiled, std::string(c.reason),
                                    std::string("set ORVANE_RUNTIME_DIR")}) {
      EXPECT_TRUE(Has(run.output, text)) << text << " in " << run.output;
      EXPECT_TRUE(Has(tree.Log(), text)) << text;
    }
    // The failure comes before the version check, so the server never sees a request.
    EXPECT_TRUE(server.Requests().empty());
  }
}

TEST(ClientProgram, AnUnwritableLogIsReportedAndTheClientRunsOn) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  server.Enqueue(VersionReply(200, "{\"version\":\"3.2.3.0\"}"));
  InstallTree tree(server.Url("/oim/update/"));
  // A plain file named log stands where the log folder belongs. Opening log/orvane.log therefore
  // fails with ENOTDIR, whose text "Not a directory" the client prints.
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
    // The update address is empty, and each case points the tree at its own server directory
    // below.
    InstallTree tree("");
    std::string path = tree.root() + "missing.xml";
    if (c.file != nullptr) {
      path = tree.WriteFile(c.file, c.text);
      // For "a folder" the file is written to dir/servers.xml/x, so its parent dir/servers.xml is
      // a folder. The path is moved up to that parent.
      if (std::string(c.what) == "a folder") path = std::filesystem::path(path).parent_path().string();
    }
    tree.SetServerDirectory(path);
    const RunResult run = tree.Run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(Has(run.output, kPackageLine)) << run.output;
    for (const std::string& text : c.said) EXPECT_TRUE(Has(run.output, text)) << text << " in " << run.output;
    if (c.file == nullptr) {
      // For the missing file, the message names the path it tried to read.
      EXPECT_TRUE(Has(run.output, path));
    }
    // None of these texts may be reported as having no buildsettings root.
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
  // Lists the runtime-folder entries named window-<pid>- for one pid, matching the prefix with
  // rfind at position 0.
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
  // SIGKILL gives the client no chance to remove its sockets, which the assertion below confirms.
  killed->Signal(SIGKILL);
  killed->Finish();
  ASSERT_FALSE(sockets_of(killed_pid).empty()) << "a killed client cannot clean up";

  std::unique_ptr<RunningClient> live = tree.Start({"-adminauto"});
  ASSERT_TRUE(live->ReadUntil("Orvane: staying"));
  // By the time the second client has printed its line, the dead pid's sockets are gone, removed
  // during its start.
  EXPECT_TRUE(sockets_of(killed_pid).empty());
  const std::optional<platform::FoundWindow> found = WaitForMainWindow();
  ASSERT_TRUE(found.has_value());
  // The window other programs find now is the live client's.
  EXPECT_EQ(found->pid, live->pid());
  // SIGTERM ends the live client the normal way, with exit code 0.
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
  // put records name=values with the values joined by commas. count gives how many values a method
  // returned, so a method that returns nothing shows 0, while # gives the length of a returned
  // table.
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
  // The script's OrvaneExit ends the client only after the line has been printed and flushed.
  const RunResult run = tree.Run();
  EXPECT_EQ(run.exit_code, 0);
  // query and the ID lookups answer from the shared files, so real names appear. The lists of a
  // user's own data are empty because nobody has logged in.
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

// Every object and class the shipped program registers, reached by a package, one
// method each.
TEST(ClientProgram, PackageReachesEveryRegisteredObject) {
  test_support::ScopedRuntimeDir runtime;
  test_support::FakeHttpServer server;
  server.Enqueue(VersionReply(200, "{\"version\":\"3.2.3.0\"}"));
  InstallTree tree(server.Url("/oim/update/"));
  // kReportScript supplies Report, and each call writes its table as one JSON line that
  // ReportLines reads back.
  tree.WritePackage(std::string(test_rig::kReportScript) + R"lua(
local out = {}
local main = GetGlobalObject("Orvane.MainDll.Obj")
out.mainDll = type(main:GetServerAddr())
local factory = GetGlobalObject("OrVane.OvTray.Factory")
local tray = factory:CreateIns()
out.trayFactory = type(tray)
out.tray = tray:SetTrayTip("tip")
out.sqlite = #GetGlobalObject("Orvane.Sqlite.Obj"):GetUsersLoginInfo()
local login = GetGlobalObject("Orvane.OvLogin.Obj")
out.login = pcall(login.AttachResultListener, login, "WM_LOGIN_DONE_MSG", function() end)
local config = GetGlobalObject("Orvane.XSettings.Obj"):XMLSet()
out.xsettings = type(config)
out.xmlConfig = config:GetOimVersion()
out.helper = GetGlobalObject("Orvane.Helper.Obj"):PraseDataObject(nil)
out.audio = GetGlobalObject("Orvane.Audio.Obj"):GetMicValue()
Report(out)
OrvaneExit()
)lua");
  const RunResult run = tree.Run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::vector<std::string> lines = tree.ReportLines();
  // Exactly one Report call is expected, made before OrvaneExit.
  ASSERT_EQ(lines.size(), 1u) << run.output;
  for (const char* part : {"\"mainDll\":\"table\"", "\"trayFactory\":\"userdata\"", "\"sqlite\":0",
                                  "\"xsettings\":\"userdata\"", "\"helper\":false", "\"login\":true",
                           "\"xmlConfig\":\"3.2\"", "\"audio\":12"}) {
    EXPECT_TRUE(Has(lines[0], part)) << part << " in " << lines[0];
  }
  // The tray's result is only checked for being present, not for its value.
  EXPECT_TRUE(Has(lines[0], "\"tray\":")) << lines[0];
}

// Each staged program names, for the loader and for a packager's dependency tools, the
// shared objects of the libraries it calls and the shared C++ runtime: none is built in
// from an archive or opened by hand, so a security update of any of them reaches it.
TEST(ClientProgram, EachProgramNamesTheSharedLibrariesItCalls) {
  struct Case {
    const char* program;
    std::vector<std::string> libraries;  // sonames without their version number
  };
  const Case cases[] = {
      {"orvane",
       {"libstdc++.so.", "libjsoncpp.so.", "libsqlite3.so.", "libssl.so.", "libcrypto.so.", "libz.so.",
        "libexpat.so.", "liblua5.1.so.", "liblua5.1-cjson.so."}},
      {"OrvaneUpdate", {"libstdc++.so.", "liblua5.1.so.", "liblua5.1-cjson.so.", "libexpat.so.", "libssl.so.", "libcrypto.so."}},
      {"Sonavel", {"libstdc++.so.", "libcrypto.so."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // StageDir holds the built programs under bin/.
    const std::vector<std::string> needed = NeededLibraries(StageDir() + "/bin/" + c.program);
    // An empty list means the file could not be read or names no library.
    ASSERT_FALSE(needed.empty());
    for (const std::string& library : c.libraries) {
      // A needed name matches when it starts with the listed prefix, so any version that follows
      // the soname passes.
      const bool named = std::any_of(needed.begin(), needed.end(),
                                     [&](const std::string& name) { return name.rfind(library, 0) == 0; });
      EXPECT_TRUE(named) << library;
    }
  }
}

}  // namespace
