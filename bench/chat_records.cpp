// Stores COUNT received personal records one by one through the chat store, as the factory
// does on arrival, then pages through all of them oldest first, PAGE at a time, as a
// window's history does. One chatrecord.db under ROOT, made afresh. Prints the time of
// the inserts and of the paging ("insert_s", "page_s") and of both ("section_s").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/store/CppSQLite3DB.h"
#include "lua/ChatRecordStore.h"
#include "platform/resources.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: chat_records root count page\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/chatrecord.db";
  const int count = std::atoi(argv[2]);
  const int page = std::atoi(argv[3]);
  std::filesystem::remove(path);
  {
    CppSQLite3DB db;
    db.open(path.c_str());
    db.execUpdate(std::string(*platform::FindResourceText("DATABASE", "111")).c_str());
  }
  lua::ChatRecordStore store;
  std::string error;
  lua::OrvaneChatTextMsg record;
  record.kind = 1;
  record.first_id = 7001;
  record.message_type = 1;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    record.text = "宋体,12,000000ff,400,0,0$$message number " + std::to_string(i);
    record.date = 1700000000 + static_cast<std::uint64_t>(i);
    if (!store.Insert(path, record, lua::ChatRecordStore::Flags::Received, 7001, 5001, &error)) {
      std::fprintf(stderr, "insert: %s\n", error.c_str());
      return 1;
    }
  }
  const auto inserted = std::chrono::steady_clock::now();
  std::size_t rows = 0;
  std::size_t bytes = 0;
  for (int offset = 0;; offset += page) {
    const auto got = store.Page(path, {1, 7001, 0}, offset, page, &error);
    if (!got) {
      std::fprintf(stderr, "page: %s\n", error.c_str());
      return 1;
    }
    if (got->empty()) break;
    rows += got->size();
    for (const auto& row : *got) bytes += row.message.size();
  }
  const auto end = std::chrono::steady_clock::now();
  const std::chrono::duration<double> insert_s = inserted - start, page_s = end - inserted, all = end - start;
  std::printf("%zu rows, %zu bytes\ninsert_s %.6f\npage_s %.6f\nsection_s %.6f\n", rows, bytes, insert_s.count(),
              page_s.count(), all.count());
  return rows == static_cast<std::size_t>(count) ? 0 : 1;
}
