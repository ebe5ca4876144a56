// The updater program OrvaneUpdate: the client starts a copy of it with the update
// address, its own path and the two versions.
#include <string>
#include <vector>

#include "updater/UpdaterMain.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return updater::UpdaterMain(args);
}
