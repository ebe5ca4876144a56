/*
 * Checks, for each of three chat kinds, that a text one service sends is cut into fixed-size
 * packets and that a second service on the same fake server rebuilds it from them. Each row of
 * kKinds gives a kind its server number, kind value, text command, packet size, the offset of the
 * piece word, and lambdas to build the service and send. The fixture picks a row by test
 * parameter. SetUp connects two links and attaches two services, each watched by a recorder.
 * SendAndRelay sends from the first service, reads the piece count from the first packet, and
 * replays every piece to the second service.
 */
#include <gtest/gtest.h>

#include "tests/app/services/OrgServiceFixture.h"

namespace service_test {
namespace {

// Set as first_id of every sent message and expected back unchanged on the receiving side.
constexpr std::uint64_t kConversation = 0x0000000A0000000Bull;
constexpr std::uint64_t kSecond = 77;

// One kind of service chat: how to make the service, send a text and find the pieces.
struct ChatKind {
  const char* name;
  // Passed to each chat link's OvServer as its server number; the main link always uses 1.
  int server_number;
  // Copied into message.kind on send and expected back in the received text; kind 3 also moves the
  // sender to third_id.
  int kind;
  std::uint32_t text_command;
  // Total length every piece packet must have, whatever the text length.
  std::size_t text_size;
  // Byte offset of the 32-bit word that describes a piece: the low four bits hold its index and
  // the next four hold the piece count minus one.
  std::size_t word_offset;
  // Builds the service from the main link, its own chat link, the host and the recorder that
  // serves as its chat link.
  std::function<std::unique_ptr<ServiceFrame>(OvServer*, OvServer*, FakeServiceHost*, ChatLink*)> make;
  // Casts to the concrete service; the tests expect 1 for an accepted send and 0 for a refused
  // one.
  std::function<int(ServiceFrame&, const lua::OrvaneChatTextMsg&)> send;
};

// Indexed by the test parameter 0 to 2. The enterprise row has its own packet size and word
// offset, so these values must match that service's layout.
const ChatKind kKinds[] = {
    {"group", 3, 2, 4016010, 564, 44,
     [](OvServer* main, OvServer* link, FakeServiceHost* host, ChatLink* chat) {
       return std::make_unique<GroupService>(main, link, host, nullptr, chat);
     },
     [](ServiceFrame& s, const lua::OrvaneChatTextMsg& m) { return static_cast<GroupService&>(s).SendGroupMessage(m); }},
    {"enterprise", 4, 3, 5012010, 572, 56,
     [](OvServer* main, OvServer* link, FakeServiceHost* host, ChatLink* chat) {
       return std::make_unique<EnterpriseService>(main, link, host, nullptr, chat);
     },
     [](ServiceFrame& s, const lua::OrvaneChatTextMsg& m) {
       return static_cast<EnterpriseService&>(s).SendEnterpriseMessage(m);
     }},
    {"discussion", 5, 7, 8016010, 564, 44,
     [](OvServer* main, OvServer* link, FakeServiceHost* host, ChatLink* chat) {
       return std::make_unique<DiscussService>(main, link, host, nullptr, chat);
     },
     [](ServiceFrame& s, const lua::OrvaneChatTextMsg& m) {
       return static_cast<DiscussService&>(s).SendDiscussMessage(m);
     }},
};

// Two services of one kind on one fake server: what the first sends, the test hands
// to the second, as the server would.
class ServiceChat : public ::testing::TestWithParam<int> {
 protected:
  // Each link must be counted by WaitForConnections before its service attaches, so texts relayed
  // later reach both services. An ASSERT failure here ends the test before any body runs.
  void SetUp() override {
    const ChatKind& k = Kind();
    host.SetSessionKey("K");
    main_link = std::make_unique<OvServer>(FakeServiceServer::AddressNetworkOrder(), main_server.port(), 1);
    for (int i = 0; i < 2; ++i) {
      links[i] = std::make_unique<OvServer>(FakeServiceServer::AddressNetworkOrder(), server.port(), k.server_number);
      ASSERT_EQ(links[i]->Reconnect(), 1);
      ASSERT_TRUE(server.WaitForConnections(i + 1));
      services[i] = k.make(main_link.get(), links[i].get(), &host, &recorders[i]);
      services[i]->AttachToConnection();
      recorders[i].Watch(*services[i]);
    }
  }
  // Services get raw pointers to the links, so they are destroyed first.
  void TearDown() override {
    for (auto& s : services) s.reset();
    for (auto& l : links) l.reset();
  }
  const ChatKind& Kind() const { return kKinds[GetParam()]; }

  // Sends the text from the first service and relays its pieces to the second, the last
  // piece first so reassembly does not depend on order. Returns the number of pieces.
  int SendAndRelay(const std::string& text) {
    lua::OrvaneChatTextMsg message;
    message.kind = Kind().kind;
    message.first_id = kConversation;
    message.second_id = kSecond;
    message.text = text;
    // Packets of earlier sends stay counted, so waiting from index `before` finds this send's
    // first piece rather than an old one.
    const int before = server.CountOf(Kind().text_command);
    if (Kind().send(*services[0], message) != 1) return -1;
    const auto first = server.WaitForPacket(Kind().text_command, before);
    if (!first) return -1;
    // Bits 4 to 7 of the piece word plus one. For example, a word of 0x21 gives (2 & 15) + 1 = 3
    // pieces, and this packet is index 1.
    const int pieces = static_cast<int>(((first->U32At(Kind().word_offset) >> 4) & 15) + 1);
    std::vector<ServicePacket> sent;
    for (int i = 0; i < pieces; ++i) {
      auto p = server.WaitForPacket(Kind().text_command, before + i);
      if (!p) return -1;
      EXPECT_EQ(p->total_length, Kind().text_size);
      // Pieces must arrive at the server in index order, 0 first.
      EXPECT_EQ(p->U32At(Kind().word_offset) & 15, static_cast<std::uint32_t>(i));
      sent.push_back(*p);
    }
    // Returning -1 on any missing packet makes the caller's ASSERT_EQ on the piece count fail.
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) server.Send(it->bytes, 1);
    return pieces;
  }

  FakeServiceServer server;
  FakeServiceServer main_server;
  FakeServiceHost host;
  std::unique_ptr<OvServer> main_link;
  std::unique_ptr<OvServer> links[2];
  std::unique_ptr<ServiceFrame> services[2];
  FrameRecorder recorders[2];
};

// Pieces are ceil(length / 512). For example, 1500 bytes gives 512 + 512 + 476, so 3 pieces. 16 *
// 512 fills all 16 pieces that the four-bit count allows.
TEST_P(ServiceChat, TextsArriveWholeFromTheirPieces) {
  struct Case {
    std::size_t length;
    int pieces;
  };
  // Exact multiples of 512 take no empty piece behind them; 16 pieces is the most.
  const Case cases[] = {{1, 1}, {511, 1}, {512, 1}, {513, 2}, {1024, 2}, {1500, 3}, {16 * 512, 16}};
  // The recorder keeps every text it gets, so the expected total grows by one per case.
  std::size_t received = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text;
    // Cycling a to z makes pieces joined in the wrong order show up as a different text.
    for (std::size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    ASSERT_EQ(SendAndRelay(text), c.pieces);
    ASSERT_TRUE(recorders[1].WaitForTexts(++received));
    const lua::OrvaneChatTextMsg got = recorders[1].Texts().back();
    EXPECT_EQ(got.text, text);
    EXPECT_EQ(got.kind, Kind().kind);
    EXPECT_EQ(got.first_id, kConversation);
    EXPECT_EQ(got.record_id, -1);
    // The enterprise kind (3) carries the sender in third_id; the others carry it in second_id.
    const std::uint64_t sender = Kind().kind == 3 ? got.third_id : got.second_id;
    EXPECT_EQ(sender, host.my_id.load());
  }
  // Valid sends must not report a failure on the sending side.
  EXPECT_TRUE(recorders[0].Failed().empty());
  // The chat objects get the same texts through the chat link, right after the signal.
  ASSERT_TRUE(WaitUntil([&] { return recorders[1].ServiceTexts().size() == received; }));
  const auto linked = recorders[1].ServiceTexts();
  ASSERT_EQ(linked.size(), received);
  // The last case is the 16-piece text, so the chat link receives the largest text whole.
  EXPECT_EQ(linked.back().text.size(), 16u * 512);
}

// 16 * 512 + 1 bytes needs a 17th piece, and an empty text needs none. Both calls return 0, report
// the text through Failed, and send no packet.
TEST_P(ServiceChat, TextsThePiecesCannotCarryAreRefused) {
  lua::OrvaneChatTextMsg message;
  message.kind = Kind().kind;
  message.first_id = kConversation;
  message.text = std::string(16 * 512 + 1, 'x');
  EXPECT_EQ(Kind().send(*services[0], message), 0);
  message.text.clear();
  EXPECT_EQ(Kind().send(*services[0], message), 0);
  ASSERT_EQ(recorders[0].Failed().size(), 2u);
  EXPECT_EQ(recorders[0].Failed()[0].text.size(), 16u * 512 + 1);
  EXPECT_EQ(server.CountOf(Kind().text_command), 0);
  EXPECT_EQ(recorders[0].FailedTexts().size(), 2u);
}

// The link is closed before sending, so the service returns 0 and reports the text as failed; kind
// is left unset here.
TEST_P(ServiceChat, ASendOnAClosedLinkFailsWithTheText) {
  links[0]->Close();
  lua::OrvaneChatTextMsg message;
  message.first_id = kConversation;
  message.text = "hello";
  EXPECT_EQ(Kind().send(*services[0], message), 0);
  ASSERT_EQ(recorders[0].Failed().size(), 1u);
  EXPECT_EQ(recorders[0].Failed()[0].text, "hello");
}

// The Values list must cover exactly the rows of kKinds; each test is named after its row.
INSTANTIATE_TEST_SUITE_P(Kinds, ServiceChat, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kKinds[info.param].name); });

}  // namespace
}  // namespace service_test
