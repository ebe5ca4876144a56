// Texts for the Windows and Winsock error numbers our layers report, standing in for
// the system's message table.
#include "talk_base/logging.h"

namespace talk_base {

// Returns a fixed English text for each listed code and an empty string for any other, negative
// values included; nothing is looked up at run time, so every platform gets the same texts.
std::string SystemErrorText(int code) {
  switch (code) {
    // Success has a text too, so a non-empty result does not by itself mean an error.
    case 0: return "The operation completed successfully.";
    case 2: return "The system cannot find the file specified.";
    case 3: return "The system cannot find the path specified.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case 8: return "Not enough memory resources are available to process this command.";
    case 31: return "A device attached to the system is not functioning.";
    case 80: return "The file exists.";
    case 87: return "The parameter is incorrect.";
    case 109: return "The pipe has been ended.";
    case 112: return "There is not enough space on the disk.";
    case 183: return "Cannot create a file when that file already exists.";
    case 231: return "All pipe instances are busy.";
    case 232: return "The pipe is being closed.";
    // Case order does not matter to a switch, so 123 may follow 232; each value may appear only
    // once, or the build fails.
    case 123: return "The filename, directory name, or volume label syntax is incorrect.";
    case 233: return "No process is on the other end of the pipe.";
    case 288: return "Attempt to release mutex not owned by caller.";
    case 995: return "The I/O operation has been aborted because of either a thread exit or an application request.";
    case 996: return "Overlapped I/O event is not in a signaled state.";
    case 1460: return "This operation returned because the timeout period expired.";
    // The socket codes share this switch with the file codes, so both kinds live in one number
    // space and no number may stand for two texts.
    case 10035: return "A non-blocking socket operation could not be completed immediately.";
    case 10037: return "An operation was attempted on a non-blocking socket that already had an operation in progress.";
    case 10038: return "An operation was attempted on something that is not a socket.";
    case 10048: return "Only one usage of each socket address (protocol/network address/port) is normally permitted.";
    case 10049: return "The requested address is not valid in its context.";
    case 10053: return "An established connection was aborted by the software in your host machine.";
    case 10054: return "An existing connection was forcibly closed by the remote host.";
    case 10057: return "A request to send or receive data was disallowed because the socket is not connected.";
    case 10060: return "A connection attempt failed because the connected party did not properly respond after a period of time.";
    case 10061: return "No connection could be made because the target machine actively refused it.";
    case 10070: return "A socket operation was attempted to an unreachable host.";
    case 11001: return "No such host is known.";
    // An empty result is the only sign that a code is not listed; no text includes the number
    // itself.
    default: return std::string();
  }
}

}  // namespace talk_base
