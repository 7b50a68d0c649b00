// The completion-port half of our socket layer, in the shape of the Windows I/O
// completion port and its overlapped socket calls, over epoll. Everything lives in
// namespace iocpnet so it never meets the event-select half's names.
//
// Guarantees the server relies on:
// - every overlapped operation that was accepted (returned success or pending)
//   produces exactly one completion, an immediate success included;
// - a send completes only when all its bytes are written;
// - the receives of one socket complete in issue order, and so do its sends;
// - closesocket completes every pending operation of the socket with failure
//   (WSA_OPERATION_ABORTED) and never touches its buffers afterwards.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

namespace iocpnet {

using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using ULONG_PTR = std::uintptr_t;
using HANDLE = void*;
using BOOL = int;
// Handles are never 0 and never reused while the process runs, so a stale handle
// cannot reach a newer socket that happens to share its descriptor number.
using SOCKET = std::uintptr_t;

constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
constexpr int SOCKET_ERROR = -1;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t(0));
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WSA_FLAG_OVERLAPPED = 0x01;

constexpr int WSA_IO_PENDING = 997;
constexpr int WSA_OPERATION_ABORTED = 995;
constexpr int WAIT_TIMEOUT = 258;
constexpr int ERROR_INVALID_HANDLE = 6;
constexpr int ERROR_ABANDONED_WAIT_0 = 735;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;

constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// Internal holds the operation's result code (0 on success), InternalHigh its bytes.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};

struct WSABUF {
  ULONG len;
  char* buf;
};

struct WSADATA {
  std::uint16_t wVersion;
  std::uint16_t wHighVersion;
};

int WSAStartup(std::uint16_t versionRequested, WSADATA* data);
int WSACleanup();
// Per thread, like the Windows value; GetLastError reads the same slot.
int WSAGetLastError();
void WSASetLastError(int error);
int GetLastError();

// Sockets: IPv4 TCP only (the server's needs), always non-blocking inside.
SOCKET WSASocket(int af, int type, int protocol, void* protocolInfo, unsigned group, DWORD flags);
int closesocket(SOCKET s);
int shutdown(SOCKET s, int how);
int bind(SOCKET s, const sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
int setsockopt(SOCKET s, int level, int name, const void* value, int valueLength);
int getsockopt(SOCKET s, int level, int name, void* value, int* valueLength);
int getsockname(SOCKET s, sockaddr* name, int* nameLength);
int getpeername(SOCKET s, sockaddr* name, int* nameLength);

// Completion ports. With file INVALID_HANDLE_VALUE and no port: a new port.
// With a socket (cast to HANDLE) and a port: associates the socket, returns the port.
// A socket belongs to at most one port. Null on failure.
HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existingPort, ULONG_PTR key,
                              DWORD concurrentThreads);
// True for a completed operation that succeeded or a posted packet. False with
// *overlapped set: the operation failed (GetLastError holds why, *bytes what was
// done). False with *overlapped null: time-out (WAIT_TIMEOUT) or port closed.
BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, ULONG_PTR* key, OVERLAPPED** overlapped,
                               DWORD timeoutMs);
BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR key, OVERLAPPED* overlapped);
// Closes a port: waiting callers return false with no overlapped record.
BOOL CloseHandle(HANDLE handle);

// Accepts one connection of the listener into the pre-created acceptSocket. The
// listener must be associated with a port, which gets the completion (with the
// listener's key). No data is received: receiveDataLength must be 0, and each
// address area must hold at least sizeof(sockaddr_in) + 16 bytes. The accepted
// connection gets TCP_NODELAY and no linger of its own. Usually returns false
// with WSA_IO_PENDING.
BOOL AcceptEx(SOCKET listenSocket, SOCKET acceptSocket, void* outputBuffer,
              DWORD receiveDataLength, DWORD localAddressLength, DWORD remoteAddressLength,
              DWORD* bytesReceived, OVERLAPPED* overlapped);
void GetAcceptExSockaddrs(void* outputBuffer, DWORD receiveDataLength, DWORD localAddressLength,
                          DWORD remoteAddressLength, sockaddr** localAddress, int* localLength,
                          sockaddr** remoteAddress, int* remoteLength);

// Overlapped receive and send; routine must be null and the socket associated with
// a port. 0 = completed at once (the completion is still queued); SOCKET_ERROR with
// WSA_IO_PENDING = queued; any other error = refused, and no completion follows.
using LPWSAOVERLAPPED_COMPLETION_ROUTINE = void (*)(DWORD, DWORD, OVERLAPPED*, DWORD);
int WSARecv(SOCKET s, WSABUF* buffers, DWORD bufferCount, DWORD* received, DWORD* flags,
            OVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
int WSASend(SOCKET s, WSABUF* buffers, DWORD bufferCount, DWORD* sent, DWORD flags,
            OVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);

}  // namespace iocpnet
