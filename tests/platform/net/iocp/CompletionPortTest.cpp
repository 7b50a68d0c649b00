/*
 * Checks the Windows-style completion port over loopback, with blocking POSIX clients at the far
 * end. The fixture opens a port and a listener tied to it; AcceptOne then yields a connected
 * socket whose completions carry another key. A test issues overlapped calls and takes their
 * results from the port, comparing the OVERLAPPED address to tell which operation ended. A final
 * short wait often shows that nothing completed twice. The later fixture adds sends issued while a
 * thread is handling a batch, which go out when that thread waits again.
 */
#include "platform/net/iocp/CompletionPort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>


namespace {

// Two failures look alike in ok: a null overlapped means no packet was taken, while a set one
// means a packet was taken whose operation failed with error.
struct Completion {
  BOOL ok = 0;
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* overlapped = nullptr;
  int error = 0;
};

Completion Next(HANDLE port, DWORD timeoutMs = 2000) {
  Completion c;
  c.ok = GetQueuedCompletionStatus(port, &c.bytes, &c.key, &c.overlapped, timeoutMs);
  // Read straight after the call, before another one can replace the thread's last error.
  c.error = c.ok ? 0 : GetLastError();
  return c;
}

// A plain blocking POSIX client, the other end of every test.
int Connect(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // An EXPECT, because the fatal ASSERT forms return without a value and so need a void function.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  return fd;
}

uint16_t LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

int ThreadId() { return int(::syscall(SYS_gettid)); }

// Context switches of this process's threads other than the ones named.
long SwitchesOfOtherThreads(std::vector<int> skip) {
  long total = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return -1;
  while (dirent* entry = ::readdir(tasks)) {
    // The entries "." and ".." turn into 0 and are dropped by the test below.
    const int tid = std::atoi(entry->d_name);
    if (tid <= 0 || std::find(skip.begin(), skip.end(), tid) != skip.end()) continue;
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    std::string key;
    long value = 0;
    // Reads word by word, so labels and values of the other fields simply pass by. Both kinds of
    // switch are added, as a thread may block or be preempted.
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        status >> value;
        total += value;
      }
    }
  }
  ::closedir(tasks);
  return total;
}

class CompletionPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    ASSERT_NE(port_, nullptr);
    listener_ = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    ASSERT_NE(listener_, INVALID_SOCKET);
    // Put on the listener so that a test can check that accepted sockets come without it.
    linger abortive{1, 0};
    ASSERT_EQ(setsockopt(listener_, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive)), 0);
    // The port stays 0, so the system picks one; it is read back below for the clients.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(listener_, 10), 0);
    int n = sizeof(a);
    ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n), 0);
    listenPort_ = ntohs(a.sin_port);
    // Association returns the port it was given, hence the comparison with port_. Accept
    // completions arrive under the listener's key.
    ASSERT_EQ(CreateIoCompletionPort(reinterpret_cast<HANDLE>(listener_), port_, kListenKey, 0), port_);
  }
  // Closes the client ends, the listener and the port. Sockets from AcceptOne belong to the test,
  // which closes them itself.
  void TearDown() override {
    for (int fd : clients_) ::close(fd);
    closesocket(listener_);
    CloseHandle(port_);
  }

  // Accepts one client into a pre-created socket and associates it with kUserKey.
  SOCKET AcceptOne(int* clientFd) {
    SOCKET s = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    EXPECT_NE(s, INVALID_SOCKET);
    OVERLAPPED ov{};
    // The receive length 0 lets the accept complete on the connection alone, without waiting for
    // data. Each address area is 32 bytes, a 16-byte sockaddr_in plus the 16 spare bytes AcceptEx
    // asks for, and the two fill addresses_ exactly. The client connects only afterwards, so the
    // accept must be pending.
    EXPECT_FALSE(AcceptEx(listener_, s, addresses_, 0, 32, 32, nullptr, &ov));
    EXPECT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    *clientFd = Connect(listenPort_);
    clients_.push_back(*clientFd);
    // Taken before returning, since ov lives on this stack frame and must outlast the operation.
    Completion c = Next(port_);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.overlapped, &ov);
    EXPECT_EQ(c.key, kListenKey);
    EXPECT_EQ(c.bytes, 0u);
    // Done only after the accept, whose completion belongs to the listener. From here on the
    // socket's own operations report kUserKey.
    EXPECT_EQ(CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), port_, kUserKey, 0), port_);
    return s;
  }

  static constexpr ULONG_PTR kListenKey = 0x11;
  static constexpr ULONG_PTR kUserKey = 0x22;
  HANDLE port_ = nullptr;
  SOCKET listener_ = INVALID_SOCKET;
  uint16_t listenPort_ = 0;
  char addresses_[64] = {};
  std::vector<int> clients_;
};

TEST_F(CompletionPortTest, PostedPacketsComeBackInOrderAndAnEmptyPortTimesOut) {
  OVERLAPPED a{}, b{};
  // Bytes, key and record are just carried through; no socket is involved, so arbitrary values can
  // be checked on the way out.
  ASSERT_TRUE(PostQueuedCompletionStatus(port_, 7, 5, &a));
  ASSERT_TRUE(PostQueuedCompletionStatus(port_, 0, 0, &b));
  Completion first = Next(port_);
  Completion second = Next(port_);
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.bytes, 7u);
  EXPECT_EQ(first.key, 5u);
  EXPECT_EQ(first.overlapped, &a);
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.key, 0u);
  EXPECT_EQ(second.overlapped, &b);
  Completion none = Next(port_, 30);
  EXPECT_FALSE(none.ok);
  // The null record tells a timeout from a packet whose operation failed.
  EXPECT_EQ(none.overlapped, nullptr);
  EXPECT_EQ(none.error, WAIT_TIMEOUT);
}

TEST_F(CompletionPortTest, ABatchTakesWhatIsQueuedInOrderWithEachResult) {
  // A receive refused by an abort and two posted packets, one batch short of room.
  int client = -1;
  SOCKET s = AcceptOne(&client);
  char buf[16];
  OVERLAPPED ovRead{}, a{}, b{};
  WSABUF rb{sizeof(buf), buf};
  DWORD n = 0, flags = 0;
  ASSERT_EQ(WSARecv(s, &rb, 1, &n, &flags, &ovRead, nullptr), SOCKET_ERROR);
  // Aborts the receive and thereby queues its completion ahead of the two packets posted next.
  // Three packets then meet an array of two.
  ASSERT_EQ(closesocket(s), 0);
  ASSERT_TRUE(PostQueuedCompletionStatus(port_, 7, 5, &a));
  ASSERT_TRUE(PostQueuedCompletionStatus(port_, 9, 6, &b));

  OVERLAPPED_ENTRY entries[2] = {};
  // A value the call cannot leave in place unnoticed: it must become 2, then 1, then 0.
  ULONG removed = 99;
  ASSERT_TRUE(GetQueuedCompletionStatusEx(port_, entries, 2, &removed, 2000, 0));
  ASSERT_EQ(removed, 2u);
  EXPECT_EQ(entries[0].lpOverlapped, &ovRead);
  EXPECT_EQ(entries[0].lpCompletionKey, kUserKey);
  // Internal holds the socket error code itself here, and 0 for success. One failed operation does
  // not make the whole batch call fail.
  EXPECT_EQ(entries[0].Internal, ULONG_PTR(WSA_OPERATION_ABORTED));
  EXPECT_EQ(entries[1].lpOverlapped, &a);
  EXPECT_EQ(entries[1].lpCompletionKey, 5u);
  EXPECT_EQ(entries[1].dwNumberOfBytesTransferred, 7u);
  EXPECT_EQ(entries[1].Internal, 0u);

  ASSERT_TRUE(GetQueuedCompletionStatusEx(port_, entries, 2, &removed, 2000, 0));
  // A batch returns with what is there and does not wait to fill both places.
  ASSERT_EQ(removed, 1u);
  EXPECT_EQ(entries[0].lpOverlapped, &b);
  EXPECT_EQ(entries[0].dwNumberOfBytesTransferred, 9u);

  EXPECT_FALSE(GetQueuedCompletionStatusEx(port_, entries, 2, &removed, 30, 0));
  EXPECT_EQ(removed, 0u);
  EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);
}

TEST_F(CompletionPortTest, AcceptReportsAddressesAndDropsTheListenersLinger) {
  int client = -1;
  SOCKET s = AcceptOne(&client);
  sockaddr* local = nullptr;
  sockaddr* remote = nullptr;
  int localLength = 0, remoteLength = 0;
  // The three lengths must repeat those given to AcceptEx, because they are how the two areas are
  // found in the buffer.
  GetAcceptExSockaddrs(addresses_, 0, 32, 32, &local, &localLength, &remote, &remoteLength);
  // The areas need not be aligned; copy them out as a caller must.
  sockaddr_in r{}, l{};
  std::memcpy(&r, remote, sizeof r);
  std::memcpy(&l, local, sizeof l);
  EXPECT_EQ(remoteLength, int(sizeof r));
  EXPECT_EQ(ntohs(r.sin_port), LocalPort(client));
  EXPECT_EQ(ntohl(r.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(ntohs(l.sin_port), listenPort_);

  linger lg{};
  int n = sizeof(lg);
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_LINGER, &lg, &n), 0);
  // The listener was set to abort on close, and an accepted socket that kept this would throw away
  // unsent data when closed.
  EXPECT_EQ(lg.l_onoff, 0);
  int nodelay = 0;
  n = sizeof(nodelay);
  ASSERT_EQ(getsockopt(s, IPPROTO_TCP, TCP_NODELAY, &nodelay, &n), 0);
  // Neither the fixture nor this test turns TCP_NODELAY on, so the layer has to.
  EXPECT_NE(nodelay, 0);
  closesocket(s);
}

TEST_F(CompletionPortTest, ImmediateReceiveStillGivesExactlyOneCompletion) {
  int client = -1;
  SOCKET s = AcceptOne(&client);
  ASSERT_EQ(::write(client, "hello", 5), 5);
  ::usleep(20000);  // let the bytes land, so the receive completes at once
  char buf[64];
  WSABUF wb{sizeof(buf), buf};
  OVERLAPPED ov{};
  DWORD got = 0, flags = 0;
  // Success at once with the count filled in does not replace the completion: the same 5 bytes are
  // reported again through the port. A caller must therefore keep ov and buf alive until it has
  // taken that packet.
  ASSERT_EQ(WSARecv(s, &wb, 1, &got, &flags, &ov, nullptr), 0);
  EXPECT_EQ(got, 5u);
  Completion c = Next(port_);
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.overlapped, &ov);
  EXPECT_EQ(c.key, kUserKey);
  EXPECT_EQ(c.bytes, 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(Next(port_, 50).overlapped, nullptr);
  closesocket(s);
}

TEST_F(CompletionPortTest, PendingReceivesCompleteInIssueOrderAndPeerCloseGivesZeroBytes) {
  int client = -1;
  SOCKET s = AcceptOne(&client);
  char bufs[3][16];
  // Each pending receive needs its own record and buffer, and both must last until its completion
  // is taken.
  OVERLAPPED ov[3] = {};
  for (int i = 0; i < 3; ++i) {
    // This descriptor goes out of scope each turn while the receive is still pending, so the call
    // must have copied it.
    WSABUF wb{sizeof(bufs[i]), bufs[i]};
    DWORD got = 0, flags = 0;
    ASSERT_EQ(WSARecv(s, &wb, 1, &got, &flags, &ov[i], nullptr), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  }
  ASSERT_EQ(::write(client, "one", 3), 3);
  // Taken before the second write; otherwise the first 16-byte buffer could swallow all seven
  // bytes and leave nothing for the second receive.
  Completion c0 = Next(port_);
  ASSERT_EQ(::write(client, "two!", 4), 4);
  Completion c1 = Next(port_);
  ::shutdown(client, SHUT_WR);
  // The peer's end of stream is a successful completion with zero bytes, not an error.
  Completion c2 = Next(port_);
  EXPECT_EQ(c0.overlapped, &ov[0]);
  EXPECT_EQ(c0.bytes, 3u);
  EXPECT_EQ(std::string(bufs[0], 3), "one");
  EXPECT_EQ(c1.overlapped, &ov[1]);
  EXPECT_EQ(c1.bytes, 4u);
  EXPECT_EQ(c2.overlapped, &ov[2]);
  EXPECT_TRUE(c2.ok);
  EXPECT_EQ(c2.bytes, 0u);
  closesocket(s);
}

TEST_F(CompletionPortTest, SendsCompleteOnlyWhenWholeAndInSendingOrder) {
  int client = -1;
  SOCKET s = AcceptOne(&client);
  // Far more than the socket buffers hold, so the first send must wait for the reader.
  std::vector<char> big(8 << 20);
  // Gives 7, 38, 69 and so on, repeating after 256 bytes, so lost or swapped pieces are likely to
  // show in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 + 7);
  char small[3] = {'e', 'n', 'd'};
  OVERLAPPED ovBig{}, ovSmall{};
  WSABUF wb1{ULONG(big.size()), big.data()};
  WSABUF wb2{sizeof(small), small};
  DWORD sent = 0;
  ASSERT_EQ(WSASend(s, &wb1, 1, &sent, 0, &ovBig, nullptr), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  // Three bytes must still queue behind the unfinished send; writing them now would put them into
  // the middle of the large one.
  ASSERT_EQ(WSASend(s, &wb2, 1, &sent, 0, &ovSmall, nullptr), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  EXPECT_EQ(Next(port_, 100).overlapped, nullptr);  // nothing while the reader sleeps

  std::vector<char> got;
  got.reserve(big.size() + 3);
  char chunk[65536];
  // Reads until both sends have fully arrived, as each read returns only what is there.
  while (got.size() < big.size() + 3) {
    ssize_t n = ::read(client, chunk, sizeof(chunk));
    ASSERT_GT(n, 0);
    got.insert(got.end(), chunk, chunk + n);
  }
  Completion c0 = Next(port_);
  Completion c1 = Next(port_);
  EXPECT_EQ(c0.overlapped, &ovBig);
  // One completion for the full 8388608 bytes, however many partial writes it took.
  EXPECT_EQ(c0.bytes, big.size());
  EXPECT_EQ(c1.overlapped, &ovSmall);
  EXPECT_EQ(c1.bytes, 3u);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), got.begin()));
  EXPECT_EQ(std::string(got.end() - 3, got.end()), "end");
  closesocket(s);
}

TEST_F(CompletionPortTest, CloseFailsEveryPendingOperationOnce) {
  int client = -1;
  SOCKET s = AcceptOne(&client);
  std::vector<char> big(8 << 20, 'x');
  char buf[16];
  OVERLAPPED ovRead{}, ovWrite1{}, ovWrite2{};
  WSABUF rb{sizeof(buf), buf};
  WSABUF wb{ULONG(big.size()), big.data()};
  DWORD n = 0, flags = 0;
  ASSERT_EQ(WSARecv(s, &rb, 1, &n, &flags, &ovRead, nullptr), SOCKET_ERROR);
  // The kernel may already have taken part of this send. It still has to end as aborted, not as a
  // short success.
  ASSERT_EQ(WSASend(s, &wb, 1, &n, 0, &ovWrite1, nullptr), SOCKET_ERROR);
  ASSERT_EQ(WSASend(s, &wb, 1, &n, 0, &ovWrite2, nullptr), SOCKET_ERROR);

  // A pending accept into a socket that is closed fails too.
  SOCKET spare = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  OVERLAPPED ovAccept{};
  // A separate address buffer, since AcceptOne uses addresses_ again further down.
  char area[64];
  ASSERT_FALSE(AcceptEx(listener_, spare, area, 0, 32, 32, nullptr, &ovAccept));

  // Closing s ends its receive and both sends, then closing spare ends the accept. The list below
  // expects the four records in just this order.
  ASSERT_EQ(closesocket(s), 0);
  ASSERT_EQ(closesocket(spare), 0);
  std::vector<OVERLAPPED*> seen;
  for (int i = 0; i < 4; ++i) {
    Completion c = Next(port_);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, WSA_OPERATION_ABORTED);
    seen.push_back(c.overlapped);
  }
  EXPECT_EQ(seen, (std::vector<OVERLAPPED*>{&ovRead, &ovWrite1, &ovWrite2, &ovAccept}));
  EXPECT_EQ(Next(port_, 100).overlapped, nullptr);

  // The listener still accepts, and the closed handle is refused from now on.
  int other = -1;
  // The aborted accept must not take this connection: AcceptOne checks that the completion is for
  // its own record.
  SOCKET t = AcceptOne(&other);
  EXPECT_EQ(WSARecv(s, &rb, 1, &n, &flags, &ovRead, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  closesocket(t);
}

TEST_F(CompletionPortTest, ReusedDescriptorNumberNeverReachesTheClosedSocket) {
  int client = -1;
  SOCKET a = AcceptOne(&client);
  char buf[16];
  OVERLAPPED ovOld{};
  WSABUF rb{sizeof(buf), buf};
  DWORD n = 0, flags = 0;
  ASSERT_EQ(WSARecv(a, &rb, 1, &n, &flags, &ovOld, nullptr), SOCKET_ERROR);
  closesocket(a);
  // Takes the aborted receive off the port, so that later packets can only belong to the new
  // socket.
  EXPECT_EQ(Next(port_).overlapped, &ovOld);

  int client2 = -1;
  SOCKET b = AcceptOne(&client2);
  // The system may give the new connection the old descriptor number; the handle must still be a
  // different one.
  EXPECT_NE(a, b);
  char buf2[16];
  OVERLAPPED ovNew{};
  WSABUF rb2{sizeof(buf2), buf2};
  ASSERT_EQ(WSARecv(b, &rb2, 1, &n, &flags, &ovNew, nullptr), SOCKET_ERROR);
  ASSERT_EQ(::write(client2, "b", 1), 1);
  Completion c = Next(port_);
  // The byte must go to the new receive. A leftover of the old one would either take it or show up
  // as an extra packet below.
  EXPECT_EQ(c.overlapped, &ovNew);
  EXPECT_EQ(c.bytes, 1u);
  EXPECT_EQ(Next(port_, 50).overlapped, nullptr);
  closesocket(b);
}

TEST_F(CompletionPortTest, SendToAResetPeerFailsAndIsNeverQueued) {
  int client = -1;
  SOCKET s = AcceptOne(&client);
  linger abortive{1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
  ::close(client);
  // The descriptor is already closed, and TearDown would otherwise close the same number again.
  clients_.pop_back();
  ::usleep(20000);
  char data[8] = {};
  WSABUF wb{sizeof(data), data};
  OVERLAPPED ov{};
  DWORD n = 0;
  int result = 0;
  // A send may still succeed before the reset is noticed. Such a send queues a completion, which
  // is taken here so that the final check sees only what the failed one left.
  for (int i = 0; i < 3 && result == 0; ++i) {
    result = WSASend(s, &wb, 1, &n, 0, &ov, nullptr);
    if (result == 0) Next(port_);
  }
  EXPECT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  // An error returned directly, other than pending, means there will be no packet, so the caller
  // may reuse the record at once.
  EXPECT_EQ(Next(port_, 50).overlapped, nullptr);
  closesocket(s);
}

TEST_F(CompletionPortTest, ClosingThePortReleasesAWaitingWorker) {
  // A port of its own, as TearDown still closes port_.
  HANDLE own = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  Completion c;
  // With no time limit, the join below returns only if closing the port ends the wait. Reading c
  // is fine after the join.
  std::thread worker([&] { c = Next(own, INFINITE); });
  ::usleep(20000);
  CloseHandle(own);
  worker.join();
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.overlapped, nullptr);
  EXPECT_EQ(c.error, ERROR_ABANDONED_WAIT_0);
}

// The caller waiting on the port reads the bytes and takes the completion itself: no
// other thread of the port wakes per message, as a hand-off would need.
TEST_F(CompletionPortTest, AWaitingCallerIsWokenByTheDataItself) {
  int client = -1;
  SOCKET s = AcceptOne(&client);
  constexpr int kMessages = 100;
  // Zero means the writer has not yet stored its id, which the count below needs in order to leave
  // that thread out.
  std::atomic<int> writerId{0};
  // Holds the writer back until the starting count is taken.
  std::atomic<bool> go{false};
  std::thread writer([&] {
    writerId = ThreadId();
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kMessages; ++i) {
      // The gap gives the receiving thread time to be back in its wait before the next byte.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      ASSERT_EQ(::write(client, "p", 1), 1);
    }
  });
  while (!writerId) std::this_thread::yield();
  char buf[16];
  WSABUF wb{sizeof(buf), buf};
  // With the caller and the writer left out, what remains is the work of the process's other
  // threads, the port's own among them.
  const long before = SwitchesOfOtherThreads({ThreadId(), writerId});
  ASSERT_GE(before, 0);
  go = true;
  int received = 0;
  while (received < kMessages) {
    // A new record for each receive. It may go out of scope at the end of the turn because its
    // completion has been taken by then.
    OVERLAPPED ov{};
    DWORD got = 0, flags = 0;
    const int result = WSARecv(s, &wb, 1, &got, &flags, &ov, nullptr);
    ASSERT_TRUE(result == 0 || WSAGetLastError() == WSA_IO_PENDING);
    Completion c = Next(port_);
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.overlapped, &ov);
    ASSERT_GT(c.bytes, 0u);
    // Counts bytes, not completions, since one receive can pick up several messages that came
    // close together.
    received += int(c.bytes);
  }
  // The difference from the first count. A hand-off for each of the 100 messages would bring it to
  // about 100 or more, while the limit below is 50.
  const long woken = SwitchesOfOtherThreads({ThreadId(), writerId}) - before;
  writer.join();
  EXPECT_EQ(received, kMessages);
  // A message that lands while this thread is between two waits may go through the
  // port's own thread; most land while it waits.
  EXPECT_LT(woken, kMessages / 2);
  closesocket(s);
}

TEST_F(CompletionPortTest, APacketPostedByAnotherThreadReachesTheWaitingCaller) {
  int client = -1;
  SOCKET s = AcceptOne(&client);
  // A pending receive, so the waiting caller sits polling the socket.
  char buf[16];
  WSABUF wb{sizeof(buf), buf};
  OVERLAPPED ovRead{}, posted{};
  DWORD got = 0, flags = 0;
  ASSERT_EQ(WSARecv(s, &wb, 1, &got, &flags, &ovRead, nullptr), SOCKET_ERROR);
  Completion c;
  std::thread waiter([&] { c = Next(port_, 5000); });
  ::usleep(20000);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(PostQueuedCompletionStatus(port_, 3, 9, &posted));
  waiter.join();
  // The waiter would give up only after 5 seconds, so under 2 shows that the post itself woke it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.overlapped, &posted);
  EXPECT_EQ(c.key, 9u);
  closesocket(s);
  // The close aborts the receive, and its packet is taken before the record and buffer go out of
  // scope.
  EXPECT_EQ(Next(port_).overlapped, &ovRead);
}

TEST_F(CompletionPortTest, AcceptedSocketIsTheSameHandleForTheWholeSocketLayer) {
  int client = -1;
  SOCKET s = AcceptOne(&client);
  // The plain calls of the socket layer reach the accepted connection, not the
  // socket that was pre-created for it.
  sockaddr_in peer{};
  int n = sizeof peer;
  // Asks through the handle made before the connection existed; finding the client's port there
  // shows that it now stands for the accepted connection.
  ASSERT_EQ(getpeername(s, reinterpret_cast<sockaddr*>(&peer), &n), 0);
  EXPECT_EQ(ntohs(peer.sin_port), LocalPort(client));
  ASSERT_EQ(::write(client, "abc", 3), 3);
  ::usleep(20000);
  char buf[16];
  WSABUF wb{sizeof(buf), buf};
  DWORD got = 0, flags = 0;
  // Without an OVERLAPPED the result is complete on return, even though the socket is tied to a
  // port.
  ASSERT_EQ(WSARecv(s, &wb, 1, &got, &flags, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(buf, got), "abc");
  EXPECT_EQ(Next(port_, 50).overlapped, nullptr) << "a call without a record has no completion";

  ASSERT_EQ(closesocket(s), 0);
  WSAEVENT event = WSACreateEvent();
  // Closing through one call must end the handle for event selection and a second close as well.
  EXPECT_EQ(WSAEventSelect(s, event, FD_READ), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  WSACloseEvent(event);
}

TEST_F(CompletionPortTest, OnlyOpenStreamSocketsJoinAPort) {
  SOCKET datagram = WSASocket(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  SOCKET closed = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  ASSERT_NE(datagram, INVALID_SOCKET);
  ASSERT_NE(closed, INVALID_SOCKET);
  ASSERT_EQ(closesocket(closed), 0);
  // what names the failing row in the test output.
  struct Case {
    const char* what;
    SOCKET socket;
    int error;
  };
  // An open socket that cannot join gives WSAEINVAL, a value that stands for no open socket gives
  // ERROR_INVALID_HANDLE. The listener was already tied to the port in SetUp, and 0 is not a
  // handle the layer gives out.
  const Case cases[] = {
      {"datagram socket", datagram, WSAEINVAL},
      {"closed socket", closed, ERROR_INVALID_HANDLE},
      {"already associated", listener_, WSAEINVAL},
      {"never issued", SOCKET(0), ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateIoCompletionPort(reinterpret_cast<HANDLE>(c.socket), port_, kUserKey, 0), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // The refused datagram socket keeps the immediate overlapped calls of its own half.
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(datagram, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
  int n = sizeof self;
  ASSERT_EQ(getsockname(datagram, reinterpret_cast<sockaddr*>(&self), &n), 0);
  char data[2] = {'h', 'i'};
  WSABUF wb{sizeof data, data};
  OVERLAPPED ov{};
  DWORD sent = 0;
  // Sends to its own address. The call finishes on the spot, and since the socket never joined the
  // port, no packet may appear there.
  EXPECT_EQ(WSASendTo(datagram, &wb, 1, &sent, 0, reinterpret_cast<sockaddr*>(&self), sizeof self, &ov, nullptr), 0);
  EXPECT_EQ(sent, 2u);
  EXPECT_EQ(Next(port_, 50).overlapped, nullptr);
  closesocket(datagram);
}

}  // namespace

// Sends a thread makes while it handles a batch of completions are held until its next
// wait; these take a batch first, as a server worker does.
class HeldSendTest : public CompletionPortTest {
 protected:
  // Posts a packet and takes it at once through the batch call, which leaves the calling thread in
  // the state of handling a batch. A later wait on the port ends that state, so sends under test
  // must follow directly.
  void TakeABatch() {
    OVERLAPPED posted{};
    ASSERT_TRUE(PostQueuedCompletionStatus(port_, 0, 1, &posted));
    OVERLAPPED_ENTRY entry{};
    ULONG removed = 0;
    ASSERT_TRUE(GetQueuedCompletionStatusEx(port_, &entry, 1, &removed, 2000, 0));
    ASSERT_EQ(entry.lpOverlapped, &posted);
  }
  // Takes completions with GetQueuedCompletionStatusEx until count came or none comes
  // for a while; each send completion's record in arrival order.
  std::vector<OVERLAPPED_ENTRY> Collect(size_t count) {
    std::vector<OVERLAPPED_ENTRY> got;
    OVERLAPPED_ENTRY entries[64];
    // The first wait here also lets go of the sends held so far. The result can exceed count, as
    // one call takes up to 64 entries, so tests compare the size exactly.
    while (got.size() < count) {
      ULONG removed = 0;
      if (!GetQueuedCompletionStatusEx(port_, entries, 64, &removed, 5000, 0)) break;
      got.insert(got.end(), entries, entries + removed);
    }
    return got;
  }
  // True when nothing more completes; it also ends the batch the last take began.
  bool NothingMore() {
    // An entry that does turn up is consumed and makes the result false.
    OVERLAPPED_ENTRY entry{};
    ULONG removed = 0;
    return !GetQueuedCompletionStatusEx(port_, &entry, 1, &removed, 50, 0) && GetLastError() == WAIT_TIMEOUT;
  }
};

TEST_F(HeldSendTest, ManySocketsEachGetTheirSendsInIssueOrderAndEachCompletesOnce) {
  // More sockets than a batch holds, so it also goes out when full.
  constexpr int kSockets = 300;
  constexpr int kSendsEach = 3;
  std::vector<SOCKET> sockets(kSockets);
  std::vector<int> clients(kSockets);
  for (int i = 0; i < kSockets; ++i) sockets[i] = AcceptOne(&clients[i]);
  // Values and records are sized up front and not grown later, because pending sends point into
  // both.
  std::vector<std::uint32_t> values(kSockets * kSendsEach);
  std::vector<OVERLAPPED> records(values.size());
  // Comes after all the accepts, as each AcceptOne waits on the port and would end the batch.
  TakeABatch();
  int pending = 0;
  // The send number is the outer loop, so sends of different sockets alternate and order has to be
  // kept per socket.
  for (int k = 0; k < kSendsEach; ++k) {
    for (int i = 0; i < kSockets; ++i) {
      // Socket 2, send 1 gives 2 * 3 + 1 = 7, which is also the value sent. Both parts can be won
      // back by division and remainder.
      const int index = i * kSendsEach + k;
      values[index] = std::uint32_t(index);
      WSABUF wb{sizeof(std::uint32_t), reinterpret_cast<char*>(&values[index])};
      DWORD sent = 0;
      const int result = WSASend(sockets[i], &wb, 1, &sent, 0, &records[index], nullptr);
      ASSERT_TRUE(result == 0 || WSAGetLastError() == WSA_IO_PENDING);
      pending += result != 0;
    }
  }
  std::vector<OVERLAPPED_ENTRY> got = Collect(values.size());
  ASSERT_EQ(got.size(), values.size());
  // Holds the send number expected next from each socket: record 7 passes only when next[2] is 1.
  // A repeated or skipped completion breaks the count.
  std::vector<int> next(kSockets, 0);
  for (const OVERLAPPED_ENTRY& entry : got) {
    // The distance from the start of the array turns the returned record address back into its
    // index.
    const int index = int(static_cast<OVERLAPPED*>(entry.lpOverlapped) - records.data());
    ASSERT_GE(index, 0);
    ASSERT_LT(index, int(records.size()));
    EXPECT_EQ(entry.Internal, 0u);
    EXPECT_EQ(entry.dwNumberOfBytesTransferred, sizeof(std::uint32_t));
    EXPECT_EQ(entry.lpCompletionKey, kUserKey);
    // One per record, and a socket's in the order they were issued.
    EXPECT_EQ(index % kSendsEach, next[index / kSendsEach]++);
  }
  EXPECT_TRUE(NothingMore());
  for (int i = 0; i < kSockets; ++i) {
    std::uint32_t wire[kSendsEach] = {};
    size_t have = 0;
    // A stream may deliver the 12 bytes in pieces, so reading goes on until all three values are
    // in.
    while (have < sizeof wire) {
      ssize_t n = ::read(clients[i], reinterpret_cast<char*>(wire) + have, sizeof wire - have);
      ASSERT_GT(n, 0);
      have += size_t(n);
    }
    for (int k = 0; k < kSendsEach; ++k) EXPECT_EQ(wire[k], std::uint32_t(i * kSendsEach + k));
    closesocket(sockets[i]);
  }
  // Where the kernel offers no ring, sends simply complete at once.
  if (pending == 0) GTEST_SKIP() << "sends are not held on this machine";
}

TEST_F(HeldSendTest, ASendLargerThanTheSocketBuffersCompletesWholeBeforeTheNextOne) {
  int client = -1;
  SOCKET s = AcceptOne(&client);
  std::vector<char> big(8 << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 + 3);
  char small[3] = {'e', 'n', 'd'};
  OVERLAPPED ovBig{}, ovSmall{};
  WSABUF wb1{ULONG(big.size()), big.data()};
  WSABUF wb2{sizeof(small), small};
  DWORD sent = 0;
  TakeABatch();
  ASSERT_EQ(WSASend(s, &wb1, 1, &sent, 0, &ovBig, nullptr), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  // Has to wait its turn although three bytes would fit easily, or they would overtake the rest of
  // the large send.
  ASSERT_EQ(WSASend(s, &wb2, 1, &sent, 0, &ovSmall, nullptr), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  EXPECT_TRUE(NothingMore());  // part went; the rest waits for the reader

  std::vector<char> wire;
  // Started only now, so the check above saw a full connection. It must run beside Collect,
  // because the large send can finish only while someone is reading.
  std::thread reader([&] {
    char chunk[65536];
    while (wire.size() < big.size() + sizeof small) {
      ssize_t n = ::read(client, chunk, sizeof chunk);
      // Ends the thread on an error or early close, so the join cannot hang on a missing byte
      // count.
      if (n <= 0) return;
      wire.insert(wire.end(), chunk, chunk + n);
    }
  });
  std::vector<OVERLAPPED_ENTRY> got = Collect(2);
  reader.join();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].lpOverlapped, &ovBig);
  EXPECT_EQ(got[0].Internal, 0u);
  EXPECT_EQ(got[0].dwNumberOfBytesTransferred, big.size());
  EXPECT_EQ(got[1].lpOverlapped, &ovSmall);
  EXPECT_EQ(got[1].dwNumberOfBytesTransferred, sizeof small);
  // Checked before the comparisons, which rely on wire holding both sends in full. The join above
  // makes it readable here.
  ASSERT_EQ(wire.size(), big.size() + sizeof small);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), wire.begin()));
  EXPECT_EQ(std::string(wire.end() - 3, wire.end()), "end");
  EXPECT_TRUE(NothingMore());
  closesocket(s);
}

TEST_F(HeldSendTest, CloseAbortsHeldSendsOnceAndNoneOfTheirBytesLeave) {
  int client = -1;
  SOCKET s = AcceptOne(&client);
  char first[5] = {'f', 'i', 'r', 's', 't'};
  char second[6] = {'s', 'e', 'c', 'o', 'n', 'd'};
  OVERLAPPED ov1{}, ov2{};
  WSABUF wb1{sizeof first, first};
  WSABUF wb2{sizeof second, second};
  DWORD sent = 0;
  TakeABatch();
  const int r1 = WSASend(s, &wb1, 1, &sent, 0, &ov1, nullptr);
  // Success at once means the send was not held, so there is nothing for the close to abort. Its
  // completion is still collected before ov1 goes out of scope.
  if (r1 == 0) {
    EXPECT_EQ(Collect(1).size(), 1u);
    EXPECT_TRUE(NothingMore());
    closesocket(s);
    GTEST_SKIP() << "sends are not held on this machine";
  }
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  ASSERT_EQ(WSASend(s, &wb2, 1, &sent, 0, &ov2, nullptr), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  // No wait on the port lies between the sends and this close, so both are still held.
  ASSERT_EQ(closesocket(s), 0);
  std::vector<OVERLAPPED_ENTRY> got = Collect(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].lpOverlapped, &ov1);
  EXPECT_EQ(got[0].Internal, ULONG_PTR(WSA_OPERATION_ABORTED));
  EXPECT_EQ(got[1].lpOverlapped, &ov2);
  EXPECT_EQ(got[1].Internal, ULONG_PTR(WSA_OPERATION_ABORTED));
  EXPECT_TRUE(NothingMore());
  pollfd p{client, POLLIN, 0};
  // The client must see something within two seconds, which keeps the read below from blocking.
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  char buf[16];
  EXPECT_EQ(::read(client, buf, sizeof buf), 0);  // the close, and not a byte before it
}
