// Sets the versions of COUNT groups through the store, as a login's save does, then reads
// them back; one user database under ROOT, made afresh.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/store/OrvaneSqlite.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: list_versions root count\n");
    return 2;
  }
  const std::string root = argv[1];
  const int count = std::atoi(argv[2]);
  std::filesystem::remove_all(root + "/Users/8");
  OrvaneSqlite store(root);
  store.SetCurrentUserSource([] { return std::uint64_t{8}; });
  store.Initialize();
  GroupVersionMap groups;
  for (int i = 0; i < count; ++i) groups.emplace(1000 + i, GroupVersion{1000 + i, i % 7, i % 11});
  if (store.SetGroupVersion(groups) != 1) return 1;
  GroupVersionMap read;
  if (store.GetGroupVersion(read) != 1) return 1;
  std::printf("%zu group versions\n", read.size());
  return read.size() == groups.size() ? 0 : 1;
}
