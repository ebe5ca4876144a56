// Two staged clients, each in its own install tree, logged in through one transfer
// server that relays file offers, notes and picture notes, with the loopback relay,
// offline-file and picture servers in their directories: the shipped registrations and
// wiring carry a file, a folder and a chat picture from one client's scripts to the
// other's.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/rig/FiveServers.h"
#include "tests/rig/InstallTree.h"
#include "tests/support/FakeFileServer.h"
#include "tests/support/TempDir.h"

namespace {

using test_rig::InstallTree;
using test_support::FakeFileServer;

// Each side's script reads its own id from FILE_SELF and its partner's from FILE_PEER, so these
// two constants are handed to the two FileSide objects in swapped order.
constexpr std::uint64_t kFileSender = 0x0000000100000077ull;
constexpr std::uint64_t kFileReceiver = 88;
// The sender writes this many bytes of 'r' and passes the count to CreateUpLoad as FILE_SIZE,
// while the folder goes with 0; the receiver's copy is compared against all of them.
constexpr std::size_t kFileSize = 300000;
// Every report line starts with one of these guids, so they must differ for the checks to tell
// file, folder and picture apart; the picture guid also names the picture on the picture server
// and on the receiver's disk.
constexpr const char* kFileGuid = "f6666666-0000-0000-0000-00000000000A";
constexpr const char* kFolderGuid = "f6666666-0000-0000-0000-00000000000B";
constexpr const char* kPictureGuid = "f6666666-0000-0000-0000-00000000000C";

// The receiver takes every offer into its inbox and waits for the picture; the sender
// sends a file, a folder and a picture of its own once logged in.
constexpr const char* kFilePackage = R"lua(
local role = os.getenv("FILE_ROLE")
local peer = tonumber(os.getenv("FILE_PEER"))
local root = os.getenv("FILE_ROOT")
local files = GetGlobalObject("Orvane.File.Obj"):OnlineFileManger()
local pic = GetGlobalObject("Orvane.Picture.Obj")
local function listen(object, guid)
  object:OnEvent("connect", function() Report({line = guid .. " connect"}) end)
  object:OnEvent("progress", function(high, low) if high * 4294967296 + low > 0 then Report({line = guid .. " progress"}) end end)
  object:OnEvent("complete", function(code) Report({line = guid .. " complete " .. code}) end)
end
GetGlobalObject("Orvane.OvLogin.Obj"):AttachResultListener("WM_LOGIN_DONE_MSG", function()
  if role == "receiver" then
    files:On("onlineFileCome", function(guid)
      local recv = files:CreateDownLoad(guid)
      listen(recv, guid)
      recv:StartRecvFile(root .. "inbox/")
    end)
    local guid = os.getenv("FILE_PICTURE")
    pic:OnEvent("OnPictureComplete" .. guid, function(found, path)
      Report({line = guid .. " picture " .. tostring(found)})
    end)
    pic:RecvPicture(guid, 60000, 0)
  else
    for _, item in ipairs({{os.getenv("FILE_GUID"), root .. "out/report.bin", tonumber(os.getenv("FILE_SIZE"))},
                           {os.getenv("FILE_FOLDER"), root .. "out/album", 0}}) do
      local send = files:CreateUpLoad(peer, item[1], item[2], item[3])
      listen(send, item[1])
      send:SendFile()
    end
    files:SavePicPathDB(os.getenv("FILE_PICTURE"), root .. "shot.png")
    pic:SendPicture(1, peer, os.getenv("FILE_PICTURE"))
  end
  Report({login = "done"})
end)
GetGlobalObject("Orvane.MainDll.Obj"):JudgeUserIdentify(os.getenv("FILE_SELF"), "pw", 1)
)lua";

// One staged client. The constructor makes the tree with its environment and package, and the
// client exists only after Start, so Why(), which reads the client, needs Start to have run.
struct FileSide {
  std::unique_ptr<InstallTree> tree;
  std::unique_ptr<test_rig::RunningClient> client;

  FileSide(test_rig::FiveServers& servers, const std::map<int, test_rig::DirectoryEntry>& file_servers,
           const char* role, std::uint64_t self, std::uint64_t peer) {
    // Both sides build their directory from the same FiveServers and file-server map, so both
    // reach the same loopback relay, offline-file and picture servers.
    tree = std::make_unique<InstallTree>(InstallTree::Options{
        .update_address = "", .directory_xml = servers.Directory(0, file_servers), .own_runtime_dir = true});
    tree->SetEnv("FILE_ROLE", role);
    tree->SetEnv("FILE_SELF", std::to_string(self));
    tree->SetEnv("FILE_PEER", std::to_string(peer));
    // Both the script and this test append relative paths such as inbox/ straight onto this root.
    tree->SetEnv("FILE_ROOT", tree->root());
    tree->SetEnv("FILE_GUID", kFileGuid);
    tree->SetEnv("FILE_FOLDER", kFolderGuid);
    tree->SetEnv("FILE_PICTURE", kPictureGuid);
    tree->SetEnv("FILE_SIZE", std::to_string(kFileSize));
    tree->WritePackage(std::string(test_rig::kReportScript) + kFilePackage);
  }
  // Returns once the script reports login done, which it does only after attaching its listeners
  // and issuing its sends inside the login callback.
  bool Start() {
    client = tree->Start();
    return tree->WaitForReport("\"login\":\"done\"");
  }
  bool Reported(const std::string& text) { return tree->WaitForReport(text); }
  std::string Why() { return client->output() + tree->Log(); }
};

TEST(TwoClientsFile, ScriptsSendAFileAFolderAndAPictureToTheOtherClient) {
  test_rig::FiveServers servers;
  // Without relayed offers the receiver's onlineFileCome handler would never see the sender's
  // uploads.
  servers.transfer.RelayFileOffers();
  servers.transfer.RelayCommand(700420, 28, false, false);
  // These three servers belong to the test; their ports reach the clients only through
  // file_servers, under directory keys 6, 7 and 8.
  FakeFileServer relay{FakeFileServer::Role::Relay};
  FakeFileServer offline{FakeFileServer::Role::OfflineFiles};
  FakeFileServer pictures{FakeFileServer::Role::Pictures};
  // Placed ahead of time under the picture guid, so the receiver's RecvPicture has something to
  // find.
  pictures.PutFile(kPictureGuid, {}, 3);  // the server knows it as a PNG once uploaded
  const std::map<int, test_rig::DirectoryEntry> file_servers = {
      {6, {"127.0.0.1", relay.port()}}, {7, {"127.0.0.1", offline.port()}}, {8, {"127.0.0.1", pictures.port()}}};
  // The receiver starts first below, so its offer handler and picture wait are in place before the
  // sender's login sends anything.
  FileSide receiver(servers, file_servers, "receiver", kFileReceiver, kFileSender);
  FileSide sender(servers, file_servers, "sender", kFileSender, kFileReceiver);
  const std::string content(kFileSize, 'r');
  sender.tree->WriteFile("out/report.bin", content);
  sender.tree->WriteFile("out/album/a.txt", "first");
  sender.tree->WriteFile("out/album/deep/b.txt", "second");
  sender.tree->WriteFile("shot.png", "picture bytes");
  // The placeholder creates inbox/, the folder the receiver's StartRecvFile takes every offer
  // into.
  receiver.tree->WriteFile("inbox/.keep", "");

  ASSERT_TRUE(receiver.Start()) << receiver.Why();
  ASSERT_TRUE(sender.Start()) << sender.Why();
  // For the file and for the folder, the sender reports complete with code 1 and the receiver with
  // code 0, and the receiver reports progress only once high * 4294967296 + low is above zero.
  for (const char* guid : {kFileGuid, kFolderGuid}) {
    SCOPED_TRACE(guid);
    const std::string line = std::string("\"line\":\"") + guid;
    EXPECT_TRUE(sender.Reported(line + " complete 1\"")) << sender.Why();
    EXPECT_TRUE(receiver.Reported(line + " complete 0\"")) << receiver.Why();
    EXPECT_TRUE(receiver.Reported(line + " progress\"")) << receiver.Why();
  }
  // A folder's parent reports no connection of its own; the file's does.
  EXPECT_TRUE(sender.Reported(std::string(kFileGuid) + " connect")) << sender.Why();
  // The whole 300000-byte file must arrive, and the folder's nested item must keep its place under
  // album/deep/ inside the inbox.
  EXPECT_EQ(test_support::TempDir::ReadFile(receiver.tree->root() + "inbox/report.bin"), content);
  EXPECT_EQ(test_support::TempDir::ReadFile(receiver.tree->root() + "inbox/album/deep/b.txt"), "second");
  // Asserted, because the picture file read below exists only once the receiver has reported the
  // picture found.
  ASSERT_TRUE(receiver.Reported(std::string(kPictureGuid) + " picture true")) << receiver.Why();
  const std::string picture_path = receiver.tree->root() + "Users/" + std::to_string(kFileReceiver) + "/Images/" +
                                   kPictureGuid + ".png";
  EXPECT_EQ(test_support::TempDir::ReadFile(picture_path), "picture bytes");
}

}  // namespace
