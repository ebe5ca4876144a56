// Stands in for the programs the client starts (the updater, the crash-report program):
// it writes its arguments, one a line, to "<its own path>.args" and ends with 0. The file
// appears whole (written aside, then renamed), so a test may wait for it to exist.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const std::string record = std::string(argv[0]) + ".args";
  const std::string partial = record + ".partial";
  std::FILE* out = std::fopen(partial.c_str(), "w");
  if (out == nullptr) return 1;
  for (int i = 0; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  std::fclose(out);
  return std::rename(partial.c_str(), record.c_str()) == 0 ? 0 : 1;
}
