// The one mapping from errno to the Windows and Winsock error numbers that the system's
// logic, events and tests use; above the socket layer only these numbers appear.
#pragma once

namespace platform {

inline constexpr int kErrorSuccess = 0;
inline constexpr int kErrorFileNotFound = 2;       // ERROR_FILE_NOT_FOUND
inline constexpr int kErrorPathNotFound = 3;       // ERROR_PATH_NOT_FOUND
inline constexpr int kErrorAccessDenied = 5;       // ERROR_ACCESS_DENIED
inline constexpr int kErrorInvalidName = 123;      // ERROR_INVALID_NAME
inline constexpr int kErrorFilenameExcedRange = 206;  // ERROR_FILENAME_EXCED_RANGE
inline constexpr int kErrorPipeNotConnected = 233;  // ERROR_PIPE_NOT_CONNECTED
inline constexpr int kErrorNotOwner = 288;         // ERROR_NOT_OWNER
inline constexpr int kErrorOperationAborted = 995;  // ERROR_OPERATION_ABORTED
inline constexpr int kErrorIoIncomplete = 996;     // ERROR_IO_INCOMPLETE
inline constexpr int kErrorInvalidHandle = 6;      // ERROR_INVALID_HANDLE
inline constexpr int kErrorNotEnoughMemory = 8;    // ERROR_NOT_ENOUGH_MEMORY
inline constexpr int kErrorBrokenPipe = 109;       // ERROR_BROKEN_PIPE
inline constexpr int kErrorDiskFull = 112;         // ERROR_DISK_FULL
inline constexpr int kErrorInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
inline constexpr int kErrorAlreadyExists = 183;    // ERROR_ALREADY_EXISTS
inline constexpr int kErrorFileExists = 80;        // ERROR_FILE_EXISTS
inline constexpr int kErrorPipeBusy = 231;         // ERROR_PIPE_BUSY
inline constexpr int kErrorNoData = 232;           // ERROR_NO_DATA
inline constexpr int kErrorTimeout = 1460;         // ERROR_TIMEOUT
inline constexpr int kErrorGenFailure = 31;        // ERROR_GEN_FAILURE
inline constexpr int kErrorNotSameDevice = 17;     // ERROR_NOT_SAME_DEVICE
inline constexpr int kErrorDirNotEmpty = 145;      // ERROR_DIR_NOT_EMPTY
inline constexpr int kErrorInvalidWindowHandle = 1400;  // ERROR_INVALID_WINDOW_HANDLE
inline constexpr int kErrorNoUnicodeTranslation = 1113;  // ERROR_NO_UNICODE_TRANSLATION

inline constexpr int kWsaEintr = 10004;
inline constexpr int kWsaEbadf = 10009;
inline constexpr int kWsaEacces = 10013;
inline constexpr int kWsaEfault = 10014;
inline constexpr int kWsaEinval = 10022;
inline constexpr int kWsaEmfile = 10024;
inline constexpr int kWsaEwouldblock = 10035;
inline constexpr int kWsaEinprogress = 10036;
inline constexpr int kWsaEalready = 10037;
inline constexpr int kWsaEnotsock = 10038;
inline constexpr int kWsaEdestaddrreq = 10039;
inline constexpr int kWsaEmsgsize = 10040;
inline constexpr int kWsaEprototype = 10041;
inline constexpr int kWsaEnoprotoopt = 10042;
inline constexpr int kWsaEprotonosupport = 10043;
inline constexpr int kWsaEopnotsupp = 10045;
inline constexpr int kWsaEafnosupport = 10047;
inline constexpr int kWsaEaddrinuse = 10048;
inline constexpr int kWsaEaddrnotavail = 10049;
inline constexpr int kWsaEnetdown = 10050;
inline constexpr int kWsaEnetunreach = 10051;
inline constexpr int kWsaEnetreset = 10052;
inline constexpr int kWsaEconnaborted = 10053;
inline constexpr int kWsaEconnreset = 10054;
inline constexpr int kWsaEnobufs = 10055;
inline constexpr int kWsaEisconn = 10056;
inline constexpr int kWsaEnotconn = 10057;
inline constexpr int kWsaEshutdown = 10058;
inline constexpr int kWsaEtimedout = 10060;
inline constexpr int kWsaEconnrefused = 10061;
inline constexpr int kWsaEhostdown = 10064;
inline constexpr int kWsaEhostunreach = 10065;
inline constexpr int kWsaHostNotFound = 11001;
inline constexpr int kWsaTryAgain = 11002;
inline constexpr int kWsaNoRecovery = 11003;
inline constexpr int kWsaNoData = 11004;

// Socket calls: EAGAIN and EINPROGRESS are both "would block" (10035), as a
// non-blocking Winsock connect reports it.
int SocketErrorFromErrno(int err);
// File, process and pipe calls: ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...
int SystemErrorFromErrno(int err);
// getaddrinfo's EAI_* results: 11001 host not found, 11002 try again, ...
int ResolverErrorFromGai(int gai_error, int saved_errno);

}  // namespace platform
