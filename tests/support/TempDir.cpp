/*
 * Creates a uniquely named folder under the system temp directory and removes it with its contents
 * on destruction. ScopedRuntimeDir owns one and points ORVANE_RUNTIME_DIR at it.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX inside the buffer itself, so afterwards pattern holds the created
  // path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::WriteFile(const std::string& name, const std::string& content) const {
  const std::string full = Join(name);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
  return full;
}

std::string TempDir::ReadFile(const std::string& full_path) {
  std::ifstream in(full_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// dir_ is built before this body runs and destroyed after the destructor's body. So the variable
// always names an existing folder, and it is restored before the folder is removed.
ScopedRuntimeDir::ScopedRuntimeDir() {
  if (const char* old = std::getenv("ORVANE_RUNTIME_DIR")) {
    old_ = old;
    had_old_ = true;
  }
  ::setenv("ORVANE_RUNTIME_DIR", dir_.path().c_str(), 1);
}

ScopedRuntimeDir::~ScopedRuntimeDir() {
  if (had_old_) {
    ::setenv("ORVANE_RUNTIME_DIR", old_.c_str(), 1);
  } else {
    ::unsetenv("ORVANE_RUNTIME_DIR");
  }
}

}  // namespace test_support
