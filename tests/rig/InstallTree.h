// The staged programs run as real processes: a temp install tree holding copies of the
// staged orvane, Sonavel and OrvaneUpdate with the UI package and common.db, and a
// client started from it whose standard output the test reads. A test may make two trees
// and start a client in each (two users on one machine): each tree then has its own
// runtime folder, home, registry and server directory, given to its programs alone. A
// test package reports to the test through Report(table) (one JSON line each).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/TempDir.h"

namespace test_rig {

inline constexpr int kProgramDeadlineMs = 60000;  // bounds a failure only: sanitizers on a loaded machine are slow

// Where the build staged the programs (the ORVANE_STAGE_DIR the suites run with).
std::string StageDir();

struct RunResult {
  int exit_code = -1000;  // -1000: did not end in time
  std::string output;     // standard output and standard error
};

// A started program whose standard output and error the test reads while it runs.
class RunningClient {
 public:
  explicit RunningClient(const std::vector<std::string>& argv);
  ~RunningClient();  // ends the program when it still runs
  RunningClient(const RunningClient&) = delete;
  RunningClient& operator=(const RunningClient&) = delete;

  bool started() const { return process_.has_value(); }
  int pid() const;
  void Signal(int signal_number) const;
  // Reads standard output until it holds the text; false at its end or the deadline.
  bool ReadUntil(const std::string& text);
  // Reads standard output to its end and waits for the program's exit.
  RunResult Finish();
  const std::string& output() const { return output_; }

 private:
  bool ReadSome(int deadline_ms_left);

  std::optional<platform::Process> process_;
  int out_ = -1;
  std::string output_;
};

class InstallTree {
 public:
  struct Options {
    // The update address of entry 28 (the directory is written with every other entry at
    // a closed port); ignored when directory_xml is set; both empty: the compiled-in one.
    std::string update_address;
    std::string directory_xml;
    // A runtime folder and home of the tree's own, given to its programs only. Otherwise
    // the tree's settings are also set in the test process, whose runtime folder the
    // programs share (a test that holds instance slots itself needs that).
    bool own_runtime_dir = false;
    // Sonavel and OrvaneUpdate beside the client (a tree without them shows a client
    // whose updater is missing).
    bool siblings = true;
  };
  // The client alone, for the start-up and update tests.
  explicit InstallTree(const std::string& update_address) : InstallTree(Options{update_address, "", false, false}) {}
  explicit InstallTree(Options options);
  ~InstallTree();
  InstallTree(const InstallTree&) = delete;
  InstallTree& operator=(const InstallTree&) = delete;

  // Points the client at a server directory file of the test's own (or a missing one).
  void SetServerDirectory(const std::string& path) { SetEnv("ORVANE_SERVER_DIRECTORY", path); }
  // An environment variable for the programs started from here on.
  void SetEnv(const std::string& name, const std::string& value);
  std::string WriteFile(const std::string& name, const std::string& text) const { return dir_.WriteFile(name, text); }

  const std::string& root() const { return root_; }
  const std::string& bin() const { return bin_; }
  const std::string& client() const { return client_; }
  std::string runtime_dir() const { return root_ + "run"; }
  std::string Log() const { return test_support::TempDir::ReadFile(root_ + "log/orvane.log"); }

  // Puts a package of the test's own in place of the staged one. kReportScript defines
  // Report(table) for it.
  void WritePackage(const std::string& onload) const { dir_.WriteFile("xar/Orvane/onload.lua", onload); }
  // The JSON lines the package reported so far.
  std::vector<std::string> ReportLines() const;
  // Waits until a reported line holds the text; false at the deadline.
  bool WaitForReport(const std::string& text, int timeout_ms = kProgramDeadlineMs) const;

  // Starts the client; its standard output is read through the returned object.
  std::unique_ptr<RunningClient> Start(const std::vector<std::string>& args = {}) const;
  // Runs the client to its end and collects its standard output.
  RunResult Run(const std::vector<std::string>& args = {}) const { return Start(args)->Finish(); }

 private:
  test_support::TempDir dir_;
  std::string root_ = dir_.path() + "/";
  std::string bin_ = root_ + "bin/";
  std::string client_ = bin_ + "orvane";
  bool own_runtime_dir_ = false;
  std::map<std::string, std::string> env_;  // given to every program started from here
  std::vector<std::pair<std::string, std::optional<std::string>>> restore_;  // the test process's, when shared
};

// Lua for a test package: Report(table) appends the table as one JSON line to the file
// the test reads (ORVANE_TEST_REPORT).
inline constexpr const char* kReportScript = R"lua(
local report_path = os.getenv("ORVANE_TEST_REPORT")
local report_json = JsonObj()
function Report(t)
  local f = io.open(report_path, "a")
  f:write(report_json.encode(t), "\n")
  f:close()
end
)lua";

}  // namespace test_rig
