// Two staged clients, each in its own install tree with the fake assistance program as
// its Palvero, logged in through one transfer server that relays the assistance
// commands: a request, its acceptance, both programs started with the right pipe and
// start record, their connected messages reaching the scripts, and a stop from either
// side that leaves no program running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "talk_base/base/hex_encoding.h"
#include "talk_base/pipe/DataOutputStream.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/PipeClient.h"
#include "tests/remoteassist/AssistRig.h"
#include "tests/rig/FiveServers.h"
#include "tests/rig/InstallTree.h"
#include "tests/support/PacketBytes.h"
#include "tests/support/WaitUntil.h"

namespace assist_test {
namespace {

using test_rig::InstallTree;

constexpr std::uint64_t kHelpedUser = 0x0000000100000042ull;  // past 2^32: 64-bit all the way
constexpr std::uint64_t kViewerUser = 73;

// One package for both sides: the viewer accepts whatever request comes and, once its
// program is connected, says so in a chat text; the helped side asks once logged in and,
// when ASSIST_STOP says so, ends the session once both programs are connected (a stop
// before the viewer's program connects is a different story: no connect there at all).
constexpr const char* kPackage = R"lua(
local role = os.getenv("ASSIST_ROLE")
local peer = tonumber(os.getenv("ASSIST_PEER"))
local stop_here = os.getenv("ASSIST_STOP") == role
local ra = GetGlobalObject("Orvane.RemoteAssist.Obj")
local chat = GetGlobalObject("Orvane.Chat.Obj")
local connected, viewer_connected = false, false
local function id_text(id) return string.format("%.0f", id) end
local function stop_when_both()
  if stop_here and connected and (role == "viewer" or viewer_connected) then
    stop_here = false
    ra:SendAssistCommand(peer, 2)
  end
end
chat:OnEvent("OnTextMsgStatus", function(has, id, kind, message)
  if has and message == "viewer connected" then
    viewer_connected = true
    stop_when_both()
  end
end)
local function listen()
  ra:OnEvent("OnAssistConnect", function()
    Report({event = "connect"})
    connected = true
    if role == "viewer" then chat:CreateInstance(1, peer):SendText("viewer connected", 1700000000000) end
    stop_when_both()
  end)
  ra:OnEvent("OnAssistDisconnect", function() Report({event = "disconnect"}) end)
  ra:OnEvent("OnAssistError", function(text) Report({event = "error", text = text}) end)
end
ra:OnEvent("OnAssistIncoming", function(id)
  Report({event = "incoming", peer = id_text(id)})
  listen()
  ra:SendAssistCommand(id, 0)
end)
GetGlobalObject("Orvane.OvLogin.Obj"):AttachResultListener("WM_LOGIN_DONE_MSG", function()
  Report({login = "done"})
  if role == "helped" then
    listen()
    ra:SendAssistApply(peer)
  end
end)
GetGlobalObject("Orvane.MainDll.Obj"):JudgeUserIdentify(os.getenv("ASSIST_SELF"), "pw", 1)
)lua";

struct Side {
  std::unique_ptr<InstallTree> tree;
  std::string record;
  std::unique_ptr<test_rig::RunningClient> client;

  Side(test_rig::FiveServers& servers, const char* role, std::uint64_t self, std::uint64_t peer, const char* stop) {
    const std::map<int, test_rig::DirectoryEntry> filled = {{26, {"assist.test", 19999}}};
    tree = std::make_unique<InstallTree>(InstallTree::Options{
        .update_address = "", .directory_xml = servers.Directory(0, filled), .own_runtime_dir = true});
    EXPECT_TRUE(platform::CopyFileNoReplace(ORVANE_FAKE_ASSIST, tree->bin() + kAssistProgramName).ok());
    record = tree->root() + "assist-record.txt";
    tree->SetEnv("ORVANE_FAKE_ASSIST_RECORD", record);
    tree->SetEnv("ASSIST_ROLE", role);
    tree->SetEnv("ASSIST_SELF", std::to_string(self));
    tree->SetEnv("ASSIST_PEER", std::to_string(peer));
    tree->SetEnv("ASSIST_STOP", stop);
    tree->WritePackage(std::string(test_rig::kReportScript) + kPackage);
  }
  bool Start() {
    client = tree->Start();
    return tree->WaitForReport("\"login\":\"done\"");
  }
  bool Reported(const std::string& text) { return tree->WaitForReport(text); }
  std::string Why() { return client->output() + tree->Log(); }
  // Whether a program from this tree's bin still runs.
  bool ProgramRuns() {
    for (int pid : platform::FindProgramsByFileName(kAssistProgramName)) {
      if (platform::ProgramFileOf(pid) == tree->bin() + kAssistProgramName) return true;
    }
    return false;
  }
};

std::string StartLine(const char* side, const std::string& address, std::uint64_t helped, std::uint32_t value) {
  const auto record = test_support::PacketBytes().Text("tandrik4", 8).U32(0).U32(value).U32(0).U64(helped).Take();
  return std::string(side) + " start " + address + " 0 " + talk_base::HexEncode(record.data(), record.size());
}

std::string Lines(const std::string& record) {
  std::string all;
  for (const std::string& line : RecordLines(record)) all += line + "\n";
  return all;
}

// Two sides logged in, the session running on both.
struct Session {
  test_rig::FiveServers servers;
  std::unique_ptr<Side> viewer;
  std::unique_ptr<Side> helped;

  explicit Session(const char* stop) {
    servers.transfer.RelayCommand(2007010, 28, false, true);
    servers.transfer.RelayCommand(2007020, 28, false, false);
    viewer = std::make_unique<Side>(servers, "viewer", kViewerUser, kHelpedUser, stop);
    helped = std::make_unique<Side>(servers, "helped", kHelpedUser, kViewerUser, stop);
  }
  void Run() {
    ASSERT_TRUE(viewer->Start()) << viewer->Why();
    ASSERT_TRUE(helped->Start()) << helped->Why();
    ASSERT_TRUE(viewer->Reported("\"peer\":\"" + std::to_string(kHelpedUser) + "\"")) << viewer->Why();
    ASSERT_TRUE(viewer->Reported("\"event\":\"connect\"")) << viewer->Why();
    ASSERT_TRUE(helped->Reported("\"event\":\"connect\"")) << helped->Why();
    const std::string address = "assist.test::19999";
    EXPECT_EQ(RecordLines(helped->record)[0], "server argv [-server]");
    EXPECT_TRUE(WaitForRecord(helped->record, StartLine("server", address, kHelpedUser, 20003))) << Lines(helped->record);
    EXPECT_EQ(RecordLines(viewer->record)[0], "viewer argv [-viewer] [" + std::to_string(kHelpedUser) + "] []");
    EXPECT_TRUE(WaitForRecord(viewer->record, StartLine("viewer", address, kHelpedUser, 20001))) << Lines(viewer->record);
  }
  void ExpectStoppedAndGone(const std::string& error_side_text, Side& told) {
    EXPECT_TRUE(viewer->Reported("\"event\":\"disconnect\"")) << viewer->Why();
    EXPECT_TRUE(helped->Reported("\"event\":\"disconnect\"")) << helped->Why();
    EXPECT_TRUE(told.Reported(error_side_text)) << told.Why();
    EXPECT_TRUE(test_support::WaitUntil([&] { return !viewer->ProgramRuns() && !helped->ProgramRuns(); },
                                        test_support::PollStep()));
  }
};

TEST(TwoClientAssist, TheHelpedSideStopsAndBothProgramsAreGone) {
  Session session("helped");
  session.Run();
  session.ExpectStoppedAndGone("对方停止了远程协助", *session.viewer);
}

TEST(TwoClientAssist, TheViewersProgramEndsTheSessionOnBothSides) {
  Session session("");
  session.Run();
  {
    // The viewer's program says its viewer was closed there (41, flag 1); its pipes are in
    // the viewer's runtime folder, which the test borrows for the connect.
    const char* ours = std::getenv("ORVANE_RUNTIME_DIR");
    const std::string kept = ours != nullptr ? ours : "";
    setenv("ORVANE_RUNTIME_DIR", session.viewer->tree->runtime_dir().c_str(), 1);
    std::unique_ptr<talk_base::NamedPipe> pipe;
    try {
      pipe = talk_base::PipeClient::connect(u"OrvaneViewer_Control_Pipe_Test");
    } catch (const talk_base::Exception& e) {
      ADD_FAILURE() << e.getMessageUtf8();
    }
    if (ours != nullptr) {
      setenv("ORVANE_RUNTIME_DIR", kept.c_str(), 1);
    } else {
      unsetenv("ORVANE_RUNTIME_DIR");
    }
    ASSERT_NE(pipe, nullptr);
    const std::vector<std::uint8_t> bytes{0, 0, 0, 41, 0, 0, 0, 1, 1};
    talk_base::DataOutputStream(pipe.get()).writeExactly(bytes.data(), bytes.size());
  }
  session.ExpectStoppedAndGone("对方停止远程协助", *session.helped);
}

}  // namespace
}  // namespace assist_test
