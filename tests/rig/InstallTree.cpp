/*
 * Runs the staged client as a separate process from a throwaway install tree and reads what it
 * prints. InstallTree copies the staged programs, the UI package and common.db into a temp
 * directory and gathers environment settings. It sets them in the test process too, unless the
 * tree has its own runtime folder, and the destructor restores the old values. Start passes the
 * tree's settings on an env command line and returns a RunningClient. RunningClient joins the
 * child's standard output and error into one pipe and reads it with poll under a shared deadline.
 */
#include "tests/rig/InstallTree.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/WaitUntil.h"

namespace test_rig {

namespace fs = std::filesystem;

std::string StageDir() {
  const char* stage = std::getenv("ORVANE_STAGE_DIR");
  // Without the variable, the current directory is used.
  return stage != nullptr ? stage : ".";
}

RunningClient::RunningClient(const std::vector<std::string>& argv) {
  int out[2];
  // If the pipe fails, process_ stays empty and out_ stays -1, so started() is false and every
  // read returns at once.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  // Standard output and standard error share the pipe's write end.
  auto started = platform::Process::Start(argv, {.in = -1, .out = out[1], .err = out[1]});
  ::close(out[1]);
  if (!started.ok()) {
    ::close(out[0]);
    return;
  }
  process_.emplace(std::move(started.value()));
  out_ = out[0];
}

RunningClient::~RunningClient() {
  // Wait(0) only checks whether the program has ended; one still running is terminated.
  if (process_ && !process_->Wait(0)) (void)process_->Terminate(1);
  if (out_ >= 0) ::close(out_);
}

int RunningClient::pid() const { return process_ ? process_->pid() : 0; }

void RunningClient::Signal(int signal_number) const {
  if (process_) ::kill(process_->pid(), signal_number);
}

bool RunningClient::ReadUntil(const std::string& text) {
  // One deadline covers every read, and text gathered by earlier reads counts, so a match already
  // in output_ returns at once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgramDeadlineMs);
  while (output_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (!ReadSome(static_cast<int>(left.count()))) return false;
  }
  return true;
}

RunResult RunningClient::Finish() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgramDeadlineMs);
  // Reads until end of file, an error, or the deadline.
  while (ReadSome(static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count()))) {
  }
  RunResult result;
  result.output = output_;
  if (!process_) return result;
  // A program still running after a second deadline keeps exit_code at -1000; an exit with no code
  // gives -1.
  if (process_->Wait(kProgramDeadlineMs)) result.exit_code = process_->ExitCode().value_or(-1);
  return result;
}

bool RunningClient::ReadSome(int deadline_ms_left) {
  if (out_ < 0 || deadline_ms_left <= 0) return false;
  pollfd p{out_, POLLIN, 0};
  // A timeout or a poll error counts as the end.
  if (::poll(&p, 1, deadline_ms_left) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(out_, buffer, sizeof(buffer));
  // A return of 0 is end of file; a negative one is a read error.
  if (n <= 0) return false;
  output_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

namespace {

void CopyProgram(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string DirectoryForUpdates(const std::string& update_address) {
  std::string text = "<buildsettings><build><serverAddr>";
  // Entries 1 to 27 point at loopback port 1, and entry 28 carries the update address with its
  // query.
  for (int n = 1; n < 28; ++n) text += "<server no=\"" + std::to_string(n) + "\" addr=\"127.0.0.1\" port=\"1\"/>";
  text += "<server no=\"28\" addr=\"" + update_address + "\" upquery=\"update.php?type=getVersion\"/>";
  return text + "</serverAddr></build></buildsettings>";
}

}  // namespace

InstallTree::InstallTree(Options options) : own_runtime_dir_(options.own_runtime_dir) {
  const std::string stage = StageDir();
  CopyProgram(stage + "/bin/orvane", client_);
  if (options.siblings) {
    // The siblings land in bin_ beside the client.
    for (const char* program : {"Sonavel", "OrvaneUpdate"}) CopyProgram(stage + "/bin/" + program, bin_ + program);
  }
  fs::create_directories(root_ + "xar");
  fs::copy(stage + "/xar/Orvane", root_ + "xar/Orvane", fs::copy_options::recursive);
  const std::string common = stage + "/Users/All Users/common.db";
  if (fs::exists(common)) CopyProgram(common, root_ + "Users/All Users/common.db");
  SetEnv("ORVANE_REGISTRY_DIR", dir_.Join("registry"));
  SetEnv("XDG_CONFIG_HOME", dir_.Join("config"));
  SetEnv("XDG_DATA_DIRS", dir_.Join("share"));
  SetEnv("ORVANE_TEST_REPORT", dir_.Join("report.jsonl"));
  if (own_runtime_dir_) {
    fs::create_directories(runtime_dir());
    // The runtime folder is limited to its owner, with every other permission removed.
    fs::permissions(runtime_dir(), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(root_ + "home");
    SetEnv("ORVANE_RUNTIME_DIR", runtime_dir());
    SetEnv("HOME", root_ + "home");
  }
  // A full directory text wins over an update address; with neither, no directory variable is set.
  if (!options.directory_xml.empty()) {
    SetServerDirectory(dir_.WriteFile("servers.xml", options.directory_xml));
  } else if (!options.update_address.empty()) {
    SetServerDirectory(dir_.WriteFile("servers.xml", DirectoryForUpdates(options.update_address)));
  }
}

InstallTree::~InstallTree() {
  // Restores run in reverse, so a name set twice ends at the value saved before its first setting.
  for (auto it = restore_.rbegin(); it != restore_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void InstallTree::SetEnv(const std::string& name, const std::string& value) {
  env_[name] = value;
  // With its own runtime folder, the tree keeps its settings in env_ only and leaves the test
  // process's environment alone.
  if (own_runtime_dir_) return;
  const char* before = std::getenv(name.c_str());
  restore_.emplace_back(name, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
  ::setenv(name.c_str(), value.c_str(), 1);
}

std::unique_ptr<RunningClient> InstallTree::Start(const std::vector<std::string>& args) const {
  // env sets the tree's variables for this program alone and replaces itself with it,
  // so the pid is the client's.
  std::vector<std::string> argv = {"/usr/bin/env"};
  // env_ is a map, so the settings are passed in name order.
  for (const auto& [name, value] : env_) argv.push_back(name + "=" + value);
  argv.push_back(client_);
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<RunningClient>(argv);
}

std::vector<std::string> InstallTree::ReportLines() const {
  // ORVANE_TEST_REPORT is always set by the constructor. A missing file gives an empty list.
  std::ifstream in(env_.at("ORVANE_TEST_REPORT"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool InstallTree::WaitForReport(const std::string& text, int timeout_ms) const {
  return test_support::WaitUntil(
      [&] {
        // Each poll re-reads the whole report file.
        for (const std::string& line : ReportLines()) {
          if (line.find(text) != std::string::npos) return true;
        }
        return false;
      },
      test_support::PollStep(), std::chrono::milliseconds(timeout_ms));
}

}  // namespace test_rig
