#include "app/store/store_env.h"

#include <filesystem>

#include "platform/program_path.h"
#include "talk_base/logging.h"

std::string StoreDataRoot() {
  const std::filesystem::path program(platform::ProgramPath());
  std::string root = program.parent_path().parent_path().string();
  if (root.empty() || root.back() != '/') root += '/';
  return root;
}

// The client sends Verbose and above to the debugger side (standard error here) and
// only Info and above to its log file, so a Verbose line is what reaches a debugger.
void StoreDebugOutput(std::string_view text) { LOG(LS_VERBOSE) << text; }
