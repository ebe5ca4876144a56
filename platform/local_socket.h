// Unix stream sockets in the runtime dir, the transport of our named pipes: a listener
// per pipe name, connects by name, and the non-blocking I/O the pipe classes build on.
// Only peers of this user get through, on either side (SO_PEERCRED).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Status.h"
#include "platform/wait.h"

namespace platform {

// Connects to the pipe served under this name. Errors: ERROR_INVALID_NAME for a name
// CheckRuntimeName refuses, ERROR_FILE_NOT_FOUND when nobody serves it, ERROR_PIPE_BUSY
// when the server's backlog is full, ERROR_ACCESS_DENIED for a server of another user.
// The descriptor is non-blocking and close-on-exec.
Result<int> ConnectLocalSocket(std::string_view name);
// The same for a socket file given by its full path.
Result<int> ConnectLocalSocketAt(const std::string& path);
// Whether the other end of a connected Unix socket runs as this user.
bool PeerIsThisUser(int fd);

// Removes the files a server of this name left when it ended without removing them (it
// was killed, or crashed): its socket file and owner file. Nothing is touched while a
// live server holds the name; false then.
bool RemoveStalePipeFiles(std::string_view name);

// Serves one pipe name. A second live listener for the name is refused (ERROR_PIPE_BUSY);
// the socket file of one that died is replaced. Lives on the thread that accepts; another
// thread stops an Accept through its wake descriptor.
class LocalSocketListener {
 public:
  static Result<LocalSocketListener> Listen(std::string_view name);
  LocalSocketListener(LocalSocketListener&& other) noexcept;
  LocalSocketListener& operator=(LocalSocketListener&&) = delete;
  LocalSocketListener(const LocalSocketListener&) = delete;
  ~LocalSocketListener();  // removes the socket file and the owner file

  // For a program that ends without running destructors: removes both files now, while
  // the owner lock is still held (it goes with the process). Any thread may call it;
  // the listener keeps serving connections made before, and its destructor then
  // removes nothing more.
  void RemoveFiles();
  // The next peer of this user (others are dropped): a non-blocking, close-on-exec
  // descriptor. ERROR_OPERATION_ABORTED once wake_fd (may be -1) is readable,
  // ERROR_TIMEOUT when the time-out passes first.
  Result<int> Accept(int timeout_ms, int wake_fd);
  const std::string& path() const { return path_; }

 private:
  LocalSocketListener(int fd, int owner_fd, std::string path, std::string owner_path)
      : fd_(fd), owner_fd_(owner_fd), path_(std::move(path)), owner_path_(std::move(owner_path)) {}
  int fd_ = -1;
  int owner_fd_ = -1;  // flock held for the listener's life on <name>.pipe-owner
  std::string path_;
  std::string owner_path_;
  std::atomic<bool> files_removed_{false};  // set once by RemoveFiles or the destructor
};

enum class SocketWait { Ready, Woken, Timeout };

// Waits until the socket is readable (or writable), or wake_fd (may be -1) is readable.
SocketWait WaitLocalSocket(int fd, bool for_write, int wake_fd, int timeout_ms = kWaitInfinite);

// One non-blocking transfer of at least one byte. WSAEWOULDBLOCK (10035): nothing could
// move yet. A peer that has gone: ERROR_BROKEN_PIPE (109) on read, ERROR_NO_DATA (232)
// on write, as a Windows pipe reports them.
Result<std::size_t> ReceiveLocalSocket(int fd, void* buffer, std::size_t length);
Result<std::size_t> SendLocalSocket(int fd, const void* data, std::size_t length);
// Moves every byte, waiting up to timeout_ms for each step. ERROR_TIMEOUT when the peer
// stalls; ERROR_BROKEN_PIPE (read) or ERROR_NO_DATA (write) when it has gone.
Status ReceiveAllLocalSocket(int fd, void* buffer, std::size_t length, int timeout_ms);
Status SendAllLocalSocket(int fd, const void* data, std::size_t length, int timeout_ms);
// Ends both directions: the peer reads the end, our own waiting readers wake.
void ShutdownLocalSocket(int fd);
void CloseDescriptor(int fd);

}  // namespace platform
