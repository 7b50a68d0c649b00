/*
 * Catches fatal signals and std::terminate, describes the failure to one registered callback, then
 * lets the process die by the default action. InstallCrashHandler sets up both routes, and they
 * share g_crashing, so the callback runs for the first failure only. The record given to the
 * callback can be passed on to WriteCrashDump, which writes a text report through a fixed buffer
 * and direct system calls.
 */
#include "platform/os/Crash.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/os/Debug.h"

namespace Platform {

namespace {

std::atomic<CrashCallback> g_callback{nullptr};
// Never cleared: a fault inside the callback skips it and goes straight to the default action.
std::atomic<bool> g_crashing{false};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// A tiny formatter on a fixed buffer: no allocation, no locale, safe in a handler.
class DumpWriter {
 public:
  explicit DumpWriter(int fd) : m_fd(fd) {}
  ~DumpWriter() { Flush(); }

  DumpWriter& Text(const char* s) {
    while (*s) Put(*s++);
    return *this;
  }
  DumpWriter& Dec(long long v) {
    char digits[24];
    int n = 0;
    // Negating as unsigned also works for the smallest value, whose positive counterpart does not
    // fit a long long.
    unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
    // The body runs at least once, so 0 prints as one digit; digits come out lowest first and are
    // written back in reverse.
    do {
      digits[n++] = char('0' + u % 10);
      u /= 10;
    } while (u);
    if (v < 0) Put('-');
    while (n) Put(digits[--n]);
    return *this;
  }
  DumpWriter& Hex(uint64_t v) {
    Text("0x");
    // Leading zeros are kept, so there are always 16 digits: 0x1f becomes 0x000000000000001f.
    for (int shift = 60; shift >= 0; shift -= 4) Put("0123456789abcdef"[(v >> shift) & 0xf]);
    return *this;
  }
  void Flush() {
    size_t off = 0;
    while (off < m_used) {
      ssize_t n = write(m_fd, m_buf + off, m_used - off);
      if (n <= 0) break;
      off += size_t(n);
    }
    // Reset even after a failed write: the remaining text is dropped, but Put always finds room.
    m_used = 0;
  }

 private:
  void Put(char c) {
    if (m_used == sizeof(m_buf)) Flush();
    m_buf[m_used++] = c;
  }
  int m_fd;
  char m_buf[512];
  size_t m_used = 0;
};

void CopyFile(int to, const char* from, DumpWriter& w) {
  // The copy bypasses the writer's buffer, so text still held there must go out first to keep the
  // report in order.
  w.Flush();
  int fd = open(from, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof(buf))) > 0) {
    ssize_t off = 0;
    while (off < n) {
      ssize_t m = write(to, buf + off, size_t(n - off));
      if (m <= 0) break;
      off += m;
    }
  }
  close(fd);
}

void WriteThreadIds(DumpWriter& w) {
  int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buf[4096];
  long n;
  // The raw call fills a stack buffer with several records at once and needs no heap, unlike
  // opendir.
  while ((n = syscall(SYS_getdents64, fd, buf, sizeof(buf))) > 0) {
    for (long off = 0; off < n;) {
      // linux_dirent64: ino (8), off (8), reclen (2), type (1), name
      unsigned short reclen;
      memcpy(&reclen, buf + off + 16, sizeof(reclen));
      // The name starts after the fixed fields: 8 + 8 + 2 + 1 = 19.
      const char* name = buf + off + 19;
      // Skips "." and ".."; the other entries are named by thread id.
      if (name[0] != '.') w.Text("  ").Text(name).Text("\n");
      off += reclen;
    }
  }
  close(fd);
}

void WriteRegisters(DumpWriter& w, const void* context) {
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  static const struct {
    const char* name;
    int index;
  } regs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX},
              {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
              {"rdi", REG_RDI}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10},
              {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
              {"r15", REG_R15}, {"eflags", REG_EFL}};
  for (const auto& r : regs)
    w.Text("  ").Text(r.name).Text(" = ").Hex(uint64_t(uc->uc_mcontext.gregs[r.index])).Text("\n");
#else
  (void)context;
  w.Text("  (not recorded on this architecture)\n");
#endif
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  if (!g_crashing.exchange(true)) {
    if (CrashCallback cb = g_callback.load()) {
      EXCEPTION_POINTERS ep;
      ep.signal = sig;
      ep.info = info;
      ep.context = context;
      cb(&ep);
    }
  }
  // The signal is blocked while its handler runs, so the raised one stays pending until the return
  // and then kills the process with the original signal as its exit status.
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnTerminate() {
  const char* note = "terminate called";
  // Declared outside the block below because note points into it until the callback has returned.
  std::string what;
  if (std::exception_ptr e = std::current_exception()) {
    try {
      // Rethrowing is how the handlers below get at the type and message of the current exception.
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = std::string("uncaught exception: ") + ex.what();
    } catch (...) {
      what = "uncaught exception of unknown type";
    }
    note = what.c_str();
  }
  if (!g_crashing.exchange(true)) {
    if (CrashCallback cb = g_callback.load()) {
      EXCEPTION_POINTERS ep;
      ep.signal = SIGABRT;
      ep.note = note;
      cb(&ep);
    }
  }
  // With the default action back, abort ends the process without passing through OnFatalSignal.
  signal(SIGABRT, SIG_DFL);
  abort();
}

}  // namespace

void InstallCrashHandler(CrashCallback callback) {
  // Stored before the handlers are installed, so a signal arriving at once already finds it.
  g_callback.store(callback);
  // backtrace() loads its unwinder lazily; do it now, not inside a handler.
  void* frames[4];
  backtrace(frames, 4);
  SetThreadStackGuarantee(0x4000);

  struct sigaction sa{};
  sa.sa_sigaction = OnFatalSignal;
  // SA_ONSTACK uses the thread's alternate stack where one is set, which lets a stack overflow
  // still be handled.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
  std::set_terminate(OnTerminate);
}

// Returns false, with errno in *error, only when the file cannot be opened. A null ep leaves out
// the signal and register parts.
bool WriteCrashDump(const char* path, const EXCEPTION_POINTERS* ep, int* error) {
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = errno;
    return false;
  }
  {
    // The inner scope makes the writer's destructor flush before the descriptor is closed.
    DumpWriter w(fd);
    w.Text("Crash dump\n");
    w.Text("process: ").Dec(getpid()).Text("\n");
    w.Text("thread: ").Dec(long(syscall(SYS_gettid))).Text("\n");
    if (ep) {
      w.Text("signal: ").Dec(ep->signal);
      if (const char* name = sigabbrev_np(ep->signal)) w.Text(" (SIG").Text(name).Text(")");
      w.Text("\n");
      if (ep->info) {
        w.Text("code: ").Dec(ep->info->si_code).Text("\n");
        w.Text("fault address: ").Hex(uint64_t(reinterpret_cast<uintptr_t>(ep->info->si_addr))).Text("\n");
      }
      if (ep->note) w.Text("note: ").Text(ep->note).Text("\n");
      if (ep->context) {
        w.Text("registers:\n");
        WriteRegisters(w, ep->context);
      }
    }
    w.Text("backtrace:\n");
    // backtrace_symbols_fd writes straight to the descriptor, so the heading has to be there
    // already.
    w.Flush();
    void* frames[128];
    int count = backtrace(frames, 128);
    backtrace_symbols_fd(frames, count, fd);
    w.Text("threads:\n");
    WriteThreadIds(w);
    w.Text("memory map:\n");
    CopyFile(fd, "/proc/self/maps", w);
  }
  close(fd);
  return true;
}

}  // namespace Platform
