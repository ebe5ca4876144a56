// Chat pictures between two clients logged in on the loopback transfer server, with the
// loopback picture server: the sender's picture object uploads and tells the receiver
// (1:1 through the transfer link, a group through the chat sink), the receiver's script
// waits for the picture and gets it, or gets nothing when the wait ends or the upload
// failed. Both clients' managers and picture objects live on the test's thread, which is
// their UI thread; the scripts are the receiver's.
#include "file/lua/OrvanePicture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/OimThread.h"
#include "file/FileManager.h"
#include "file/tarnbookDB.h"
#include "talk_base/window/Win32Thread.h"
#include "tests/file/TransferTestKit.h"
#include "tests/support/FakeFileServer.h"
#include "tests/support/FakeTransferServer.h"
#include "tests/support/LuaHost.h"
#include "tests/support/RunThread.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using test_support::FakeFileServer;

constexpr std::uint64_t kSenderId = 0x100000055ull;
constexpr std::uint64_t kReceiverId = 0x200000066ull;

// A client's view for its picture object: the personal result goes through its own
// link; a group notice is handed to the group's other member's chat sink, as the group
// service would; the enterprise and discussion notices are recorded.
class PictureTestEnvironment : public lua::PictureEnvironment {
 public:
  PictureTestEnvironment(std::uint64_t user, talk_base::Thread& ui, OimThread& link) : user_(user), ui_(ui), link_(link) {}
  std::uint64_t CurrentUserId() override { return user_; }
  talk_base::Thread* UiThread() override { return &ui_; }
  void SendPersonalResult(std::uint64_t peer, const std::string& guid, bool sent) override {
    link_.PostPictureResult(peer, guid, sent);
  }
  void SendGroupNotice(std::uint64_t, const std::string& guid, bool sent) override {
    if (auto sink = group_member.lock()) sink->OnPictureNote(2, user_, guid, sent ? 4 : 5);
  }
  void SendEnterpriseNotice(std::uint64_t department, const std::string& guid, bool) override { Record("3", department, guid); }
  void SendDiscussNotice(std::uint64_t discussion, const std::string& guid, bool) override { Record("7", discussion, guid); }
  std::vector<std::string> Notices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }

  std::weak_ptr<ChatLink> group_member;

 private:
  void Record(const std::string& kind, std::uint64_t id, const std::string& guid) {
    std::lock_guard<std::mutex> lock(mutex_);
    notices_.push_back(kind + " " + std::to_string(id) + " " + guid);
  }
  std::uint64_t user_;
  talk_base::Thread& ui_;
  OimThread& link_;
  std::mutex mutex_;
  std::vector<std::string> notices_;
};

// One client: its records in a folder of its own, link, file manager and picture object.
struct PictureClient {
  PictureClient(std::uint64_t user_id, talk_base::Thread& ui, const test_support::FakeTransferServer& server,
                const FakeFileServer& pictures)
      : user(user_id), records(home.path()), road(link) {
    records.SetUserID(user);
    FileManagerConfig config;
    config.records = &records;
    config.servers.picture = {FakeFileServer::Host(), pictures.port()};
    config.link = &road;
    config.user_id = user;
    files = std::make_unique<FileManager>(config);
    environment = std::make_shared<PictureTestEnvironment>(user, ui, link);
    picture = std::make_shared<lua::OrvanePicture>(*files, environment);
    files->ConnectLink(link);
    picture->ConnectLink(link);
    file_test::LogInOn(link, user, server);
  }
  ~PictureClient() {
    link.Shutdown();
    picture.reset();
    files.reset();
  }

  std::uint64_t user;
  test_support::TempDir home;
  FileRecordLibrary records;  // outlives the manager and its transfers
  OimThread link;
  file_test::LinkRoadTo road;
  std::unique_ptr<FileManager> files;
  std::shared_ptr<PictureTestEnvironment> environment;
  std::shared_ptr<lua::OrvanePicture> picture;
};

struct PictureChat {
  PictureChat() {
    server.RelayCommand(700420, 28, false, false);
    sender = std::make_unique<PictureClient>(kSenderId, ui, server, pictures);
    receiver = std::make_unique<PictureClient>(kReceiverId, ui, server, pictures);
    sender->environment->group_member = receiver->picture->SinkListener();
    lua::OrvanePicture::SetInstance(receiver->picture.get());
    RegisterPictureObj(host.env());
    ready = test_support::WaitUntil(
        [&] { return sender->link.GetLoginState() == 3 && receiver->link.GetLoginState() == 3; }, test_support::PollStep());
    host.Run("pic = GetGlobalObject('Orvane.Picture.Obj')\nresults = {}\n"
             "function Await(guid) pic:OnEvent('OnPictureComplete' .. guid, function(found, path)\n"
             "  results[#results + 1] = {guid = guid, found = found, path = path} end) end\n"
             "function Result(guid) for _, r in ipairs(results) do if r.guid == guid then return r end end end\n"
             "function Count(guid) local n = 0 for _, r in ipairs(results) do if r.guid == guid then n = n + 1 end end return n end");
  }
  ~PictureChat() {
    lua::OrvanePicture::SetInstance(nullptr);
    sender.reset();
    receiver.reset();
  }

  // A picture of the sender's, stored on this computer and known to the picture server
  // as a PNG (its type survives the upload).
  std::string SenderPicture(const std::string& guid, const std::string& bytes) {
    const std::string path = box.WriteFile("shots/" + guid + ".png", bytes);
    EXPECT_NE(sender->records.SavePicPathDB(guid, path), 0);
    pictures.PutFile(guid, {}, 3);
    return path;
  }
  bool WaitForLua(const std::string& expression) {
    return ui.ProcessMessagesUntil(static_cast<int>(test_support::kWaitDeadline.count()),
                                   [&] { return host.Bool(expression); });
  }
  // Runs what the UI thread has queued so far.
  void Settle() { ASSERT_TRUE(test_support::RunPosted(ui)); }

  test_support::LuaHost host;
  talk_base::Win32Thread ui;
  test_support::TempDir box;
  test_support::FakeTransferServer server;
  FakeFileServer pictures{FakeFileServer::Role::Pictures};
  std::unique_ptr<PictureClient> sender, receiver;
  bool ready = false;
};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ChatPicture, APictureSentInPersonalAndGroupChatReachesTheWaitingReceiver) {
  PictureChat chat;
  ASSERT_TRUE(chat.ready);
  struct Case {
    int kind;
    const char* guid;
  };
  for (const Case& c : {Case{1, "d4444444-0000-0000-0000-00000000000A"}, Case{2, "d4444444-0000-0000-0000-00000000000B"}}) {
    SCOPED_TRACE(c.kind);
    const std::string guid = c.guid;
    const std::string bytes = std::string(5000, static_cast<char>(c.kind)) + guid;
    chat.SenderPicture(guid, bytes);
    ASSERT_TRUE(chat.host.Run("Await('" + guid + "')\npic:RecvPicture('" + guid + "', 20000, 0)"));
    chat.sender->picture->SendPicture(c.kind, kReceiverId, guid);
    ASSERT_TRUE(chat.WaitForLua("Result('" + guid + "') ~= nil"));
    EXPECT_TRUE(chat.host.Bool("Result('" + guid + "').found"));
    const std::string path = chat.host.String("Result('" + guid + "').path");
    EXPECT_EQ(path, chat.receiver->records.GetUserPath(kReceiverId) + "/Images/" + guid + ".png");
    EXPECT_EQ(FileText(path), bytes);
  }
  // The other chat kinds go to their services.
  const std::string guid = "d4444444-0000-0000-0000-00000000000C";
  chat.SenderPicture(guid, "enterprise");
  chat.sender->picture->SendPicture(3, 77, guid);
  ASSERT_TRUE(test_support::WaitUntil([&] { return !chat.sender->environment->Notices().empty(); },
                                      test_support::WindowLoopStep()));
  EXPECT_EQ(chat.sender->environment->Notices().front(), "3 77 " + guid);
}

TEST(ChatPicture, WaitsEndWithNothingOnTimeOutFailureOrMissingPicture) {
  PictureChat chat;
  ASSERT_TRUE(chat.ready);
  const std::string late = "e5555555-0000-0000-0000-00000000000A";
  const std::string failed = "e5555555-0000-0000-0000-00000000000B";
  const std::string missing = "e5555555-0000-0000-0000-00000000000C";
  const std::string removed = "e5555555-0000-0000-0000-00000000000D";
  ASSERT_TRUE(chat.host.Run("for _, g in ipairs({'" + late + "', '" + failed + "', '" + missing + "', '" + removed +
                            "'}) do Await(g) end\n"
                            "pic:RecvPicture('" + late + "', 30, 0)\n"
                            "pic:RecvPicture('" + failed + "', 60000, 0)\n"
                            "pic:RecvPicture('" + missing + "', 0, 3)\n"
                            "pic:RecvPicture('" + removed + "', 60000, 0)\n"
                            "pic:RemoveEvent('" + removed + "')"));
  // The sender's upload failed: its note ends the wait at once.
  chat.receiver->picture->SinkListener()->OnPictureNote(2, kSenderId, failed, 5);
  ASSERT_TRUE(chat.WaitForLua("Result('" + late + "') ~= nil and Result('" + failed + "') ~= nil and Result('" +
                              missing + "') ~= nil"));
  for (const std::string& guid : {late, failed, missing}) {
    EXPECT_TRUE(chat.host.Bool("Result('" + guid + "').found == false and Result('" + guid + "').path == nil")) << guid;
  }
  // A note after the wait gave up fetches nothing; asked again, the wait ends again.
  chat.receiver->picture->SinkListener()->OnPictureNote(2, kSenderId, late, 4);
  ASSERT_TRUE(chat.host.Run("Await('" + late + "')\npic:RecvPicture('" + late + "', 30, 0)"));
  ASSERT_TRUE(chat.WaitForLua("Count('" + late + "') == 2"));
  EXPECT_EQ(chat.pictures.ConnectionCount(), 0) << "nothing was fetched";
  // A removed wait delivers nothing; a note with a guid that could name another file, or
  // a listener name shorter than a guid, is harmless.
  chat.receiver->picture->SinkListener()->OnPictureNote(2, kSenderId, "../../../../etc/passwd-0000-0000-0000000", 4);
  ASSERT_TRUE(chat.host.Run("pic:OnEvent('x', function() end)\npic:RecvPicture('short', 0, 3)"));
  chat.Settle();
  EXPECT_EQ(chat.host.Number("Count('" + removed + "')"), 0);
  EXPECT_EQ(chat.host.String("pic:GetBitmapGuid('" + missing + "')"), "");
  EXPECT_TRUE(chat.host.errors().empty()) << chat.host.errors().front().message;
}

// A fetch that cannot start (no receive object can be made for the guid, or the request
// does not go) answers the waiting script at once with nothing, whether a script asked
// for the fetch or the sender's note started it.
TEST(ChatPicture, AFetchThatCannotStartAnswersAtOnce) {
  PictureChat chat;
  ASSERT_TRUE(chat.ready);
  const std::string unnamed = "not a guid, though thirty-six long!!";
  ASSERT_EQ(unnamed.size(), 36u);
  const std::string busy = "f6666666-0000-0000-0000-00000000000A";
  // Another receive of that guid is under way, so the note's fetch makes none.
  ASSERT_NE(chat.receiver->files->MakeRecvObj(busy, "busy.txt", 10, kSenderId, kModeOnline, false), nullptr);
  ASSERT_TRUE(chat.host.Run("Await('" + unnamed + "')\nAwait('" + busy + "')\n"
                            "pic:RecvPicture('" + unnamed + "', 0, 1)\n"
                            "pic:RecvPicture('" + busy + "', 60000, 0)"));
  chat.receiver->picture->SinkListener()->OnPictureNote(2, kSenderId, busy, 4);
  ASSERT_TRUE(chat.WaitForLua("Result('" + unnamed + "') ~= nil and Result('" + busy + "') ~= nil"));
  for (const std::string& guid : {unnamed, busy}) {
    EXPECT_TRUE(chat.host.Bool("Result('" + guid + "').found == false and Result('" + guid + "').path == nil")) << guid;
  }
  EXPECT_EQ(chat.pictures.ConnectionCount(), 0);
  EXPECT_TRUE(chat.host.errors().empty()) << chat.host.errors().front().message;
}

}  // namespace
