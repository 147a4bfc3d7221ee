/*
 * Turns POSIX errno values and getaddrinfo() results into the Winsock error numbers declared in
 * SocketError.h, so socket failures reach callers in that form. An errno value with no case here
 * becomes kWsaSysCallFailure, and a resolver code with no case becomes kWsaNoRecovery. EAI_SYSTEM
 * goes back through the errno table, using the errno value saved right after the resolver call.
 */
#include "beaconet/SocketError.h"

#include <netdb.h>

#include <cerrno>

namespace beaconet {

// Some errno values share one result: EACCES and EPERM both give kWsaEAcces, EMFILE and ENFILE
// give kWsaEMFile, and ENOBUFS and ENOMEM give kWsaENoBufs.
int WsaErrorFromErrno(int error) {
    switch (error) {
        case EINTR:
            return kWsaEIntr;
        case EBADF:
            return kWsaEBadf;
        case EACCES:
        case EPERM:
            return kWsaEAcces;
        case EFAULT:
            return kWsaEFault;
        case EINVAL:
            return kWsaEInval;
        case EMFILE:
        case ENFILE:
            return kWsaEMFile;
        case EAFNOSUPPORT:
            return kWsaEAfNoSupport;
        case EADDRINUSE:
            return kWsaEAddrInUse;
        case EADDRNOTAVAIL:
            return kWsaEAddrNotAvail;
        case ENETDOWN:
            return kWsaENetDown;
        case ENETUNREACH:
            return kWsaENetUnreach;
        case ENETRESET:
            return kWsaENetReset;
        case ECONNABORTED:
            return kWsaEConnAborted;
        case ECONNRESET:
            return kWsaEConnReset;
        case ENOBUFS:
        case ENOMEM:
            return kWsaENoBufs;
        case EISCONN:
            return kWsaEIsConn;
        case ETIMEDOUT:
            return kWsaETimedOut;
        case ECONNREFUSED:
            return kWsaEConnRefused;
        case EHOSTDOWN:
            return kWsaEHostDown;
        case EHOSTUNREACH:
            return kWsaEHostUnreach;
        default:
            return kWsaSysCallFailure;
    }
}

// `savedErrno` is read only for EAI_SYSTEM; for example, EAI_SYSTEM with ECONNREFUSED gives
// kWsaEConnRefused (10061).
int WsaErrorFromResolver(int eaiError, int savedErrno) {
    switch (eaiError) {
        case EAI_NONAME:
            return kWsaHostNotFound;
        case EAI_AGAIN:
            return kWsaTryAgain;
        case EAI_NODATA:
        case EAI_ADDRFAMILY:
            return kWsaNoData;
        case EAI_MEMORY:
            return kWsaENoBufs;
        case EAI_SYSTEM:
            return WsaErrorFromErrno(savedErrno);
        default:
            return kWsaNoRecovery;
    }
}

}  // namespace beaconet
