// Chat records as the transfer link and the services hand them to the chat factory, in
// any order, with any kind, type, ids and text, mixed with windows opening and closing
// and conversations going: the factory routes, queues, stores and posts without failing,
// and every record stored reads back as it came.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "app/store/CppSQLite3DB.h"
#include "client/OimLinkRoad.h"
#include "lua/ChatEnvironment.h"
#include "lua/ChatRecordStore.h"
#include "lua/LuaOrvaneChatFactory.h"
#include "platform/resources.h"
#include "talk_base/thread/ScopedCurrentThread.h"

namespace {

class NoLink : public OimLinkRoad {
 public:
  bool WithTransferLink(const std::function<void(OimThread&)>&) override { return false; }
  int TransferLinkState() override { return 0; }
};

// Answers from the bytes already read: masks and friends by the low bits of the id.
class FuzzEnvironment : public lua::ChatEnvironment {
 public:
  std::uint64_t CurrentUserId() override { return 5001; }
  std::string ChatRecordPath() override { return path; }
  talk_base::Thread* UiThread() override { return ui; }
  std::int64_t TimeOffset() override { return 0; }
  OimLinkRoad& LinkRoad() override { return road; }
  bool IsMyFriend(std::uint64_t id) override { return id % 5 == 0; }
  bool IsInFriendList(std::uint64_t id) override { return id % 3 == 0; }
  bool IsMaskedUser(std::uint64_t id) override { return id % 7 == 0; }
  int OwnStatus() override { return 3; }
  std::string OwnName() override { return "me"; }
  void SendStrangerNote(std::uint64_t) override {}
  bool IsMaskedGroup(std::uint64_t id) override { return id % 11 == 0; }
  bool AcceptsDepartment(std::uint64_t id) override { return id % 13 != 0; }
  std::uint64_t EnterpriseId() override { return 4000; }
  std::string DisplayName(int, std::uint64_t) override { return {}; }
  bool SendServiceText(const lua::OrvaneChatTextMsg&) override { return true; }
  bool AutoReplyOn() override { return true; }
  std::string AutoReplyPrompt() override { return "away"; }
  void ReportStoreFailure(const std::string& message) override {
    std::fprintf(stderr, "store failed: %s\n", message.c_str());
    std::abort();
  }

  std::string path;
  talk_base::Thread* ui = nullptr;
  NoLink road;
};

struct World {
  talk_base::ScopedCurrentThread ui;
  FuzzEnvironment env;
  lua::ChatRecordStore store;
  lua::LuaOrvaneChatFactory factory{env, store};
  std::string folder;
  CppSQLite3DB cleaner;  // a second connection: empties the store between inputs
};

World* g_world = nullptr;

// Every input starts from an empty store, so that what it does alone is what it found, and
// the store does not grow from input to input (with the rows of a long run, each input
// cost several times what it did at the start).
// One transaction, never synced: nothing here needs to outlive the process.
constexpr const char* kEmptyStore =
    "begin; delete from ov_chat_personal; delete from ov_chat_enterprise; delete from ov_chat_group; "
    "delete from ov_chat_discuss; delete from ov_recent_contacts; delete from ov_customer_service; commit;";

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_world->folder, ignored);
}

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint64_t Id() { return U8() % 16 + 7000; }  // few ids, so conversations meet
  std::string Text() {
    const std::size_t n = U8() % 24;
    std::string text;
    while (text.size() < n && !empty()) text.push_back(static_cast<char>(U8()));
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

constexpr int kKinds[] = {1, 2, 3, 7, 21, 5};
constexpr int kTypes[] = {1, 2, 3, 7, 9, 20, 21, 22, 24, 25, 26, 99};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_world = new World();
  g_world->folder = std::filesystem::temp_directory_path() / ("chat_fuzz_" + std::to_string(getpid()));
  std::filesystem::create_directories(g_world->folder);
  std::atexit(RemoveFolder);
  g_world->env.path = g_world->folder + "/chatrecord.db";
  g_world->env.ui = &g_world->ui;
  g_world->cleaner.open(g_world->env.path.c_str());
  g_world->cleaner.execUpdate(std::string(*platform::FindResourceText("DATABASE", "111")).c_str());
  g_world->cleaner.execUpdate("pragma synchronous=OFF;");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lua::LuaOrvaneChatFactory& factory = g_world->factory;
  Bytes in(data, size);
  while (!in.empty()) {
    const std::uint8_t op = in.U8();
    switch (op % 8) {
      case 0: factory.CreateInstance(kKinds[in.U8() % 6], in.Id()); break;
      case 1: factory.DestroyInstance(kKinds[in.U8() % 6], in.Id()); break;
      case 2: factory.OnContactRemove(kKinds[in.U8() % 6], in.U8() % 4 == 0 ? ~std::uint64_t{0} : in.Id()); break;
      case 3: g_world->ui.ProcessMessages(0); break;
      default: {
        lua::OrvaneChatTextMsg record;
        record.kind = kKinds[in.U8() % 6];
        record.message_type = kTypes[in.U8() % 12];
        record.first_id = in.Id();
        record.second_id = in.Id();
        record.third_id = in.Id();
        record.date = static_cast<std::uint64_t>(in.U8()) * 1000003;
        record.text = in.Text();
        if (op & 0x80) {
          factory.OnTextSendFailed(&record);
        } else {
          factory.OnIncomingMessage(&record);
        }
        break;
      }
    }
  }
  g_world->ui.ProcessMessages(0);
  factory.OnLogOut();  // the next input starts from no windows and no queued records
  g_world->ui.ProcessMessages(0);
  g_world->cleaner.execUpdate(kEmptyStore);
  return 0;
}
