#include "platform/process.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/error_numbers.h"

extern char** environ;

namespace platform {

struct Process::State {
  int pid = -1;
  int pidfd = -1;        // -1 when the kernel offers none: we then poll
  bool child = false;    // started by us, so we reap it and read its exit code
  std::mutex mutex;      // guards the fields below and the reaping
  bool ended = false;
  std::optional<int> exit_code;
  std::optional<int> terminate_code;  // the exit code a Terminate asked for
};

namespace {

using Clock = std::chrono::steady_clock;

int OpenPidfd(int pid) {
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// Under state.mutex: collects a child that has ended; true once ended.
bool ReapLocked(Process::State& state) {
  if (state.ended) return true;
  if (!state.child) {
    if (state.pidfd >= 0) {
      pollfd p{state.pidfd, POLLIN, 0};
      state.ended = ::poll(&p, 1, 0) > 0;
    } else {
      state.ended = ::kill(state.pid, 0) != 0 && errno == ESRCH;
    }
    return state.ended;
  }
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(state.pid), &info, WEXITED | WNOHANG) != 0) {
    state.ended = errno == ECHILD;  // somebody else reaped it
    return state.ended;
  }
  if (info.si_pid == 0) return false;
  state.ended = true;
  if (info.si_code == CLD_EXITED) {
    state.exit_code = info.si_status;
  } else if (state.terminate_code) {
    state.exit_code = state.terminate_code;
  } else {
    state.exit_code = 128 + info.si_status;
  }
  return true;
}

bool Reap(Process::State& state) {
  std::scoped_lock guard(state.mutex);
  return ReapLocked(state);
}

// Blocks until the pidfd is readable (the program ended) or the deadline passes.
void PollPidfd(int pidfd, int timeout_ms, Clock::time_point deadline) {
  for (;;) {
    pollfd p{pidfd, POLLIN, 0};
    const int rc = ::poll(&p, 1, timeout_ms < 0 ? -1 : RemainingMs(deadline));
    if (rc >= 0 || errno != EINTR) return;
  }
}

Status SpawnError(int err, const std::string& program) {
  return Status::Error(SystemErrorFromErrno(err), "start " + program + ": error " + std::to_string(err));
}

}  // namespace

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

Process::~Process() {
  if (!state_) return;
  Reap(*state_);  // a child that already ended leaves no zombie behind
  if (state_->pidfd >= 0) ::close(state_->pidfd);
}

Result<Process> Process::Start(const std::vector<std::string>& argv, const ProcessStdio& stdio) {
  if (argv.empty() || argv[0].empty()) return Status::Error(kErrorInvalidParameter, "start: no program");
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (stdio.in >= 0) posix_spawn_file_actions_adddup2(&actions, stdio.in, 0);
  if (stdio.out >= 0) posix_spawn_file_actions_adddup2(&actions, stdio.out, 1);
  if (stdio.err >= 0) posix_spawn_file_actions_adddup2(&actions, stdio.err, 2);
  // No inherited descriptors: a child holding our mutex lock files would keep them
  // locked after we end, and one holding our pipe sockets would keep them open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Our threads may block signals or ignore SIGPIPE; the child starts clean.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return SpawnError(rc, argv[0]);

  auto state = std::make_unique<State>();
  state->pid = pid;
  state->child = true;
  state->pidfd = OpenPidfd(pid);  // an unreaped child keeps its pid, so this is race-free
  return Process(std::move(state));
}

Result<Process> Process::Open(int pid) {
  if (pid <= 0) return Status::Error(kErrorInvalidParameter, "open process: bad pid");
  auto state = std::make_unique<State>();
  state->pid = pid;
  state->pidfd = OpenPidfd(pid);
  if (state->pidfd < 0 && errno != ENOSYS) {
    const int saved = errno;
    return Status::Error(SystemErrorFromErrno(saved == ESRCH ? EINVAL : saved),
                         "open process " + std::to_string(pid) + ": error " + std::to_string(saved));
  }
  return Process(std::move(state));
}

int Process::pid() const { return state_->pid; }

bool Process::Wait(int timeout_ms) {
  State& state = *state_;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  if (state.pidfd >= 0) {
    PollPidfd(state.pidfd, timeout_ms, deadline);
    return Reap(state);
  }
  auto step = std::chrono::milliseconds(1);  // no pidfd: look again in growing steps
  while (!Reap(state)) {
    if (timeout_ms >= 0 && Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
    step = std::min(step * 2, std::chrono::milliseconds(20));
  }
  return true;
}

Status Process::Terminate(int exit_code) {
  State& state = *state_;
  std::scoped_lock guard(state.mutex);
  if (ReapLocked(state)) return Status::OK();  // already over; a reaped pid may be reused
  state.terminate_code = exit_code;
  const long rc = state.pidfd >= 0 ? ::syscall(SYS_pidfd_send_signal, state.pidfd, SIGKILL, nullptr, 0)
                                   : ::kill(state.pid, SIGKILL);
  if (rc != 0 && errno != ESRCH) {
    const int saved = errno;
    return Status::Error(SystemErrorFromErrno(saved), "terminate " + std::to_string(state.pid));
  }
  return Status::OK();
}

std::optional<int> Process::ExitCode() const {
  std::scoped_lock guard(state_->mutex);
  ReapLocked(*state_);
  return state_->exit_code;
}

std::string ProgramFileOf(int pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  std::string path(buf, static_cast<std::size_t>(n));
  static constexpr std::string_view kDeleted = " (deleted)";  // the file was replaced
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::vector<int> FindProgramsByFileName(std::string_view file_name) {
  std::vector<int> pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || end == entry->d_name || *end != '\0') continue;
    const std::string path = ProgramFileOf(static_cast<int>(pid));  // others' processes: unreadable
    const std::size_t slash = path.rfind('/');
    if (!path.empty() && path.compare(slash + 1, std::string::npos, file_name) == 0) {
      pids.push_back(static_cast<int>(pid));
    }
  }
  ::closedir(proc);
  return pids;
}

}  // namespace platform
