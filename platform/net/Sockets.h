// The socket interface the networking library and the server are written against, in
// the shape of the Windows socket API, over POSIX sockets. This is the event-select
// half: event objects with waits, event-select sockets and overlapped calls that
// complete at once or report would-block (they never stay pending). The completion-
// port half (platform/net/iocp) works on the same sockets: it finds them through
// platform/net/SocketTable.h and takes over their overlapped calls by installing an
// OverlappedHandler.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using ULONG_PTR = std::uintptr_t;
using SOCKET = std::uintptr_t;
using WSAEVENT = void*;
using HANDLE = void*;

constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
constexpr int SOCKET_ERROR = -1;
constexpr WSAEVENT WSA_INVALID_EVENT = nullptr;

// Error codes, as the socket API reports them through WSAGetLastError.
constexpr int WSA_OPERATION_ABORTED = 995;
constexpr int WSA_IO_PENDING = 997;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSANOTINITIALISED = 10093;

// Network events of event-select.
constexpr long FD_READ = 1 << 0;
constexpr long FD_WRITE = 1 << 1;
constexpr long FD_OOB = 1 << 2;
constexpr long FD_ACCEPT = 1 << 3;
constexpr long FD_CONNECT = 1 << 4;
constexpr long FD_CLOSE = 1 << 5;
constexpr int FD_READ_BIT = 0;
constexpr int FD_WRITE_BIT = 1;
constexpr int FD_OOB_BIT = 2;
constexpr int FD_ACCEPT_BIT = 3;
constexpr int FD_CONNECT_BIT = 4;
constexpr int FD_CLOSE_BIT = 5;
constexpr int FD_MAX_EVENTS = 10;

struct WSANETWORKEVENTS {
  long lNetworkEvents;
  int iErrorCode[FD_MAX_EVENTS];
};

// Waits.
constexpr DWORD WSA_INFINITE = 0xFFFFFFFFu;
constexpr DWORD WSA_WAIT_EVENT_0 = 0;
constexpr DWORD WSA_WAIT_TIMEOUT = 258;
constexpr DWORD WSA_WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD WSA_MAXIMUM_WAIT_EVENTS = 64;

struct WSABUF {
  ULONG len;
  char* buf;
};

struct WSAOVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  WSAEVENT hEvent;
};
using LPWSAOVERLAPPED = WSAOVERLAPPED*;
using LPWSAOVERLAPPED_COMPLETION_ROUTINE = void (*)(DWORD error, DWORD transferred,
                                                     LPWSAOVERLAPPED overlapped, DWORD flags);

constexpr DWORD WSA_FLAG_OVERLAPPED = 0x01;
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

struct WSADATA {
  std::uint16_t wVersion;
  std::uint16_t wHighVersion;
};

constexpr std::uint16_t MAKEWORD(std::uint8_t low, std::uint8_t high) {
  return std::uint16_t(low | (std::uint16_t(high) << 8));
}

int WSAStartup(std::uint16_t versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

// Sockets. Handles are never 0 and are not reused while the process runs.
SOCKET WSASocket(int af, int type, int protocol, void* protocolInfo, unsigned group, DWORD flags);
int closesocket(SOCKET s);
int shutdown(SOCKET s, int how);
int bind(SOCKET s, const sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
int setsockopt(SOCKET s, int level, int name, const void* value, int valueLength);
int getsockopt(SOCKET s, int level, int name, void* value, int* valueLength);
int getsockname(SOCKET s, sockaddr* name, int* nameLength);
int getpeername(SOCKET s, sockaddr* name, int* nameLength);
int WSAConnect(SOCKET s, const sockaddr* name, int nameLength, WSABUF* callerData,
               WSABUF* calleeData, void* sqos, void* gqos);

// Overlapped calls on event-select sockets complete at once (0, with the byte count)
// or fail with WSAEWOULDBLOCK; they never stay pending and never call the routine.
// A datagram longer than the buffers fails with WSAEMSGSIZE and is discarded.
int WSARecv(SOCKET s, WSABUF* buffers, DWORD bufferCount, DWORD* received, DWORD* flags,
            LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
int WSARecvFrom(SOCKET s, WSABUF* buffers, DWORD bufferCount, DWORD* received, DWORD* flags,
                sockaddr* from, int* fromLength, LPWSAOVERLAPPED overlapped,
                LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
int WSASend(SOCKET s, WSABUF* buffers, DWORD bufferCount, DWORD* sent, DWORD flags,
            LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
int WSASendTo(SOCKET s, WSABUF* buffers, DWORD bufferCount, DWORD* sent, DWORD flags,
              const sockaddr* to, int toLength, LPWSAOVERLAPPED overlapped,
              LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);

// Event objects. Every event made here resets itself when a wait returns it.
WSAEVENT WSACreateEvent();
bool WSACloseEvent(WSAEVENT event);
bool WSASetEvent(WSAEVENT event);
bool WSAResetEvent(WSAEVENT event);
// waitAll is not supported (false only); the lowest signalled index wins.
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, bool waitAll, DWORD timeoutMs,
                               bool alertable);
// The same wait with a timeout in microseconds: the reliable sender resends after a
// fraction of a millisecond on a fast link.
DWORD WaitForMultipleEventsMicroseconds(DWORD count, const WSAEVENT* events, std::uint64_t timeoutUs);

// Event-select: the event is signalled when one of the selected network events
// happens on the socket. A mask of 0 (or a null event) ends the selection.
int WSAEventSelect(SOCKET s, WSAEVENT event, long networkEvents);
int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, WSANETWORKEVENTS* networkEvents);
