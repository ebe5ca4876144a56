/*
 * Translates errno values and getaddrinfo results into the header's Windows and Winsock numbers.
 * Several POSIX causes fold onto one number, and anything unlisted falls to a catch-all: invalid
 * argument for sockets, general failure for system calls, no recovery for the resolver.
 */
#include "platform/error_numbers.h"

#include <netdb.h>

#include <cerrno>

namespace platform {

int SocketErrorFromErrno(int err) {
  switch (err) {
    case 0: return kErrorSuccess;
    case EINTR: return kWsaEintr;
    case EBADF: return kWsaEbadf;
    case EACCES:
    case EPERM: return kWsaEacces;
    case EFAULT: return kWsaEfault;
    case EINVAL: return kWsaEinval;
    case EMFILE:
    case ENFILE: return kWsaEmfile;
#if EAGAIN != EWOULDBLOCK
    case EWOULDBLOCK:
#endif
    case EAGAIN:
    case EINPROGRESS: return kWsaEwouldblock;
    case EALREADY: return kWsaEalready;
    case ENOTSOCK: return kWsaEnotsock;
    case EDESTADDRREQ: return kWsaEdestaddrreq;
    case EMSGSIZE: return kWsaEmsgsize;
    case EPROTOTYPE: return kWsaEprototype;
    case ENOPROTOOPT: return kWsaEnoprotoopt;
    case EPROTONOSUPPORT: return kWsaEprotonosupport;
    case EOPNOTSUPP: return kWsaEopnotsupp;
    case EAFNOSUPPORT: return kWsaEafnosupport;
    case EADDRINUSE: return kWsaEaddrinuse;
    case EADDRNOTAVAIL: return kWsaEaddrnotavail;
    case ENETDOWN: return kWsaEnetdown;
    case ENETUNREACH: return kWsaEnetunreach;
    case ENETRESET: return kWsaEnetreset;
    case ECONNABORTED: return kWsaEconnaborted;
    // A write to a peer that has gone (EPIPE) reads as a reset connection, the same as ECONNRESET.
    case ECONNRESET:
    case EPIPE: return kWsaEconnreset;
    case ENOBUFS:
    case ENOMEM: return kWsaEnobufs;
    case EISCONN: return kWsaEisconn;
    case ENOTCONN: return kWsaEnotconn;
    case ESHUTDOWN: return kWsaEshutdown;
    case ETIMEDOUT: return kWsaEtimedout;
    case ECONNREFUSED: return kWsaEconnrefused;
    case EHOSTDOWN: return kWsaEhostdown;
    case EHOSTUNREACH: return kWsaEhostunreach;
    default: return kWsaEinval;
  }
}

int SystemErrorFromErrno(int err) {
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EEXIST: return kErrorAlreadyExists;
    case EPIPE: return kErrorBrokenPipe;
    case ENOSPC: return kErrorDiskFull;
    case EXDEV: return kErrorNotSameDevice;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    // EISDIR joins EACCES, EPERM and EROFS as access denied.
    case EISDIR: return kErrorAccessDenied;
    case EINVAL:
    case ENAMETOOLONG: return kErrorInvalidParameter;
    case ETIMEDOUT: return kErrorTimeout;
    // EAGAIN maps to ERROR_NO_DATA (232) here, unlike the socket mapping's would-block.
    case EAGAIN: return kErrorNoData;
    default: return kErrorGenFailure;
  }
}

int ResolverErrorFromGai(int gai_error, int saved_errno) {
  switch (gai_error) {
    case 0: return kErrorSuccess;
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      return kWsaHostNotFound;
    case EAI_AGAIN: return kWsaTryAgain;
    case EAI_FAIL: return kWsaNoRecovery;
    case EAI_FAMILY: return kWsaEafnosupport;
    case EAI_MEMORY: return kWsaEnobufs;
    // EAI_SYSTEM puts the cause in errno, which the caller saves after getaddrinfo; it goes
    // through the socket mapping, so ECONNREFUSED gives 10061.
    case EAI_SYSTEM: return SocketErrorFromErrno(saved_errno);
    default: return kWsaNoRecovery;
  }
}

}  // namespace platform
