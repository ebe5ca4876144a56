#include "talk_base/pipe/NamedPipe.h"

#include "platform/error_numbers.h"
#include "platform/local_socket.h"
#include "talk_base/pipe/AutoLock.h"
#include "talk_base/pipe/IOException.h"
#include "talk_base/pipe/StringStorage.h"
#include "talk_base/pipe/system_error_format.h"

namespace talk_base {
namespace {

[[noreturn]] void ThrowSystemError(const char16_t* prefix, int code) {
  StringStorage message;
  formatSystemError(prefix, &message, static_cast<unsigned>(code));
  throw IOException(message.getString());
}

// One direction's transfer: try under the I/O lock; when nothing can move yet, wait
// outside it on the socket and on the direction's close event, then try again.
template <class Transfer>
std::size_t Move(LocalMutex& io_lock, const int& handle, int close_event, bool for_write, const char16_t* first_failure,
                 const char16_t* later_failure, Transfer transfer) {
  for (bool waited = false;; waited = true) {
    int socket;
    {
      AutoLock guard(io_lock);
      if (handle < 0) {
        if (!waited) throw IOException(u"Invalid pipe handle");
        ThrowSystemError(later_failure, platform::kErrorOperationAborted);  // closed while we waited
      }
      platform::Result<std::size_t> moved = transfer(handle);
      if (moved.ok()) return moved.value();
      if (moved.status().code() != platform::kWsaEwouldblock) {
        ThrowSystemError(waited ? later_failure : first_failure, moved.status().code());
      }
      socket = handle;
    }
    // A socket number reused after a close in between is harmless: the close event is
    // signalled by then, so this returns at once and the check above throws.
    platform::WaitLocalSocket(socket, for_write, close_event);
  }
}

}  // namespace

NamedPipe::NamedPipe(int handle, bool server_side) : handle_(handle), server_side_(server_side) {}

NamedPipe::~NamedPipe() {
  try {
    close();
  } catch (const Exception&) {
  }
}

std::size_t NamedPipe::read(void* buffer, std::size_t length) {
  if (length == 0) throw IOException(u"Unknown pipe error");  // a zero-byte transfer is no result
  return Move(io_lock_, handle_, read_event_.getHandle(), false,
              u"The Pipe's read function failed after ReadFile calling",
              u"The Pipe's read function failed after GetOverlappedResult calling",
              [&](int socket) { return platform::ReceiveLocalSocket(socket, buffer, length); });
}

std::size_t NamedPipe::write(const void* buffer, std::size_t length) {
  AutoLock whole(write_lock_);
  if (length == 0) throw IOException(u"Unknown pipe error");
  return Move(io_lock_, handle_, write_event_.getHandle(), true,
              u"The Pipe's write function failed after WriteFile calling",
              u"The Pipe's write function failed after GetOverlappedResult calling",
              [&](int socket) { return platform::SendLocalSocket(socket, buffer, length); });
}

void NamedPipe::close() {
  AutoLock guard(close_lock_);
  {
    AutoLock io(io_lock_);
    if (handle_ >= 0) {
      platform::ShutdownLocalSocket(handle_);  // the server's disconnect, too: the peer reads the end
      platform::CloseDescriptor(handle_);
      handle_ = -1;
    }
  }
  read_event_.notify();
  write_event_.notify();
}

int NamedPipe::getHandle() const {
  AutoLock guard(const_cast<LocalMutex&>(io_lock_));  // the lock is state of the pipe, not of its value
  return handle_;
}

}  // namespace talk_base
