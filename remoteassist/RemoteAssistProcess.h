// Starts the assistance program for one session under a named mutex this side holds,
// waits for it to end and reports the start, a failed start and the end.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "talk_base/thread/Thread.h"

class RemoteAssistOwner;

// Made and started by the controller, ended and deleted by it (End, then Stop). End may
// come before the program was started: it is then never started.
class RemoteAssistProcess : public talk_base::Thread {
 public:
  // argv[0] is the program file; command_line is the same words as one text, for the log
  // and the mutex's name only (nothing splits it).
  RemoteAssistProcess(RemoteAssistOwner* owner, std::uint64_t session, std::vector<std::string> argv,
                      std::string command_line);
  ~RemoteAssistProcess() override;

  void Run() override;
  // Ends the program through its own process handle, never by an id that may have gone
  // to another program meanwhile. Any thread; idempotent.
  void End(const char* why);

  const std::vector<std::string>& argv() const { return argv_; }

 private:
  RemoteAssistOwner* owner_;  // borrowed: the controller outlives its watchers
  const std::uint64_t session_;
  const std::vector<std::string> argv_;
  const std::string command_line_;
  std::mutex mutex_;                        // the two below
  std::optional<platform::Process> process_;  // set once started; not moved afterwards
  bool ended_ = false;                      // End ran: nothing more is started
};
