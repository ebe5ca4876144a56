// The export of one conversation to a text file.
#include "lua/chat_export.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "lua/ChatEnvironment.h"
#include "talk_base/base/logging.h"

namespace lua {

namespace {

// The outside helper library's rich-text-to-plain conversion is not shipped here: the text
// stays as it is once its font prefix is gone.
std::string RichToPlain(const std::string& rich) { return rich; }

// Deleter for the unique_ptr below, so the file is closed on each return after it opens, the
// failed-write return included.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string PlainText(const std::string& message) {
  // Everything through the second '$' is dropped: "a$b$hi" gives first 1 and second 3, and keeps
  // "hi". With one '$' or none, the whole message is kept.
  const std::size_t first = message.find('$');
  const std::size_t second = first == std::string::npos ? std::string::npos : message.find('$', first + 1);
  return RichToPlain(second == std::string::npos ? message : message.substr(second + 1));
}

bool ExportConversation(ChatEnvironment& env, ChatRecordStore& store, const ConversationKey& key,
                        const std::string& path) {
  std::string error;
  // An empty optional means the rows could not be read, and error holds the reason for the log.
  const auto rows = store.Page(env.ChatRecordPath(), key, 0, -1, &error);
  if (!rows) {
    LOG(LS_ERROR) << "chatrecord: export fail," << error;
    return false;
  }
  const std::uint64_t own = env.CurrentUserId();
  const std::string own_name = env.OwnName();
  std::string text;
  for (const ChatRecordRow& row : *rows) {
    // Records from the logged-in user take the own name; others take the display name for the
    // conversation's kind.
    text += static_cast<std::uint64_t>(row.from_id) == own ? own_name
                                                           : env.DisplayName(key.kind, static_cast<std::uint64_t>(row.from_id));
    const std::time_t when = static_cast<std::time_t>(row.msgdate);
    std::tm local{};
    localtime_r(&when, &local);
    char date[64];
    // Fields are not zero-padded, so minute 5 prints as 5. tm_year counts from 1900 and tm_mon
    // from 0, hence the additions, and each header ends in CRLF.
    std::snprintf(date, sizeof(date), "\t%d-%d-%d %d:%d\r\n", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min);
    text += date;
    text += PlainText(row.message);
    text += "\r\n";
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    LOG(LS_ERROR) << "chatrecord: save error on opening file";
    return false;
  }
  // The flush pushes buffered data to the file here, so a failed write is reported instead of
  // surfacing only at close.
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() || std::fflush(file.get()) != 0) {
    LOG(LS_ERROR) << "chatrecord: save error on writing file";
    return false;
  }
  return true;
}

}  // namespace lua
