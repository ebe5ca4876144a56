// A notice's JSON text from the server, as the notice store reads it to tell a repeat from
// a new notice: any text is read or refused, never more, and a text whose keys cannot be
// read is never taken for a repeat of a stored notice.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/notice/OvNotice.h"
#include "app/notice/notice_keys.h"
#include "talk_base/base/logging.h"

namespace {

std::unique_ptr<OvNotice> g_store;
std::filesystem::path g_root;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);
  // In memory where the machine has it: every insert commits, and a disk makes that the cost.
  std::string root = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  root += "/orvane-notice-fuzz-XXXXXX";
  if (::mkdtemp(root.data()) == nullptr) std::abort();
  g_root = root;
  std::atexit([] {
    g_store.reset();
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
  });
  g_store = std::make_unique<OvNotice>(root, 1);
  if (g_store->IsValid() != 1) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool read = ReadNoticeKeys(text).has_value();
  const NoticeInsert notice{kGroupNoticeKind, 1, 2, 0, 3, text};
  std::int64_t first = -1, second = -1;
  if (g_store->InsertNotice(notice, &first) != 1 || g_store->InsertNotice(notice, &second) != 1) {
    std::fprintf(stderr, "a notice could not be stored\n");
    std::abort();
  }
  if (!read && first == second) {
    std::fprintf(stderr, "a notice whose keys cannot be read was taken for a repeat\n");
    std::abort();
  }
  g_store->DeleteNotice(kGroupNoticeKind, first);
  g_store->DeleteNotice(kGroupNoticeKind, second);
  return 0;
}
