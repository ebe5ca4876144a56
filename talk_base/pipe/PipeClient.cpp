/*
 * Connects a local socket under the pipe name converted to UTF-8 and prints a marker line to
 * stdout either way. On failure it throws Exception with the system error code.
 */
#include "talk_base/pipe/PipeClient.h"

#include <cstdio>
#include <string>

#include "platform/local_socket.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/StringStorage.h"

namespace talk_base {

std::unique_ptr<NamedPipe> PipeClient::connect(const char16_t* name) {
  platform::Result<int> socket = platform::ConnectLocalSocket(Utf16ToUtf8(name));
  if (!socket.ok()) {
    std::fputs(("audio pipe connect error" + std::string(39, '-')).c_str(), stdout);
    std::fflush(stdout);
    StringStorage message;
    message.formatText("Connect to pipe server failed, error code = %d", socket.status().code());
    throw Exception(message.getString());
  }
  std::fputs(("audio pipe connect sucess" + std::string(28, '+')).c_str(), stdout);
  std::fflush(stdout);
  // false marks the client side; the NamedPipe takes the socket and closes it.
  return std::make_unique<NamedPipe>(socket.value(), false);
}

}  // namespace talk_base
