// Two staged clients, two users on one machine, chat from their UI packages through the
// fake servers of this process: one-to-one both ways, group and discussion texts passed on
// by their servers, and the records paged back from each user's chatrecord.db.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/rig/FiveServers.h"
#include "tests/rig/InstallTree.h"

namespace {

using test_rig::InstallTree;

// The package of both clients: the second greets the first once logged in; the first
// answers and writes to a group and a discussion; the second pages their talk once the
// answer, the group and the discussion texts have all come and been reported.
constexpr char kPackage[] = R"lua(
local me = os.getenv("ORVANE_TEST_USER")
local peer = tonumber(os.getenv("ORVANE_TEST_PEER"))
local role = os.getenv("ORVANE_TEST_ROLE")
local main = GetGlobalObject("Orvane.MainDll.Obj")
local login = GetGlobalObject("Orvane.OvLogin.Obj")
local chat = GetGlobalObject("Orvane.Chat.Obj")
local rooms, paged = {}, false
chat:OnEvent("OnTextMsgStatus", function(has, id, kind, message, lasttime, unread)
  if not has then return end
  Report({event = "status", peer = id, kind = kind, message = message, unread = unread, lasttime = lasttime})
  if role == "first" and kind == 1 and message == "hello from the second" then
    chat:CreateInstance(1, peer):SendText("hello back", 1700000001000)
    chat:CreateInstance(2, 5001):SendText("to the group", 1700000002000)
    chat:CreateInstance(7, 6001):SendText("to the talk", 1700000003000)
  end
  -- The answer, the group and the discussion texts come through three servers, in any
  -- order; the answer is kept before its status is raised, so paging on the rooms alone
  -- could report the page before the answer's status.
  if role == "second" and (kind == 2 or kind == 7) then rooms[kind] = true end
  if role == "second" and kind == 1 and message == "hello back" then rooms[1] = true end
  if role == "second" and rooms[1] and rooms[2] and rooms[7] and not paged then
    paged = true
    local w = chat:CreateInstance(1, peer)
    local rows = w:GetChatRecords(0, 10)
    Report({event = "paged", count = #rows, total = w:GetTotalRecordCount(), first = rows[1][4], second = rows[2][4],
            unread = #chat:GetChatMessageStatus()})
  end
end)
login:AttachResultListener("WM_LOGIN_DONE_MSG", function()
  Report({event = "ready"})
  if role == "second" then chat:CreateInstance(1, peer):SendText("hello from the second", 1700000000000) end
end)
main:JudgeUserIdentify(me, "secret", 1)
)lua";

std::unique_ptr<InstallTree> Tree(const std::string& directory, const char* user, const char* peer, const char* role) {
  auto tree = std::make_unique<InstallTree>(InstallTree::Options{"", directory, true, false});
  tree->WritePackage(std::string(test_rig::kReportScript) + kPackage);
  tree->SetEnv("ORVANE_TEST_USER", user);
  tree->SetEnv("ORVANE_TEST_PEER", peer);
  tree->SetEnv("ORVANE_TEST_ROLE", role);
  return tree;
}

// The reported line holding every one of the texts, or empty.
std::string LineWith(const InstallTree& tree, const std::vector<std::string>& texts) {
  for (const std::string& line : tree.ReportLines()) {
    bool all = true;
    for (const std::string& text : texts) all = all && line.find(text) != std::string::npos;
    if (all) return line;
  }
  return {};
}

TEST(TwoClientsChat, TextsGroupsAndDiscussionsBetweenTwoStagedClients) {
  test_rig::FiveServers servers;
  servers.RelayRoomTexts();
  const std::string directory = servers.Directory();
  const auto first = Tree(directory, "77", "78", "first");
  const auto first_client = first->Start({"-AdminAuto"});
  ASSERT_TRUE(first->WaitForReport("\"ready\"")) << first_client->output();
  const auto second = Tree(directory, "78", "77", "second");
  const auto second_client = second->Start({"-AdminAuto"});
  ASSERT_TRUE(second->WaitForReport("\"paged\"")) << second_client->output() << first_client->output();

  EXPECT_NE(LineWith(*first, {"\"status\"", "\"hello from the second\"", "\"unread\":1"}), "");
  EXPECT_NE(LineWith(*second, {"\"status\"", "\"hello back\"", "\"unread\":0"}), "");  // his window was open
  EXPECT_NE(LineWith(*second, {"\"status\"", "\"to the group\"", "\"kind\":2", "\"unread\":1"}), "");
  EXPECT_NE(LineWith(*second, {"\"status\"", "\"to the talk\"", "\"kind\":7"}), "");
  const std::string paged = LineWith(*second, {"\"paged\""});
  EXPECT_NE(paged.find("\"count\":2"), std::string::npos) << paged;
  EXPECT_NE(paged.find("\"total\":2"), std::string::npos) << paged;
  EXPECT_NE(paged.find("\"first\":\"hello from the second\""), std::string::npos) << paged;
  EXPECT_NE(paged.find("\"second\":\"hello back\""), std::string::npos) << paged;
  EXPECT_NE(paged.find("\"unread\":2"), std::string::npos) << paged;  // the group and the discussion
}

}  // namespace
