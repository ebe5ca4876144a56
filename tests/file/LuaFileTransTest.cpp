// The scripts' file classes against a second client: the scripted client's file manager,
// its Lua host and its events share the test's thread (its UI thread), the other client
// runs on a thread of its own; both are logged in on the loopback transfer server and
// use the loopback relay and offline-file servers.
#include "file/lua/LuaFileTrans.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file/FileManager.h"
#include "file/tarnbookDB.h"
#include "platform/files.h"
#include "platform/message_loop.h"
#include "tests/support/LuaHost.h"
#include "tests/support/Recorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/file/TransferTestKit.h"

namespace {

using test_support::TempDir;

constexpr std::uint64_t kScriptedId = 0x100000033ull;
constexpr std::uint64_t kOtherId = 0x200000044ull;

std::string ScriptBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + seed * 11) & 0xFF);
  return bytes;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The other client: a file manager on a UI thread of its own, with its own records in its
// folder, that takes every offer into its inbox and remembers the "complete" notices it
// heard, as "guid code".
class OtherClient {
 public:
  OtherClient(test_support::FakeTransferServer& server, const file_test::LoopbackFileServers& servers, const TempDir& box)
      : inbox_(box.Join("in")), records_(box.path()), road_(link_) {
    records_.SetUserID(kOtherId);
    FileManagerConfig config;
    config.records = &records_;
    config.servers = servers.Endpoints();
    config.link = &road_;
    config.user_id = kOtherId;
    config.folder_clear_delay_ms = 0;
    manager_ = std::make_unique<file_test::ManagerOnUiThread>(config, [this](FileManager& manager) {
      manager.SetTransferEventSink([this](const FileEvent& e) {
        if (e.name != "complete") return;
        completes_.Add(e.transfer->guid() + " " + std::to_string(e.code));
      });
      manager.AttachListener("onlineFileCome", [this](const FileEvent& e) { file_test::AcceptInto(e, inbox_); });
    });
    (*manager_)->ConnectLink(link_);
    file_test::LogInOn(link_, kOtherId, server);
  }
  ~OtherClient() {
    manager_->Stop();
    link_.Shutdown();
  }
  bool LoggedIn() {
    return test_support::WaitUntil([&] { return link_.GetLoginState() == 3; }, test_support::PollStep());
  }
  bool HeardComplete(const std::string& line, std::chrono::milliseconds deadline = test_support::kWaitDeadline) {
    return completes_.WaitForItem([&](const std::string& complete) { return complete == line; }, deadline);
  }
  FileManager& manager() { return **manager_; }

 private:
  std::string inbox_;
  FileRecordLibrary records_;  // outlives the manager and its transfers
  OimThread link_;
  file_test::LinkRoadTo road_;
  test_support::RecordList<std::string> completes_;  // before the manager: its UI thread adds here
  std::unique_ptr<file_test::ManagerOnUiThread> manager_;
};

// The scripted client: its manager is the process's, made on this thread with the Lua
// host and its own records, and the four registrations of the program are in place.
struct ScriptedClients {
  ScriptedClients() : records(scripted_box.path()), road(link) {
    server.RelayFileOffers();
    server.RelayCommand(700420, 28, false, false);
    records.SetUserID(kScriptedId);
    FileManagerConfig config;
    config.records = &records;
    config.servers = servers.Endpoints();
    config.link = &road;
    config.user_id = kScriptedId;
    config.folder_clear_delay_ms = 0;
    manager = std::make_unique<FileManager>(config);
    FileManager::SetInstance(manager.get());
    RouteTransferEventsToLua(*manager);
    RegisterManagerClass(host.env());
    RegisterRecverClass(host.env());
    RegisterSenderClass(host.env());
    RegisterFileObj(host.env());
    manager->ConnectLink(link);
    file_test::LogInOn(link, kScriptedId, server);
    other = std::make_unique<OtherClient>(server, servers, other_box);
    ready = other->LoggedIn() &&
            test_support::WaitUntil([&] { return link.GetLoginState() == 3; }, test_support::PollStep());
  }
  ~ScriptedClients() {
    other.reset();
    link.Shutdown();
    ForgetLuaTransferHandles();
    FileManager::SetInstance(nullptr);
    manager.reset();
  }

  // Runs the window loop of this thread (the manager's events reach Lua there) until the
  // Lua expression is true.
  bool WaitForLua(const std::string& expression, std::chrono::milliseconds deadline = test_support::kWaitDeadline) {
    return test_support::WaitUntil([&] { return host.Bool(expression); }, test_support::WindowLoopStep(20), deadline);
  }

  test_support::LuaHost host;
  TempDir scripted_box, other_box;
  FileRecordLibrary records;
  test_support::FakeTransferServer server;
  file_test::LoopbackFileServers servers;
  OimThread link;
  file_test::LinkRoadTo road;
  std::unique_ptr<FileManager> manager;
  std::unique_ptr<OtherClient> other;
  bool ready = false;
};

constexpr const char* kScriptPrelude = R"(
  files = GetGlobalObject("Orvane.File.Obj"):OnlineFileManger()
  heard = {}
  function Listen(object, tag)
    object:OnEvent("connect", function(word) heard[#heard + 1] = tag .. " connect" end)
    object:OnEvent("progress", function(high, low, speed, count) last_progress = high * 4294967296 + low end)
    object:OnEvent("complete", function(code) heard[#heard + 1] = tag .. " complete " .. code end)
  end
  function Heard(line)
    for _, l in ipairs(heard) do if l == line then return true end end
    return false
  end
)";

TEST(LuaFileTrans, ScriptsSendAndReceiveAFileAndAFolderWithTheirEvents) {
  ScriptedClients clients;
  ASSERT_TRUE(clients.ready);
  ASSERT_TRUE(clients.host.Run(kScriptPrelude));
  const std::string content = ScriptBytes(3 * 1024 * 1024 + 5, 1);
  const std::string path = clients.scripted_box.WriteFile("out/plan.bin", content);
  const std::string guid = "a1111111-0000-0000-0000-00000000000A";
  ASSERT_TRUE(clients.host.Run("send = files:CreateUpLoad(" + std::to_string(kOtherId) + ", '" + guid + "', '" + path +
                               "', " + std::to_string(content.size()) + ")\n"
                               "Listen(send, 'send')\n"
                               "started = send:SendFile()"));
  EXPECT_TRUE(clients.host.Bool("started"));
  ASSERT_TRUE(clients.WaitForLua("Heard('send complete 1')", file_test::kBulkDeadline));
  EXPECT_TRUE(clients.host.Bool("Heard('send connect')"));
  EXPECT_GT(clients.host.Number("last_progress or 0"), 0);
  ASSERT_TRUE(clients.other->HeardComplete(guid + " 0", file_test::kBulkDeadline));
  EXPECT_EQ(Slurp(clients.other_box.Join("in/plan.bin")), content);

  // The other way: a folder offered to the script, which takes it into its inbox.
  clients.other_box.WriteFile("out/album/a.txt", "first");
  clients.other_box.WriteFile("out/album/deep/b.txt", ScriptBytes(70000, 2));
  const std::string inbox = clients.scripted_box.Join("in");
  ASSERT_TRUE(platform::MakeFolder(inbox).ok());
  ASSERT_TRUE(clients.host.Run(R"(
    offers = {}
    files:On("onlineFileCome", function(guid, sender, name, high, low, folder, count)
      offers[#offers + 1] = {guid = guid, name = name, folder = folder, count = count}
      local recv = files:CreateDownLoad(guid)
      Listen(recv, "recv")
      used = recv:StartRecvFile(")" + inbox + R"(/")
    end)
  )"));
  const std::string folder_guid = "a1111111-0000-0000-0000-00000000000B";
  auto send = clients.other->manager().MakeSendObj(kScriptedId, folder_guid, clients.other_box.Join("out/album"), 0, false);
  ASSERT_NE(send, nullptr);
  ASSERT_EQ(send->SendOnlineFile(), 1);
  ASSERT_TRUE(clients.WaitForLua("Heard('recv complete 0')"));
  EXPECT_TRUE(clients.host.Bool("offers[1].folder and offers[1].name == 'album' and offers[1].count == 2"));
  EXPECT_EQ(clients.host.String("used"), inbox + "/album");
  EXPECT_EQ(Slurp(inbox + "/album/a.txt"), "first");
  EXPECT_EQ(Slurp(inbox + "/album/deep/b.txt"), ScriptBytes(70000, 2));
  EXPECT_TRUE(clients.host.errors().empty()) << clients.host.errors().front().message;
}

TEST(LuaFileTrans, ScriptsListFetchAndDeleteOfflineFiles) {
  ScriptedClients clients;
  ASSERT_TRUE(clients.ready);
  ASSERT_TRUE(clients.host.Run(kScriptPrelude));
  const std::string content = ScriptBytes(20000, 3);
  const std::string guid = "b2222222-0000-0000-0000-00000000000A";
  const std::string inbox = clients.scripted_box.Join("in");
  ASSERT_TRUE(platform::MakeFolder(inbox).ok());
  ASSERT_TRUE(clients.host.Run(R"(
    items = {}
    files:On("onlineOffItem", function(item) items[#items + 1] = item end)
    files:On("offlineFileNote", function() noted = true end)
  )"));
  // The other client leaves a file on the offline-file server; the server's confirmation
  // reaches the script through the IM engine.
  auto upload = clients.other->manager().MakeSendObj(kScriptedId, guid, clients.other_box.WriteFile("out/notes.txt", content),
                                                     content.size(), true);
  ASSERT_NE(upload, nullptr);
  ASSERT_EQ(upload->SendOfflineFile(), 1);
  ASSERT_TRUE(clients.WaitForLua("#items == 1"));
  EXPECT_TRUE(clients.host.Bool("items[1].guid == '" + guid + "' and items[1].filename == 'notes.txt' and items[1].filesize == " +
                                std::to_string(content.size()) + " and items[1].peerid == " + std::to_string(kOtherId)));
  clients.servers.offline.SetOfflineList(
      0, {{kOtherId, kScriptedId, guid, "notes.txt", content.size(), static_cast<std::uint64_t>(std::time(nullptr))}});
  ASSERT_TRUE(clients.host.Run("files:CheckOfflineFile()"));
  ASSERT_TRUE(clients.WaitForLua("noted == true"));
  // The stored list names the file with its sender and size.
  ASSERT_TRUE(clients.host.Run("list = files:GetFileListFromDB(0, false)"));
  EXPECT_TRUE(clients.host.Bool("list ~= nil and #list == 1 and list[1].guid == '" + guid +
                                "' and list[1].filename == 'notes.txt' and list[1].filesizeLow == " +
                                std::to_string(content.size()) + " and list[1].peerid == " + std::to_string(kOtherId)));
  // Each client keeps its own record of the file: the script's an offline one to fetch,
  // the sender's one it sent.
  std::map<std::string, std::uint32_t> flags;
  ASSERT_EQ(clients.records.GetFileListFromDB(&flags), 1);
  EXPECT_EQ(flags[guid], static_cast<std::uint32_t>(kRecordOfflineListed));
  EXPECT_TRUE(test_support::WaitUntil(
      [&] { return clients.other->manager().records().GetFileListFromDB(&flags) == 1 && flags[guid] == kRecordSent; },
      test_support::PollStep()));

  ASSERT_TRUE(clients.host.Run("recv = files:CreateDownLoad('" + guid + "')\nListen(recv, 'recv')\n"
                               "used = recv:StartRecvOfflineFile('" + inbox + "/', true)"));
  ASSERT_TRUE(clients.WaitForLua("Heard('recv complete 0')"));
  EXPECT_EQ(clients.host.String("used"), inbox + "/notes.txt");
  EXPECT_EQ(Slurp(inbox + "/notes.txt"), content);

  // Once freed, the guid has no receive object: a script gets nil, and a handle it kept
  // reads as gone.
  ASSERT_TRUE(test_support::WaitUntil([&] { return clients.manager->FindRecv(guid) == nullptr; },
                                      test_support::WindowLoopStep(20)));
  EXPECT_TRUE(clients.host.Bool("files:CreateDownLoad('" + guid + "') == nil"));
  EXPECT_TRUE(clients.host.Bool("files:CreateDownLoad('not-a-guid') == nil"));
  EXPECT_TRUE(clients.host.Bool("recv:StartRecvFile('/tmp/x') == nil"));
  EXPECT_TRUE(clients.host.errors().empty()) << clients.host.errors().front().message;
}

TEST(LuaFileTrans, AScriptDropsASendWhileItRunsAndTheSendGoesOn) {
  ScriptedClients clients;
  ASSERT_TRUE(clients.ready);
  ASSERT_TRUE(clients.host.Run(kScriptPrelude));
  const std::string content = ScriptBytes(8 * 1024 * 1024, 4);
  const std::string path = clients.scripted_box.WriteFile("out/big.bin", content);
  const std::string guid = "c3333333-0000-0000-0000-00000000000A";
  ASSERT_TRUE(clients.host.Run("send = files:CreateUpLoad(" + std::to_string(kOtherId) + ", '" + guid + "', '" + path +
                               "', " + std::to_string(content.size()) + ")\n"
                               "send:OnEvent('progress', function() if not dropped then dropped = true; send:DeleteSelf() end end)\n"
                               "send:SendFile()"));
  ASSERT_TRUE(clients.WaitForLua("dropped == true"));
  // The script's handle is empty now: its methods give nothing, and nothing of the
  // transfer reaches the script.
  EXPECT_TRUE(clients.host.Bool("send:SendFile() == nil and send:Stop('no error', 0) == nil"));
  ASSERT_TRUE(clients.other->HeardComplete(guid + " 0", file_test::kBulkDeadline));
  EXPECT_EQ(Slurp(clients.other_box.Join("in/big.bin")), content);
  EXPECT_TRUE(clients.host.errors().empty()) << clients.host.errors().front().message;
}

// A script with the manager's classes and "Orvane.File.Obj", over a manager of its own.
struct ManagerScript {
  ManagerScript() : manager(Config()) {
    FileManager::SetInstance(&manager);
    RegisterManagerClass(host.env());
    RegisterFileObj(host.env());
  }
  ~ManagerScript() { FileManager::SetInstance(nullptr); }
  static FileManagerConfig Config() {
    FileManagerConfig config;
    config.user_id = kScriptedId;
    return config;
  }
  test_support::LuaHost host;
  FileManager manager;
};

TEST(LuaFileTrans, CheckFileTableSortsPathsIntoSendableAndRefused) {
  ManagerScript script;
  test_support::LuaHost& host = script.host;
  TempDir box;
  const std::string full = box.WriteFile("full.txt", "x");
  const std::string empty = box.WriteFile("empty.txt", "");
  box.WriteFile("tree/leaf.txt", "y");
  ASSERT_TRUE(host.Run("files = GetGlobalObject('Orvane.File.Obj'):OfflineManger()\n"
                       "a, b = files:checkFileTable(5, {})\n"
                       "ok, refused = files:checkFileTable(5, {'" + full + "', '" + box.Join("gone.txt") + "', '" +
                       empty + "', '" + box.Join("tree") + "'})"));
  EXPECT_TRUE(host.Bool("a == nil and b == nil"));
  EXPECT_TRUE(host.Bool("#ok == 2 and ok[1] == '" + full + "' and ok[2] == '" + box.Join("tree") + "'"));
  EXPECT_TRUE(host.Bool("#refused == 2 and refused[1].xtype == 1 and refused[1].xname == 'gone.txt' and "
                        "refused[2].xtype == 2 and refused[2].xname == 'empty.txt'"));
  ForgetLuaTransferHandles();
}

// A folder with a subfolder its user may not read, met as an ordinary user meets it (a
// child process that drops to nobody; root reads everything): the folder's size cannot
// be told, so its name is in the unreadable group, and the script goes on.
TEST(LuaFileTrans, AFolderWithAnUnreadableSubfolderIsUnreadable) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  constexpr uid_t kNobody = 65534;
  TempDir box;
  box.WriteFile("tree/open.txt", "x");
  box.WriteFile("tree/locked/inner.txt", "y");
  const std::string full = box.WriteFile("full.txt", "x");
  ASSERT_EQ(::chmod(box.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(box.Join("tree").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(full.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(box.Join("tree/locked").c_str(), 0), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(10);
    ManagerScript script;
    test_support::LuaHost& host = script.host;
    const bool ran = host.Run("files = GetGlobalObject('Orvane.File.Obj'):OfflineManger()\n"
                              "ok, refused = files:checkFileTable(5, {'" + box.Join("tree") + "', '" + full + "'})");
    const bool right = ran && host.Bool("#ok == 1 and ok[1] == '" + full + "' and #refused == 1 and "
                                        "refused[1].xtype == 1 and refused[1].xname == 'tree'");
    ::_exit(right ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(box.Join("tree/locked").c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

}  // namespace
