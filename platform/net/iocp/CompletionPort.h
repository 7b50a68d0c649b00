// The completion-port half of our socket layer, in the shape of the Windows I/O
// completion port, over epoll. Its sockets are the layer's own (platform/net/Sockets.h):
// one handle table, one vocabulary. A socket associated with a port hands its
// overlapped WSARecv / WSASend calls to the port.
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

#include "platform/net/Sockets.h"

using BOOL = int;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t(0));
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr int WAIT_TIMEOUT = 258;
constexpr int ERROR_INVALID_HANDLE = 6;
constexpr int ERROR_ABANDONED_WAIT_0 = 735;

// Internal holds the operation's result code (0 on success), InternalHigh its bytes.
using OVERLAPPED = WSAOVERLAPPED;

// The same per-thread slot as WSAGetLastError.
int GetLastError();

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
// One dequeued completion of GetQueuedCompletionStatusEx; Internal is the operation's
// result code (0 on success, always 0 for a posted packet).
struct OVERLAPPED_ENTRY {
  ULONG_PTR lpCompletionKey;
  OVERLAPPED* lpOverlapped;
  ULONG_PTR Internal;
  DWORD dwNumberOfBytesTransferred;
};
// Waits like GetQueuedCompletionStatus, then takes every queued completion up to count
// in queue order. False with *removed 0: time-out or port closed. Never alertable.
// Overlapped sends the thread then makes, until it next waits on a port (or 256 are
// held), may be held and handed to the kernel together when it does: such a send
// reports WSA_IO_PENDING, and an error shows only in its completion.
BOOL GetQueuedCompletionStatusEx(HANDLE port, OVERLAPPED_ENTRY* entries, ULONG count, ULONG* removed,
                                 DWORD timeoutMs, BOOL alertable);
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

// Overlapped WSARecv / WSASend on a socket associated with a port (a completion
// routine is never called): 0 = completed at once (the completion is still queued); SOCKET_ERROR with
// WSA_IO_PENDING = queued; any other error = refused, and no completion follows.
// Stream sockets only; at most 4 buffers. A socket waiting in an AcceptEx but not
// associated yet refuses them with WSAEINVAL.
