// A fresh temporary folder per test, removed with everything in it at the end; also
// points ORVANE_RUNTIME_DIR at a folder of its own so tests can run in parallel.
#pragma once

#include <string>

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file (creating its folders) and returns its full path.
  std::string WriteFile(const std::string& name, const std::string& content) const;
  static std::string ReadFile(const std::string& full_path);

 private:
  std::string path_;
};

// Sets ORVANE_RUNTIME_DIR to a private temp folder for its lifetime.
class ScopedRuntimeDir {
 public:
  ScopedRuntimeDir();
  ~ScopedRuntimeDir();
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string old_;
  bool had_old_ = false;
};

}  // namespace test_support
