// A program that installs the client's crash handler for the folder given as its
// argument and then crashes on a real memory fault.
#include <sys/mman.h>

#include <cstdio>

#include "app/shell/CrashDump.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  CrashDump::Install("Orvane", true, argv[1]);
  std::fflush(stdout);
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 3;
  *static_cast<volatile int*>(page) = 1;
  return 0;
}
