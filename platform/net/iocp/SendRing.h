// A small io_uring of one thread, used only to hand many non-blocking sends to the
// kernel in one call: each send then wakes its receiver while the sender stays in the
// kernel, instead of the sender being switched out at the return of every send.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <sys/socket.h>
#include <sys/uio.h>

namespace netlayer {

class SendRing {
 public:
  static constexpr unsigned kEntries = 256;

  SendRing();
  ~SendRing();
  SendRing(const SendRing&) = delete;
  SendRing& operator=(const SendRing&) = delete;

  // False where the kernel refuses rings (an old kernel, a seccomp filter).
  bool usable() const { return m_fd >= 0; }

  // Adds one send of the given buffers (msg must live until submitAndWait returns).
  // False when kEntries are already queued.
  bool add(int fd, msghdr* msg, std::uint64_t tag);
  // Submits what was added and waits for all of it: done(tag, result) once per added
  // send, result being the bytes sent or -errno (-EAGAIN for one the kernel did not take).
  template <class Done>
  void submitAndWait(Done&& done) {
    const unsigned count = m_queued;
    m_queued = 0;
    if (count == 0) return;
    const unsigned submitted = enter(count);
    for (unsigned i = submitted; i < count; ++i) done(m_tags[i], -EAGAIN);
    for (unsigned seen = 0; seen < submitted;) {
      std::uint64_t tag;
      int result;
      if (!reap(&tag, &result)) {
        waitOne();
        continue;
      }
      done(tag, result);
      ++seen;
    }
  }

 private:
  unsigned enter(unsigned submit);  // how many the kernel took
  void waitOne();
  bool reap(std::uint64_t* tag, int* result);

  int m_fd = -1;
  void* m_ringMap = nullptr;
  std::size_t m_ringSize = 0;
  void* m_sqeMap = nullptr;
  std::size_t m_sqeSize = 0;
  unsigned* m_sqHead = nullptr;
  unsigned* m_sqTail = nullptr;
  unsigned m_sqMask = 0;
  unsigned* m_sqArray = nullptr;
  unsigned* m_cqHead = nullptr;
  unsigned* m_cqTail = nullptr;
  unsigned m_cqMask = 0;
  void* m_cqes = nullptr;
  void* m_sqes = nullptr;
  unsigned m_queued = 0;  // added since the last submission
  std::uint64_t m_tags[kEntries] = {};  // theirs, in order
};

}  // namespace netlayer
