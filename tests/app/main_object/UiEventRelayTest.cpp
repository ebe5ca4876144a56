// The relay's road from any thread to the Lua listeners, its payload bounds, the rows
// whose events depend on the payload, and the objects it destroys while a sender waits.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/main_object/LoginSession.h"
#include "app/main_object/current_login.h"
#include "app/services/OvServer.h"
#include "app/services/user_commands.h"
#include "platform/message_loop.h"
#include "platform/message_thread_queue.h"
#include "tests/rig/StartedClient.h"
#include "tests/support/FakeServiceServer.h"
#include "tests/support/WaitUntil.h"

namespace {

using test_rig::kRecorderScript;
using test_rig::StartedClient;

// A zero-filled buffer of N bytes whose setters write a value little-endian at a byte offset and
// return the buffer, so a payload is built in one chained expression. Bytes that are never set
// stay zero.
template <std::size_t N>
struct Bytes {
  std::array<std::uint8_t, N> data{};
  Bytes& U32(std::size_t at, std::uint32_t v) {
    // Byte i takes bits 8i to 8i+7, lowest first. For example, U32(28, 3) puts 3 at data[28] and
    // zeros at 29 to 31.
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return *this;
  }
  Bytes& U64(std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return *this;
  }
  Bytes& Text(std::size_t at, const char* text) {
    // Copies the characters without a terminator, so the text ends only where the array already
    // holds a zero, as every unset byte does.
    std::memcpy(data.data() + at, text, std::strlen(text));
    return *this;
  }
};

TEST(UiEventRelay, AnEventRaisedOnAWorkerReachesLuaOnTheUiThread) {
  // The recorder script plus one Listen call, so the record holds only this event's Lua calls.
  StartedClient client(std::string(kRecorderScript) + "Listen('WM_USER_STATUS_MSG')");
  // Taken on the thread that builds the client and runs its loop, to compare with the thread the
  // native listener runs on.
  const std::thread::id ui = std::this_thread::get_id();
  std::thread::id seen;
  // A native listener beside the Lua one: it stores into seen the id of the thread that calls it.
  client.main().AttachListener(&seen, 0, [](void* context, int, const UiEvent*) {
    *static_cast<std::thread::id*>(context) = std::this_thread::get_id();
  }, "WM_USER_STATUS_MSG");
  // Captured here on the UI thread, because the worker must post its quit to this queue rather
  // than to its own.
  const platform::MessageThreadId ui_queue = platform::CurrentMessageThread();
  std::thread worker;
  client.Run([&] {
    worker = std::thread([&] {
      Bytes<32> status;
      // Offsets 20 and 28 are where the table's row for this id reads its i64 and u32, so the
      // record should show 77 and 3.
      status.U64(20, 77).U32(28, 3);
      client.main().SendUiMessage(3038, status.data.data(), 32);  // returns once the listeners ran
      // Quitting only after the send has returned means Run ends with the event already delivered
      // and recorded.
      platform::PostQuitToThread(ui_queue, 0);
    });
  });
  // Joining after Run returns waits for the worker's last steps before seen and the record are
  // read.
  worker.join();
  EXPECT_EQ(seen, ui);
  EXPECT_EQ(StartedClient::Take(), (std::vector<std::string>{"WM_USER_STATUS_MSG(77,3)"}));
}

TEST(UiEventRelay, PayloadDependentArgumentsAndEvents) {
  StartedClient client(std::string(kRecorderScript) +
                       "for _, n in ipairs({'WM_UPDATA_AVATAR_MSG', 'WM_GROUP_INQUIRY_MSG', 'WM_USER_FUZZYSEARCH_MSG',"
                       " 'WM_ENTERPRISE_ADD_MSG', 'WM_UPDATE_APP_CENTER', 'WM_CLOSE_CHAT_WND_MSG',"
                       " 'WM_ENTERPIRSE_COMPANYCARD_MSG', 'WM_ENTERPRISE_MSG', 'WM_USER_STATUS_MSG',"
                       " 'WM_SEND_ENTERPRISE_BROADCAST_MSG'}) do Listen(n) end");
  SetCurrentUserId(4711);
  struct Case {
    const char* what;
    std::uint32_t id;
    std::vector<std::uint8_t> payload;
    std::vector<std::string> want;
  };
  // A mode of 1 at offset 284 is expected to pick the number at 20 (12); the mode 2 used here
  // picks the text at 24.
  auto avatar = [](std::uint32_t mode) {
    Bytes<288> b;
    b.U32(20, 12).Text(24, "face.png").U32(284, mode);
    return std::vector<std::uint8_t>(b.data.begin(), b.data.end());
  };
  // The fields sit at 20, 32, 77, 81, 85, 353 and 953. A picture text shorter than five bytes is
  // expected to be replaced by the number in the four bytes before it, at 81. That is why "abcd"
  // yields 33 and "abcde" yields the text.
  auto group = [](const char* picture) {
    Bytes<993> b;
    b.U64(20, 5).Text(32, "team").U32(77, 9).U32(81, 33).Text(85, picture).Text(353, "hi").U64(953, 6);
    return std::vector<std::uint8_t>(b.data.begin(), b.data.end());
  };
  // The count goes at 20 as signed 32 bits, then ids of 8 bytes from 24. Id k holds 11*(k+1) in
  // its low byte, so three ids read 11, 22, 33. The vector is sized by ids, not by count, so the
  // two can disagree.
  auto search = [](std::int32_t count, std::size_t ids) {
    std::vector<std::uint8_t> b(24 + 8 * ids);
    for (int i = 0; i < 4; ++i) b[20 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(count) >> (8 * i));
    for (std::size_t k = 0; k < ids; ++k) b[24 + 8 * k] = static_cast<std::uint8_t>(11 * (k + 1));
    return b;
  };
  // The user goes at 28 and the rank at 44. In the cases below only the own user at rank 5 adds a
  // second event.
  auto added = [](std::uint64_t user, std::uint32_t rank) {
    Bytes<176> b;
    b.U64(20, 1).U64(28, user).U64(36, 3).U32(44, rank).Text(48, "x");
    return std::vector<std::uint8_t>(b.data.begin(), b.data.end());
  };
  // User at 20, new rank at 36. The 40 at offset 4 comes back as the last argument of the rank
  // event.
  auto rank = [](std::uint64_t user, std::uint32_t value) {
    Bytes<40> b;
    b.U32(4, 40).U64(20, user).U32(36, value);
    return std::vector<std::uint8_t>(b.data.begin(), b.data.end());
  };
  // at20 decides whether the second event follows: 3 gives both events, 0 only the first. The 8 at
  // 36 is the first argument of each.
  auto card = [](std::uint64_t at20) {
    Bytes<317> b;
    b.U64(20, at20).U64(36, 8).Text(272, "card");
    return std::vector<std::uint8_t>(b.data.begin(), b.data.end());
  };
  // The count byte at 556 says 200 ids, each of value 1, from 560. The payload really holds all
  // 200, so a cut to 128 comes from the limit and not from the payload's end.
  std::vector<std::uint8_t> broadcast(560 + 8 * 200);
  broadcast[556] = 200;  // more ids than a broadcast may list
  for (std::size_t k = 0; k < 200; ++k) broadcast[560 + 8 * k] = 1;
  std::string first_128;
  // The expected list: 128 ones joined by commas, with no trailing comma.
  for (int k = 0; k < 128; ++k) first_128 += (k > 0 ? ",1" : "1");
  const std::string closing = "WM_CLOSE_CHAT_WND_MSG('WM_ENTER_RANK_CHANGE_MSG')";
  const Case cases[] = {
      {"avatar number", 4034, avatar(1), {"WM_UPDATA_AVATAR_MSG(12)"}},
      {"avatar text", 4034, avatar(2), {"WM_UPDATA_AVATAR_MSG('face.png')"}},
      {"picture text of 4 bytes: the stock number", 5028, group("abcd"), {"WM_GROUP_INQUIRY_MSG(5,'team',33,9,'hi',6)"}},
      {"picture text of 5 bytes", 5028, group("abcde"), {"WM_GROUP_INQUIRY_MSG(5,'team','abcde',9,'hi',6)"}},
      {"three ids", 3041, search(3, 3), {"WM_USER_FUZZYSEARCH_MSG(3,'11,22,33')"}},
      {"no ids", 3041, search(0, 0), {"WM_USER_FUZZYSEARCH_MSG(0,'')"}},
      {"a count past the payload reads what is there", 3041, search(1000000, 2),
       {"WM_USER_FUZZYSEARCH_MSG(1000000,'11,22')"}},
      {"a broadcast lists at most 128 ids", 6045, broadcast, {"WM_SEND_ENTERPRISE_BROADCAST_MSG(0,0,'" + first_128 + "',0,'')"}},
      {"another user joins", 6040, added(9, 2), {"WM_ENTERPRISE_ADD_MSG(1,9,3,2,'x')"}},
      {"I join as rank 5", 6040, added(4711, 5), {"WM_ENTERPRISE_ADD_MSG(1,4711,3,5,'x')", "WM_UPDATE_APP_CENTER()"}},
      {"I join as rank 3", 6040, added(4711, 3), {"WM_ENTERPRISE_ADD_MSG(1,4711,3,3,'x')"}},
      {"my rank becomes 2", 6037, rank(4711, 2),
       {"WM_ENTERPRISE_MSG('WM_ENTER_RANK_CHANGE_MSG',4711,2,40)", closing}},
      {"another's rank becomes 2", 6037, rank(5, 2), {"WM_ENTERPRISE_MSG('WM_ENTER_RANK_CHANGE_MSG',5,2,40)"}},
      {"a card", 6046, card(3), {"WM_ENTERPIRSE_COMPANYCARD_MSG(8,3)", "WM_ENTERPRISE_MSG('WM_ENTERPIRSE_COMPANYCARD_MSG',8,'card')"}},
      {"a card for nobody", 6046, card(0), {"WM_ENTERPIRSE_COMPANYCARD_MSG(8,0)"}},
      {"no payload reads zeros", 3038, {}, {"WM_USER_STATUS_MSG(0,0)"}},
      {"a short payload reads zeros past its end", 3038, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 42},
       {"WM_USER_STATUS_MSG(42,0)"}},
  };
  // Every case runs on the UI thread inside the loop. The checks expect a send made there to have
  // run its listeners before it returns.
  client.Run([&] {
    // Drops whatever was recorded while the client started, so the first case sees only its own
    // events.
    StartedClient::Take();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // An empty payload goes as a null pointer with length 0. The last two cases expect that, and
      // a 21-byte payload, to read zeros wherever bytes are missing.
      client.main().SendUiMessage(c.id, c.payload.empty() ? nullptr : c.payload.data(),
                                  static_cast<std::uint32_t>(c.payload.size()));
      EXPECT_EQ(StartedClient::Take(), c.want);
    }
    // Ids outside the relayed ranges never reach the main object; 0xC000 does, and has no row.
    EXPECT_EQ(MainWndProc({client.main().GetMainWindow(), 0x03FF, 0, 0}), 0);
    EXPECT_EQ(MainWndProc({client.main().GetMainWindow(), 0x8000, 0, 0}), 0);
    EXPECT_EQ(MainWndProc({client.main().GetMainWindow(), 0xC000, 0, 0}), 1);
    platform::PostQuit(0);
  });
  SetCurrentUserId(0);
}

TEST(UiEventRelay, APayloadLargerThanTheEventAreaIsCut) {
  StartedClient client(std::string(kRecorderScript) + "Listen('WM_USER_WEB_MESSAGE_MSG')");
  std::vector<std::uint8_t> text(10000, 'a');  // no terminator anywhere
  client.Run([&] {
    StartedClient::Take();
    // The table's row for 2027 reads an i64 at 0 and a text from 8. This payload has no zero byte,
    // so the text's length shows where the payload was cut.
    client.main().SendUiMessage(2027, text.data(), static_cast<std::uint32_t>(text.size()));
    const std::vector<std::string> got = StartedClient::Take();
    // ASSERT, so got[0] is never read when no event was recorded.
    ASSERT_EQ(got.size(), 1u);
    // Only the length is compared: the empty-text form plus 2992 characters of text, well short of
    // the 9992 bytes after offset 8.
    EXPECT_EQ(got[0].size(), std::string("WM_USER_WEB_MESSAGE_MSG(7.0221330569558995e+18,'')").size() + 2992);
    platform::PostQuit(0);
  });
}

// The client's main server, and a login whose receive thread raises events from it.
struct LoggedInClient {
  // Declared before client so that it is built first and its port can be handed to the client's
  // constructor. It is also destroyed after the client.
  test_support::FakeServiceServer server;
  StartedClient client;
  explicit LoggedInClient(const std::string& onload) : client(onload, server.port()) {}
  // The login's own steps make the connection, on this (the UI) thread, so the loop is
  // served until the server has it; a connection made beside them would be replaced.
  void Connect() {
    // A null main server right after Login means the login steps never started. The ASSERT then
    // leaves Connect before any waiting.
    client.main().Login(100, "secret", 1);
    ASSERT_NE(client.main().GetMainServer(), nullptr);
    ASSERT_TRUE(test_support::WaitUntil([&] { return server.ConnectionCount() >= 1; },
                                        test_support::WindowLoopStep(10)));
  }
};

TEST(UiEventRelay, ARepeatLoginDropsTheLoginWhoseReceiveThreadIsStillBlockedInItsSend) {
  // Destroying the login in place would wait for its receive thread, which waits for us.
  LoggedInClient logged(std::string(kRecorderScript) +
                        "main:AttachResultListener('WM_REPEAT_LOGIN_NOTICE', function()"
                        "  received[#received + 1] = 'repeat'; OrvaneExit() end)");
  logged.client.Run([&] {
    logged.Connect();
    const std::array<std::uint8_t, 8> body{};
    // An all-zero body of 8 bytes. No PostQuit follows here: the listener's OrvaneExit is expected
    // to end the loop.
    logged.server.SendFrame(user_cmd::kNotice1020750, body);
  });
  EXPECT_EQ(StartedClient::Take(), (std::vector<std::string>{"repeat"}));
  // Both getters are expected to return null once the repeat-login notice has been handled.
  EXPECT_EQ(logged.client.main().GetUserService(), nullptr);
  EXPECT_EQ(logged.client.main().GetClientThread(), nullptr);
}

TEST(UiEventRelay, ALoginStartedFromAListenerReplacesTheLoginWhoseThreadRaisedTheEvent) {
  LoggedInClient logged(kRecorderScript);
  // Filled in by the listener: the user service before and after its own Login call, to show that
  // a new service took the old one's place.
  struct Relogin {
    MainDll* main;
    UserService* first = nullptr;
    UserService* second = nullptr;
  } relogin{&logged.client.main()};
  OvLogin::instance().AttachListener(&relogin, 0, [](void* context, int, const UiEvent*) {
    auto* r = static_cast<Relogin*>(context);
    r->first = r->main->GetUserService();
    // Called from inside a listener that the old login's receive thread raised. The test expects
    // it to return with a different user service installed.
    r->main->Login(101, "again", 1);
    r->second = r->main->GetUserService();
    // Run ends from inside the listener, after both services were read.
    platform::PostQuit(0);
  }, "WM_LOGIN_DONE_MSG");
  logged.client.Run([&] {
    logged.Connect();
    const std::array<std::uint8_t, 8> body{};
    // A frame the test expects the login's receive thread to turn into WM_LOGIN_DONE_MSG.
    logged.server.SendFrame(user_cmd::kNotice1020760, body);
  });
  EXPECT_NE(relogin.first, nullptr);
  EXPECT_NE(relogin.second, nullptr);
  EXPECT_NE(relogin.first, relogin.second);
  EXPECT_EQ(logged.client.main().GetUserService(), relogin.second);
  EXPECT_TRUE(logged.server.WaitForClosed(0)) << "the first login's connection is closed once it is destroyed";
}

TEST(UiEventRelay, ALoginStartedWhileTheOldLoginsThreadWaitsInASendServesThatSend) {
  LoggedInClient logged(kRecorderScript);
  // Counted by a native listener on the login; a value of 1 shows the pending send was delivered.
  int heard = 0;
  OvLogin::instance().AttachListener(&heard, 0, [](void* context, int, const UiEvent*) { ++*static_cast<int*>(context); },
                                     "WM_LOGIN_DONE_MSG");
  logged.client.Run([&] {
    logged.Connect();
    const std::array<std::uint8_t, 8> body{};
    logged.server.SendFrame(user_cmd::kNotice1020760, body);
    // A 10-second limit, so a send that never arrives fails the test instead of spinning for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::detail::CurrentQueue()->PendingSends() == 0) {  // its receive thread now waits for us
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::yield();
    }
    logged.client.main().Login(101, "again", 1);  // destroying the old login waits for that thread
    EXPECT_EQ(heard, 1) << "the waiting send was served meanwhile";
    platform::PostQuit(0);
  });
  // A new login is in place, and the first login's connection was closed.
  EXPECT_NE(logged.client.main().GetUserService(), nullptr);
  EXPECT_TRUE(logged.server.WaitForClosed(0));
}

TEST(UiEventRelay, DeleteSelfFromAListenerWaitsUntilTheBlockedSenderIsBack) {
  StartedClient client(std::string(kRecorderScript) +
                       "main:AttachResultListener('WM_USER_STATUS_MSG', function()"
                       "  main:DeleteSelf()"
                       "  received[#received + 1] = tostring(GetGlobalObject('Orvane.MainDll.Obj'))"
                       "  received[#received + 1] = tostring(select('#', main:AttachResultListener('x', print)))"
                       " end)");
  // Releases the main object the client holds and creates the process-wide instance. The worker
  // sends through that instance and the listener deletes it.
  client.main_owner().reset();
  MainDll::CreateInstance();
  MainDll* main = MainDll::GetInstance();
  const platform::MessageThreadId ui_queue = platform::CurrentMessageThread();
  std::thread worker;
  // Atomic because the worker writes it while the test thread may read it; it is read after the
  // join.
  std::atomic<bool> sent{false};
  client.Run([&] {
    worker = std::thread([&] {
      main->SendUiMessage(3038, nullptr, 0);  // the listener destroys main while we wait here
      sent = true;
      platform::PostQuitToThread(ui_queue, 0);
    });
  });
  worker.join();
  EXPECT_TRUE(sent);
  // "nil" because the global object is gone after DeleteSelf; "0" because attaching on the deleted
  // object returns no values.
  EXPECT_EQ(StartedClient::Take(), (std::vector<std::string>{"nil", "0"}));
  // DeleteSelf also cleared the instance pointer.
  EXPECT_EQ(MainDll::GetInstance(), nullptr);
  MainDll::DestroyInstance();  // nothing left to destroy
}

}  // namespace
