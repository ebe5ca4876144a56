// The shipped client's wiring on a client logged in through the five loopback servers:
// the services hand their chat to the one sink, and every listener the parts add to it
// gets each text.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/services/ChatSinks.h"
#include "app/services/GroupService.h"
#include "tests/rig/LoginRig.h"
#include "tests/support/WaitUntil.h"

namespace {

using test_rig::LoginRig;

class TextRecorder : public ChatLink {
 public:
  void OnServiceText(const lua::OrvaneChatTextMsg& text) override {
    std::scoped_lock guard(mutex_);
    texts_.push_back(text.text);
  }
  std::vector<std::string> Texts() {
    std::scoped_lock guard(mutex_);
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

TEST(ShippedChatSink, EveryListenerGetsTheTextsOfTheServices) {
  LoginRig rig(test_rig::ShippedSettings());
  const std::shared_ptr<ChatSinks> sinks = rig.client.main().client_options().chat_sinks;
  ASSERT_NE(sinks, nullptr) << "the shipped wiring gives the services a chat sink";
  auto first = std::make_shared<TextRecorder>();
  auto second = std::make_shared<TextRecorder>();
  sinks->Add(first);
  sinks->Add(second);
  // The group server hands each piece back to the member that sent it.
  rig.servers.group.Answer(4016010, [](const test_support::ServicePacket& p) {
    return test_support::FakeServiceServer::Frames{p.bytes};
  });
  rig.LogIn("77", "secret");
  ASSERT_FALSE(rig.log.Saw("<deadline>"));

  lua::OrvaneChatTextMsg message;
  message.kind = 2;
  message.first_id = 5001;
  message.second_id = 77;
  message.text = std::string(700, 'x');  // two pieces
  ASSERT_EQ(rig.client.main().GetGroupService()->SendGroupMessage(message), 1);
  ASSERT_TRUE(test_support::WaitUntil([&] { return second->Texts().size() == 1; }, test_support::PollStep()));
  EXPECT_EQ(first->Texts(), std::vector<std::string>{message.text});
  EXPECT_EQ(second->Texts(), std::vector<std::string>{message.text});
}

}  // namespace
