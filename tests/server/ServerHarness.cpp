#include "tests/server/ServerHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ServerTest {

namespace {

std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

float F32(const std::uint8_t* p) {
  std::uint32_t bits = U32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

std::string ExePath() {
  const char* dir = std::getenv("TAMRIN_EXE_DIR");
  std::string base = dir ? dir : SERVER_EXE_DIR;
  return base + "/ZemtalGameServer";
}

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

}  // namespace

bool EnterFreshNetworkNamespace() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
  ::close(s);
  return ok;
}

std::vector<std::uint8_t> Scramble(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out(bytes);
  std::uint16_t s = 0xC1A7;
  for (std::uint8_t& b : out) {
    std::uint8_t c = std::uint8_t(b ^ (s >> 8));
    b = c;
    s = std::uint16_t((std::uint16_t(s + c)) * 0x6B1D + 0x3C59);
  }
  return out;
}

static std::vector<std::uint8_t> Unscramble(const std::uint8_t* p, std::size_t n) {
  std::vector<std::uint8_t> out(p, p + n);
  std::uint16_t s = 0xC1A7;
  for (std::uint8_t& b : out) {
    std::uint8_t c = b;
    b = std::uint8_t(c ^ (s >> 8));
    s = std::uint16_t((std::uint16_t(s + c)) * 0x6B1D + 0x3C59);
  }
  return out;
}

std::vector<std::uint8_t> Frame(std::uint32_t sequence, std::uint32_t protocol,
                                const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> body;
  Put32(body, sequence);
  Put32(body, protocol);
  body.insert(body.end(), payload.begin(), payload.end());
  std::vector<std::uint8_t> out;
  Put32(out, std::uint32_t(payload.size() + 12));
  std::vector<std::uint8_t> hidden = Scramble(body);
  out.insert(out.end(), hidden.begin(), hidden.end());
  return out;
}

std::vector<std::uint8_t> Floats(std::initializer_list<float> values) {
  std::vector<std::uint8_t> out;
  for (float f : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(out, bits);
  }
  return out;
}

std::string NameField(const std::uint8_t* p) {
  const void* end = std::memchr(p, 0, 32);
  if (!end) return "<unterminated>";
  std::size_t n = std::size_t(static_cast<const std::uint8_t*>(end) - p);
  for (std::size_t i = n; i < 32; ++i)
    if (p[i] != 0) return "<dirty tail>";
  return std::string(reinterpret_cast<const char*>(p), n);
}

Record ParseRecord(const std::uint8_t* p) {
  Record r;
  r.name = NameField(p);
  for (int i = 32; i < 66; ++i)
    if (p[i] != 0) r.zeroReserved = false;
  r.address = NameField(p + 66);
  r.port = std::uint16_t(p[98] | (p[99] << 8));
  for (int i = 0; i < 3; ++i) r.spawn[i] = F32(p + 100 + 4 * i);
  return r;
}

Welcome ParseWelcome(const std::vector<std::uint8_t>& payload) {
  Welcome w;
  if (payload.size() != 528) {
    w.ownName = "<size " + std::to_string(payload.size()) + ">";
    return w;
  }
  const std::uint8_t* p = payload.data();
  w.hostName = NameField(p);
  w.ownName = NameField(p + 32);
  for (int i = 0; i < 3; ++i) w.spawn[i] = F32(p + 64 + 4 * i);
  w.count = U32(p + 76);
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::uint8_t* r = p + 80 + 112 * i;
    if (i < w.count) w.users[i] = ParseRecord(r);
    else
      for (int k = 0; k < 112; ++k)
        if (r[k] != 0) w.tailZero = false;
  }
  return w;
}

Client::~Client() { close(); }

bool Client::connect(int receiveBuffer) {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  if (receiveBuffer > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

void Client::sendBytes(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

void Client::sendPosition(float x, float y, float z) {
  sendBytes(Frame(++m_sequence, kClientPosition, Floats({x, y, z})));
}

bool Client::waitReadable(Clock::time_point deadline) {
  for (;;) {
    pollfd p{m_fd, POLLIN, 0};
    int wait = RemainingMs(deadline);
    if (wait == 0) {
      m_lastEnd = "nothing came in time";
      return false;
    }
    int ready = ::poll(&p, 1, wait);
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      m_lastEnd = std::string("poll failed: ") + std::strerror(errno);
      return false;
    }
  }
}

bool Client::receiveInto(std::vector<std::uint8_t>& out, std::size_t most) {
  std::uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::recv(m_fd, chunk, std::min(sizeof chunk, most), 0);
    if (n > 0) {
      out.insert(out.end(), chunk, chunk + n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    m_lastEnd = n == 0 ? "the server closed the connection"
                       : std::string("the connection failed: ") + std::strerror(errno);
    m_closed = true;
    return false;
  }
}

std::optional<Received> Client::next(int timeoutMs, bool keepAlives) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (m_buffer.size() - m_offset >= 4) {
      const std::uint8_t* at = m_buffer.data() + m_offset;
      std::uint32_t length = U32(at);
      if (length < 12 || length > 4096) {
        m_lastEnd = "the server broke the framing (length " + std::to_string(length) + ")";
        return std::nullopt;
      }
      if (m_buffer.size() - m_offset < length) break;
      std::vector<std::uint8_t> body = Unscramble(at + 4, length - 4);
      m_offset += length;
      Received r;
      r.sequence = U32(body.data());
      r.protocol = U32(body.data() + 4);
      r.payload.assign(body.begin() + 8, body.end());
      if (r.protocol == kKeepAlive && !keepAlives) continue;
      return r;
    }
    if (m_closed || !waitReadable(deadline)) return std::nullopt;
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_offset));
    m_offset = 0;
    receiveInto(m_buffer, SIZE_MAX);
  }
}

std::optional<Received> Client::nextOf(std::uint32_t protocol, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::optional<Received> r = next(RemainingMs(deadline));
    if (!r || r->protocol == protocol) return r;
  }
}

std::vector<std::uint8_t> Client::raw(std::size_t count, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::uint8_t> out(m_buffer.begin() + std::ptrdiff_t(m_offset), m_buffer.end());
  m_buffer.clear();
  m_offset = 0;
  while (out.size() < count && !m_closed && waitReadable(deadline)) receiveInto(out, count - out.size());
  if (out.size() > count) {
    m_buffer.assign(out.begin() + std::ptrdiff_t(count), out.end());
    out.resize(count);
  }
  return out;
}

bool Client::closedWithin(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::uint8_t> ignored;
  while (!m_closed) {
    if (!waitReadable(deadline)) return false;
    ignored.clear();
    receiveInto(ignored, SIZE_MAX);
  }
  return true;
}

void Client::resetAbortively() {
  if (m_fd < 0) return;
  linger abortive{1, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  close();
}

void Client::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

std::uint16_t Client::localPort() const {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

ServerProcess::~ServerProcess() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  if (m_input >= 0) ::close(m_input);
  if (m_reader.joinable()) m_reader.join();
  if (m_errorReader.joinable()) m_errorReader.join();
  if (m_output >= 0) ::close(m_output);
  if (m_errorOutput >= 0) ::close(m_errorOutput);
}

bool ServerProcess::start(int keepAliveMs, const std::vector<std::pair<std::string, std::string>>& environment) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return false;
  std::string exe = ExePath();
  std::string interval = std::to_string(keepAliveMs);
  m_pid = ::fork();
  if (m_pid < 0) return false;
  if (m_pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (keepAliveMs > 0) ::setenv("ZEMTAL_KEEPALIVE_MS", interval.c_str(), 1);
    else ::unsetenv("ZEMTAL_KEEPALIVE_MS");
    // The server as an operator starts it: no debugger output asked for.
    ::unsetenv("TAMRIN_DEBUG_OUTPUT");
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    ::execv(exe.c_str(), argv);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  m_input = in[1];
  m_output = out[0];
  m_errorOutput = err[0];
  auto reader = [this](int fd, std::string* text) {
    char chunk[4096];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(m_mutex);
      text->append(chunk, std::size_t(n));
    }
  };
  m_reader = std::thread(reader, m_output, &m_text);
  m_errorReader = std::thread(reader, m_errorOutput, &m_errors);
  return true;
}

bool ServerProcess::waitForOutput(const std::string& text, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_text.find(text) != std::string::npos) return true;
    }
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ServerProcess::pressKey() {
  char c = '\n';
  ssize_t ignored = ::write(m_input, &c, 1);
  (void)ignored;
}

void ServerProcess::closeInput() {
  if (m_input >= 0) ::close(m_input);
  m_input = -1;
}

void ServerProcess::signal(int sig) {
  ::kill(m_pid, sig);
  // A stop lands when the server's threads next run; a caller means "stopped from now".
  if (sig == SIGSTOP) {
    int status = 0;
    while (::waitpid(m_pid, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
  }
}

int ServerProcess::waitExit(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      m_pid = -1;
      if (m_reader.joinable()) m_reader.join();
      if (m_errorReader.joinable()) m_errorReader.join();
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string ServerProcess::output() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_text;
}

std::string ServerProcess::errors() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_errors;
}

std::string MaskTimes(const std::string& text) {
  // "[y-m-d h:m:s] " with unpadded numbers; anything else is left as it is.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '[') {
      std::size_t j = i + 1;
      bool ok = true;
      const char separators[] = {'-', '-', ' ', ':', ':', ']'};
      for (char separator : separators) {
        std::size_t digits = 0;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++digits;
        if (digits == 0 || digits > 4 || j >= text.size() || text[j] != separator) {
          ok = false;
          break;
        }
        ++j;
      }
      if (ok && j < text.size() && text[j] == ' ') {
        out += "[T] ";
        i = j + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace ServerTest
