// What the assistance program's watcher and its control pipe tell the controller. Every
// report names the session it belongs to, so the controller can tell a late report of a
// session already stopped from one of the session in force.
#pragma once

#include <cstdint>

class RemoteAssistOwner {
 public:
  virtual ~RemoteAssistOwner() = default;
  // The watcher's thread.
  virtual void OnProcessStarted(std::uint64_t session, int pid) = 0;
  virtual void OnStartFailed(std::uint64_t session, int code) = 0;  // a Windows error number
  // The watcher's thread once the program ended, and the pipe's thread once it ends.
  virtual void OnProgramEnded(std::uint64_t session) = 0;
  // The pipe's thread: the program's messages 38 to 41.
  virtual void OnServerConnected(std::uint64_t session) = 0;
  virtual void OnServerDisconnected(std::uint64_t session) = 0;
  virtual void OnViewerConnected(std::uint64_t session) = 0;
  virtual void OnViewerDisconnected(std::uint64_t session, bool stopped_there) = 0;
};
