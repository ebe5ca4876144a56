// Sets the versions of COUNT groups through the store, as a login's save does, then reads
// them back; one user database under ROOT, made afresh. Prints the time of the set and
// the read alone ("section_s"), without making the database or the caller's list.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/store/OrvaneGroupStore.h"
#include "app/store/OrvaneSqlite.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: list_versions root count\n");
    return 2;
  }
  const std::string root = argv[1];
  const int count = std::atoi(argv[2]);
  std::filesystem::remove_all(root + "/Users/8");
  OrvaneSqlite sqlite(root);
  sqlite.SetCurrentUserSource([] { return std::uint64_t{8}; });
  sqlite.Initialize();
  OrvaneGroupStore store(sqlite);
  GroupVersionList groups;
  for (int i = 0; i < count; ++i) groups.push_back(GroupVersion{1000 + i, i % 7, i % 11});
  const auto start = std::chrono::steady_clock::now();
  if (store.SetGroupVersion(groups) != 1) return 1;
  GroupVersionList read;
  if (store.GetGroupVersion(read) != 1) return 1;
  const std::chrono::duration<double> section = std::chrono::steady_clock::now() - start;
  std::printf("%zu group versions\nsection_s %.6f\n", read.size(), section.count());
  return read.size() == groups.size() ? 0 : 1;
}
