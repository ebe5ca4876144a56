/*
 * Creates a listening local socket at construction and turns each accepted connection into a
 * server-side NamedPipe. Failures become Exception messages carrying system error codes.
 */
#include "talk_base/pipe/PipeServer.h"

#include "platform/error_numbers.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/StringStorage.h"

namespace talk_base {
namespace {

platform::LocalSocketListener Listen(const char16_t* name) {
  platform::Result<platform::LocalSocketListener> listener = platform::LocalSocketListener::Listen(Utf16ToUtf8(name));
  if (!listener.ok()) {
    StringStorage message;
    message.formatText("CreateNamedPipe failed, error code = %d", listener.status().code());
    throw Exception(message.getString());
  }
  return std::move(listener).value();
}

}  // namespace

// Listen throws out of the initializer list, so a name that cannot be served leaves no PipeServer
// behind.
PipeServer::PipeServer(const char16_t* name, int accept_timeout_ms)
    : accept_timeout_ms_(accept_timeout_ms), listener_(Listen(name)) {}

std::unique_ptr<NamedPipe> PipeServer::accept() {
  // Waits up to accept_timeout_ms_, or until stop_event_ is signalled.
  platform::Result<int> socket = listener_.Accept(accept_timeout_ms_, stop_event_.getHandle());
  if (socket.ok()) return std::make_unique<NamedPipe>(socket.value(), true);
  StringStorage message;
  const int code = socket.status().code();
  // A close and a time-out give the same text with kErrorIoIncomplete, so callers cannot tell them
  // apart by the message.
  if (code == platform::kErrorOperationAborted || code == platform::kErrorTimeout) {
    message.formatText("GetOverlappedResult() failed after the ConnectNamedPipe() call, error code = %d",
                       platform::kErrorIoIncomplete);
  } else {
    message.formatText("ConnectNamedPipe failed, error code = %d", code);
  }
  throw Exception(message.getString());
}

}  // namespace talk_base
