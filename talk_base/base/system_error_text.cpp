// Texts for the Windows and Winsock error numbers our layers report, standing in for
// the system's message table.
#include "talk_base/base/system_error_text.h"

namespace talk_base {

// Maps a number to fixed English text with a plain switch. Case order carries no meaning, and any
// number not listed falls to the default, negatives included. Adding a number means adding a case;
// a number listed twice would not compile.
std::string SystemErrorText(int code) {
  switch (code) {
    // Zero, the success value, has text too, so ErrorNumberText(0) prints the number with its text
    // rather than a bare 0.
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
    // This case is out of numeric order, but the switch finds it all the same.
    case 123: return "The filename, directory name, or volume label syntax is incorrect.";
    case 233: return "No process is on the other end of the pipe.";
    case 288: return "Attempt to release mutex not owned by caller.";
    case 995: return "The I/O operation has been aborted because of either a thread exit or an application request.";
    case 996: return "Overlapped I/O event is not in a signaled state.";
    case 1460: return "This operation returned because the timeout period expired.";
    // Winsock numbers start here, in the 10000s. They share this one switch with the system
    // numbers above, because the two ranges do not overlap.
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
    case 10064: return "A socket operation failed because the destination host was down.";
    // The Winsock cases below continue the range above, out of numeric order.
    case 10004: return "A blocking operation was interrupted by a call to WSACancelBlockingCall.";
    case 10013: return "An attempt was made to access a socket in a way forbidden by its access permissions.";
    case 10022: return "An invalid argument was supplied.";
    case 10024: return "Too many open sockets.";
    case 10036: return "A blocking operation is currently executing.";
    case 10040: return "A message sent on a datagram socket was larger than the internal message buffer or some other network limit, or the buffer used to receive a datagram into was smaller than the datagram itself.";
    case 10047: return "An address incompatible with the requested protocol was used.";
    case 10050: return "A socket operation encountered a dead network.";
    case 10051: return "A socket operation was attempted to an unreachable network.";
    case 10055: return "An operation on a socket could not be performed because the system lacked sufficient buffer space or because a queue was full.";
    case 10056: return "A connect request was made on an already connected socket.";
    case 10058: return "A request to send or receive data was disallowed because the socket had already been shut down in that direction with a previous shutdown call.";
    case 10065: return "A socket operation was attempted to an unreachable host.";
    // Host-name resolution numbers, in the 11000s.
    case 11001: return "No such host is known.";
    case 11002: return "This is usually a temporary error during hostname resolution and means that the local server did not receive a response from an authoritative server.";
    case 11003: return "A non-recoverable error occurred during a database lookup.";
    case 11004: return "The requested name is valid, but no data of the requested type was found.";
    // Empty text is the only signal for an unknown number, because ErrorNumberText tests for it.
    // No listed case may therefore return empty text.
    default: return std::string();
  }
}

// Builds the log form from SystemErrorText: 5 gives "5 (Access is denied.)", while 42, which has
// no case, gives just "42".
std::string ErrorNumberText(int code) {
  // Looked up once and kept, so the empty test and the append use the same text.
  const std::string text = SystemErrorText(code);
  // The number is always printed first in decimal, with the text only in parentheses after it; a
  // negative number keeps its minus sign, as in "-1".
  return text.empty() ? std::to_string(code) : std::to_string(code) + " (" + text + ")";
}

}  // namespace talk_base
