/*
 * Hands batches of socket sends to the kernel through an io_uring driven by raw system calls. The
 * constructor maps the shared rings, add fills submission entries, enter submits them and waits,
 * and reap takes results one at a time, with waitOne sleeping while none is there. The queue
 * count, the tags and the submission tail have no lock, so one thread must make all the calls.
 * When setup fails, m_fd stays -1 and add refuses every send.
 */
#include "platform/net/iocp/SendRing.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace netlayer {

namespace {

// Ring indices are shared with the kernel: acquire makes the entries behind an index visible, and
// release publishes ours before the index moves.
unsigned loadAcquire(unsigned* p) { return std::atomic_ref<unsigned>(*p).load(std::memory_order_acquire); }
void storeRelease(unsigned* p, unsigned v) { std::atomic_ref<unsigned>(*p).store(v, std::memory_order_release); }

}  // namespace

SendRing::SendRing() {
  io_uring_params params{};
  // Completions are only ever wanted inside our own enter: no interrupting task work.
  params.flags = IORING_SETUP_COOP_TASKRUN;
  int fd = int(::syscall(__NR_io_uring_setup, kEntries, &params));
  // A kernel that does not know the flag fails the setup, so the second try asks for a plain ring.
  if (fd < 0) {
    params = io_uring_params{};
    fd = int(::syscall(__NR_io_uring_setup, kEntries, &params));
  }
  if (fd < 0) return;
  if (!(params.features & IORING_FEAT_SINGLE_MMAP)) {
    ::close(fd);
    return;
  }
  const std::size_t sqSize = params.sq_off.array + params.sq_entries * sizeof(unsigned);
  const std::size_t cqSize = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
  // One mapping holds both rings, so it must reach the end of whichever extends further.
  m_ringSize = sqSize > cqSize ? sqSize : cqSize;
  m_ringMap = ::mmap(nullptr, m_ringSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQ_RING);
  m_sqeSize = params.sq_entries * sizeof(io_uring_sqe);
  m_sqeMap = m_ringMap == MAP_FAILED ? MAP_FAILED
                                     : ::mmap(nullptr, m_sqeSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                                              fd, IORING_OFF_SQES);
  if (m_ringMap == MAP_FAILED || m_sqeMap == MAP_FAILED) {
    if (m_ringMap != MAP_FAILED) ::munmap(m_ringMap, m_ringSize);
    m_ringMap = m_sqeMap = nullptr;
    ::close(fd);
    return;
  }
  char* ring = static_cast<char*>(m_ringMap);
  m_sqHead = reinterpret_cast<unsigned*>(ring + params.sq_off.head);
  m_sqTail = reinterpret_cast<unsigned*>(ring + params.sq_off.tail);
  m_sqMask = *reinterpret_cast<unsigned*>(ring + params.sq_off.ring_mask);
  m_sqArray = reinterpret_cast<unsigned*>(ring + params.sq_off.array);
  m_cqHead = reinterpret_cast<unsigned*>(ring + params.cq_off.head);
  m_cqTail = reinterpret_cast<unsigned*>(ring + params.cq_off.tail);
  m_cqMask = *reinterpret_cast<unsigned*>(ring + params.cq_off.ring_mask);
  m_cqes = ring + params.cq_off.cqes;
  m_sqes = m_sqeMap;
  // Set last, so every early return leaves the object unusable and the destructor has nothing to
  // undo.
  m_fd = fd;
}

SendRing::~SendRing() {
  if (m_fd < 0) return;
  ::munmap(m_sqeMap, m_sqeSize);
  ::munmap(m_ringMap, m_ringSize);
  ::close(m_fd);
}

bool SendRing::add(int fd, msghdr* msg, std::uint64_t tag) {
  if (m_fd < 0 || m_queued >= kEntries) return false;
  const unsigned tail = *m_sqTail;
  // The tail counts on without wrapping at the ring size: with 256 entries the mask is 255, and
  // tail 258 lands in slot 2.
  const unsigned index = tail & m_sqMask;
  io_uring_sqe* sqe = static_cast<io_uring_sqe*>(m_sqes) + index;
  // Slots are reused, so fields of an earlier send must not survive.
  std::memset(sqe, 0, sizeof *sqe);
  sqe->fd = fd;
  sqe->user_data = tag;
  sqe->msg_flags = MSG_DONTWAIT | MSG_NOSIGNAL;
  if (msg->msg_iovlen == 1) {
    sqe->opcode = IORING_OP_SEND;
    sqe->addr = reinterpret_cast<std::uint64_t>(msg->msg_iov[0].iov_base);
    sqe->len = unsigned(msg->msg_iov[0].iov_len);
  } else {
    sqe->opcode = IORING_OP_SENDMSG;
    sqe->addr = reinterpret_cast<std::uint64_t>(msg);
    sqe->len = 1;
  }
  m_sqArray[index] = index;
  m_tags[m_queued] = tag;
  storeRelease(m_sqTail, tail + 1);
  ++m_queued;
  return true;
}

unsigned SendRing::enter(unsigned submit) {
  for (;;) {
    const long n =
        ::syscall(__NR_io_uring_enter, m_fd, submit, submit, IORING_ENTER_GETEVENTS, nullptr, 0);
    if (n < 0 && errno == EINTR) continue;
    // An error counts as nothing taken; submitAndWait then reports -EAGAIN for the whole batch.
    const unsigned taken = n < 0 ? 0 : unsigned(n);
    // The kernel takes from the front: what it left is the tail end, given back here so
    // that the next submission does not carry it again.
    if (taken < submit) storeRelease(m_sqTail, *m_sqTail - (submit - taken));
    return taken;
  }
}

void SendRing::waitOne() {
  while (::syscall(__NR_io_uring_enter, m_fd, 0, 1, IORING_ENTER_GETEVENTS, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool SendRing::reap(std::uint64_t* tag, int* result) {
  const unsigned head = *m_cqHead;
  if (head == loadAcquire(m_cqTail)) return false;
  const io_uring_cqe* cqe = static_cast<io_uring_cqe*>(m_cqes) + (head & m_cqMask);
  *tag = cqe->user_data;
  *result = cqe->res;
  // The kernel may overwrite the slot once the head moves, so both values are copied out first.
  storeRelease(m_cqHead, head + 1);
  return true;
}

}  // namespace netlayer
