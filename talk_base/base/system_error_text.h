// Words for the Windows and Winsock error numbers our layers report, standing in for the
// system's message table: log lines and exception messages print them beside the number.
#pragma once

#include <string>

namespace talk_base {

// Text for a Windows system error number as the system reports it; empty when unknown.
std::string SystemErrorText(int code);
// "<code> (<text>)" for a log line, or the bare code when it has no text.
std::string ErrorNumberText(int code);

}  // namespace talk_base
