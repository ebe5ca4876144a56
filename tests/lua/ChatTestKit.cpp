// The fake client under the chat tests.
#include "tests/lua/ChatTestKit.h"

#include <filesystem>

#include "app/store/CppSQLite3DB.h"
#include "lua/chat_registrations.h"
#include "platform/resources.h"
#include "tests/support/RunThread.h"

namespace chat_test {

ChatKit::ChatKit() {
  env.ui = &ui;
  env.road = &no_link;
  lua::LuaOrvaneChatFactory::SetInstance(&factory);
  RegisterChatObj(host.env());
  RegisterChatClass(host.env());
  RegisterJsonObj(host.env());
  UseUser(5001);
  // The UI queue joins the process's queue registry on its first post; made here, before
  // any other thread posts, that never meets a handler's destruction (the base library
  // takes those two locks in opposite orders then).
  Pump();
}

ChatKit::~ChatKit() {
  Pump();
  lua::LuaOrvaneChatFactory::SetInstance(nullptr);
}

std::string ChatKit::UseUser(std::uint64_t user) {
  const std::string folder = dir.Join("Users/" + std::to_string(user) + "/Chat");
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/chatrecord.db";
  CppSQLite3DB db;
  db.open(path.c_str());
  db.execUpdate(std::string(*platform::FindResourceText("DATABASE", "111")).c_str());
  env.user = user;
  env.path = path;
  return path;
}

void ChatKit::Pump() { test_support::RunPosted(ui); }

void ChatKit::Receive(int kind, std::uint64_t first, std::uint64_t second, std::uint64_t third,
                      const std::string& text, int type, std::uint64_t date_ms) {
  lua::OrvaneChatTextMsg record;
  record.kind = kind;
  record.first_id = first;
  record.second_id = second;
  record.third_id = third;
  record.record_id = -1;
  record.text = text;
  record.date = date_ms;
  record.message_type = type;
  factory.OnIncomingMessage(&record);
}

lua::OrvaneChatTextMsg Personal(std::uint64_t sender, const std::string& text, int type, std::uint64_t date_ms) {
  lua::OrvaneChatTextMsg record;
  record.kind = 1;
  record.first_id = sender;
  record.text = text;
  record.date = date_ms;
  record.message_type = type;
  return record;
}

}  // namespace chat_test
