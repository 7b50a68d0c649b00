// Relay latency, throughput and CPU of ZemtalGameServer with ten players, beside a
// minimal single-threaded epoll relay of the same framing (the floor), which sends
// what one wake-up relayed in one send per player, as the server does per batch.
//
// Each player sends ClientPosition at a fixed rate; x carries the send index and y
// the player, so every RelayedPosition a player receives gives one latency sample.
// A "relay" is one RelayedPosition delivered to one player. Last, a sweep of rising
// rates finds the highest each relay keeps up with: 99% delivered within 100 ms of the
// last send.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <net/if.h>
#include <csignal>
#include <signal.h>
#include <dirent.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/Messages.h"
#include "network/PacketFrame.h"

namespace {

constexpr int kPlayers = 10;
constexpr std::uint16_t kServerPort = 11550;
constexpr std::uint16_t kFloorPort = 11551;
using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double ProcessCpuSeconds(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char buf[1024] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  unsigned long utime = 0, stime = 0;
  // Fields after the command: state, then 10 numbers, then utime and stime.
  std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Times the threads of a process went to sleep and were woken: the voluntary context
// switches of every thread, or of one thread when tid is given.
long Wakeups(pid_t pid, pid_t tid = 0) {
  char path[96];
  auto ofTask = [&](long task) -> long {
    std::snprintf(path, sizeof path, "/proc/%d/task/%ld/status", int(pid), task);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char line[256];
    long value = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &value) == 1) break;
    std::fclose(f);
    return value;
  };
  if (tid) return ofTask(tid);
  std::snprintf(path, sizeof path, "/proc/%d/task", int(pid));
  DIR* tasks = ::opendir(path);
  if (!tasks) return 0;
  std::vector<long> ids;
  while (dirent* entry = ::readdir(tasks))
    if (long id = std::atol(entry->d_name)) ids.push_back(id);
  ::closedir(tasks);
  long total = 0;
  for (long id : ids) total += ofTask(id);
  return total;
}

double ThreadCpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int ConnectTo(std::uint16_t port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

void SendAll(int fd, const std::uint8_t* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::send(fd, bytes + done, length - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

// ------------------------------------------------------------------ the floor

class FloorRelay {
 public:
  bool start() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kFloorPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0)
      return false;
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    m_thread = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    m_running = false;
    std::uint64_t one = 1;
    ssize_t ignored = ::write(m_wake[1], &one, sizeof one);
    (void)ignored;
    if (m_thread.joinable()) m_thread.join();
    for (auto& c : m_conns) ::close(c->fd);
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
  }
  double cpuSeconds() const { return m_cpu.load(); }
  pid_t threadId() const { return m_tid.load(); }

 private:
  struct Conn {
    int fd;
    std::string name;
    Zemtal::FrameReassembly reassembly;
    std::uint32_t sequence = 0;
    std::vector<std::uint8_t> pending;
  };

  void flush(Conn& c) {
    while (!c.pending.empty()) {
      ssize_t n = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      c.pending.erase(c.pending.begin(), c.pending.begin() + n);
    }
  }

  void run() {
    m_tid = pid_t(::syscall(SYS_gettid));
    clockid_t clock;
    pthread_getcpuclockid(pthread_self(), &clock);
    int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = ~0ull;
    epoll_ctl(ep, EPOLL_CTL_ADD, m_listen, &ev);
    ev.data.u64 = ~1ull;
    epoll_ctl(ep, EPOLL_CTL_ADD, m_wake[0], &ev);
    std::uint8_t payload[Zemtal::kPacketBufferSize];
    std::uint8_t frame[Zemtal::kPacketBufferSize];
    epoll_event events[32];
    while (m_running) {
      int n = epoll_wait(ep, events, 32, -1);
      for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == ~1ull) continue;
        if (events[i].data.u64 == ~0ull) {
          for (;;) {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) break;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Conn>();
            c->fd = fd;
            c->name = "user" + std::to_string(m_conns.size());
            epoll_event cev{};
            cev.events = EPOLLIN | EPOLLOUT | EPOLLET;
            cev.data.u64 = m_conns.size();
            epoll_ctl(ep, EPOLL_CTL_ADD, fd, &cev);
            m_conns.push_back(std::move(c));
          }
          continue;
        }
        Conn& c = *m_conns[events[i].data.u64];
        if (events[i].events & EPOLLOUT) flush(c);
        if (!(events[i].events & EPOLLIN)) continue;
        for (;;) {
          ssize_t got = ::recv(c.fd, c.reassembly.tail(), c.reassembly.freeSpace(), 0);
          if (got <= 0) break;
          c.reassembly.commit(std::uint32_t(got));
          std::uint32_t protocol = 0, length = 0;
          while (c.reassembly.extractStream(protocol, payload, length) == Zemtal::FrameReassembly::Result::Frame) {
            Zemtal::ClientPositionPayload position;
            if (protocol != std::uint32_t(Zemtal::TcpProtocol::ClientPosition) ||
                !Zemtal::ReadClientPosition(payload, length, position))
              continue;
            Zemtal::RelayedPositionPayload relayed{};
            Zemtal::SetName(relayed.name, c.name.c_str());
            std::memcpy(relayed.position, position.position, sizeof relayed.position);
            std::uint8_t body[Zemtal::MessageSize::RelayedPosition];
            std::uint32_t bodyLength = Zemtal::WriteRelayedPosition(relayed, body);
            for (auto& other : m_conns) {
              if (other.get() == &c) continue;
              std::uint32_t frameLength = Zemtal::PacketFrame::build(
                  frame, ++other->sequence, std::uint32_t(Zemtal::TcpProtocol::RelayedPosition), body, bodyLength);
              other->pending.insert(other->pending.end(), frame, frame + frameLength);
            }
          }
        }
      }
      // As the server does: what one wake-up relayed leaves in one send per player.
      for (auto& other : m_conns) flush(*other);
    }
    m_cpu = ThreadCpuSeconds(clock);
    ::close(ep);
  }

  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_running{true};
  std::atomic<double> m_cpu{0};
  std::atomic<pid_t> m_tid{0};
  std::thread m_thread;
  std::vector<std::unique_ptr<Conn>> m_conns;
};

// ------------------------------------------------------------------ the players

struct LoadResult {
  double p50us = 0, p99us = 0, relaysPerSecond = 0;
  std::size_t delivered = 0, expected = 0;
  std::size_t positions = 0;  // ClientPosition messages sent
  std::size_t onTime = 0;  // delivered by kGrace after the last position was sent
};

// A relay that keeps up has delivered (nearly) everything this soon after the last send.
constexpr auto kGrace = std::chrono::milliseconds(100);

LoadResult RunLoad(std::uint16_t port, int ratePerPlayer, double seconds, bool waitWelcome) {
  std::vector<int> fds;
  for (int i = 0; i < kPlayers; ++i) {
    int fd = ConnectTo(port);
    if (fd < 0) return {};
    if (waitWelcome) {
      // Names follow the order of arrival only when each is welcomed before the next.
      std::uint8_t buf[600];
      std::size_t have = 0;
      while (have < 540) {
        ssize_t n = ::recv(fd, buf + have, sizeof buf - have, 0);
        if (n <= 0) return {};
        have += std::size_t(n);
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fds.push_back(fd);
  }
  const int perPlayer = std::max(1, int(ratePerPlayer * seconds));
  std::vector<std::vector<std::int64_t>> sentAt(kPlayers, std::vector<std::int64_t>(std::size_t(perPlayer), 0));
  std::vector<std::int64_t> latencies;
  latencies.reserve(std::size_t(perPlayer) * kPlayers * (kPlayers - 1));
  std::atomic<bool> sending{true};
  std::atomic<std::int64_t> onTimeUntilNs{std::numeric_limits<std::int64_t>::max()};
  std::size_t onTime = 0;

  std::thread receiver([&] {
    int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<std::unique_ptr<Zemtal::FrameReassembly>> streams;
    for (int i = 0; i < kPlayers; ++i) {
      streams.push_back(std::make_unique<Zemtal::FrameReassembly>());
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u32 = std::uint32_t(i);
      epoll_ctl(ep, EPOLL_CTL_ADD, fds[std::size_t(i)], &ev);
    }
    std::uint8_t payload[Zemtal::kPacketBufferSize];
    const std::size_t want = std::size_t(perPlayer) * kPlayers * (kPlayers - 1);
    auto quietSince = Clock::now();
    const auto giveUp = Clock::now() + std::chrono::duration<double>(seconds + 10.0);
    while (latencies.size() < want && Clock::now() < giveUp) {
      epoll_event events[16];
      int n = epoll_wait(ep, events, 16, 50);
      if (n <= 0) {
        if (!sending && Clock::now() - quietSince > std::chrono::milliseconds(500)) break;
        continue;
      }
      quietSince = Clock::now();
      for (int e = 0; e < n; ++e) {
        Zemtal::FrameReassembly& r = *streams[events[e].data.u32];
        int fd = fds[events[e].data.u32];
        ssize_t got = ::recv(fd, r.tail(), r.freeSpace(), 0);
        if (got <= 0) {
          // Dropped by the relay: its share simply goes missing from the count.
          epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
          continue;
        }
        std::int64_t now = NowNs();
        r.commit(std::uint32_t(got));
        std::uint32_t protocol = 0, length = 0;
        while (r.extractStream(protocol, payload, length) == Zemtal::FrameReassembly::Result::Frame) {
          Zemtal::RelayedPositionPayload relayed;
          if (protocol != std::uint32_t(Zemtal::TcpProtocol::RelayedPosition) ||
              !Zemtal::ReadRelayedPosition(payload, length, relayed))
            continue;
          int index = int(relayed.position[0]);
          int from = int(relayed.position[1]);
          if (from < 0 || from >= kPlayers || index < 0 || index >= perPlayer) continue;
          latencies.push_back(now - sentAt[std::size_t(from)][std::size_t(index)]);
          if (now <= onTimeUntilNs.load(std::memory_order_relaxed)) ++onTime;
        }
      }
    }
    ::close(ep);
  });

  std::uint8_t frame[Zemtal::kPacketBufferSize];
  std::vector<std::uint32_t> sequence(kPlayers, 0);
  const auto interval = std::chrono::nanoseconds(std::int64_t(1e9 / ratePerPlayer));
  auto start = Clock::now();
  for (int index = 0; index < perPlayer; ++index) {
    std::this_thread::sleep_until(start + interval * index);
    for (int p = 0; p < kPlayers; ++p) {
      Zemtal::ClientPositionPayload position{{float(index), float(p), 0.0f}};
      std::uint8_t body[Zemtal::MessageSize::ClientPosition];
      std::uint32_t bodyLength = Zemtal::WriteClientPosition(position, body);
      std::uint32_t length = Zemtal::PacketFrame::build(frame, ++sequence[std::size_t(p)],
                                                        std::uint32_t(Zemtal::TcpProtocol::ClientPosition),
                                                        body, bodyLength);
      sentAt[std::size_t(p)][std::size_t(index)] = NowNs();
      SendAll(fds[std::size_t(p)], frame, length);
    }
  }
  onTimeUntilNs = NowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(kGrace).count();
  sending = false;
  receiver.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (int fd : fds) ::close(fd);

  LoadResult result;
  result.expected = std::size_t(perPlayer) * kPlayers * (kPlayers - 1);
  result.delivered = latencies.size();
  result.onTime = onTime;
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    result.p50us = double(latencies[latencies.size() / 2]) / 1000.0;
    result.p99us = double(latencies[latencies.size() * 99 / 100]) / 1000.0;
  }
  result.relaysPerSecond = double(latencies.size()) / elapsed;
  result.positions = std::size_t(perPlayer) * kPlayers;
  return result;
}

// ------------------------------------------------------------------ the server

std::string ServerExe() {
  const char* dir = std::getenv("TAMRIN_EXE_DIR");
  return std::string(dir ? dir : BENCH_EXE_DIR) + "/ZemtalGameServer";
}

struct ServerChild {
  pid_t pid = -1;
  int input = -1;
  bool start() {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    std::string exe = ServerExe();
    pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::chdir("/tmp");
      char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
      ::execv(exe.c_str(), argv);
      ::_exit(127);
    }
    ::close(in[0]);
    input = in[1];
    return pid > 0;
  }
  void stop() {
    const char keys[2] = {'\n', '\n'};
    ssize_t ignored = ::write(input, keys, 2);
    (void)ignored;
    ::close(input);
    ::waitpid(pid, nullptr, 0);
  }
};

bool g_ownNamespace = false;

struct Measured {
  LoadResult load;
  double cpuSeconds = 0;
  long wakeups = 0;
  bool ok = false;
  const char* error = nullptr;
};

Measured MeasureServer(int rate, double seconds) {
  Measured m;
  ServerChild server;
  if (!server.start()) {
    m.error = "cannot start the server";
    return m;
  }
  // Wait until it listens, then measure only the load.
  int probe = ConnectTo(kServerPort);
  if (probe < 0) {
    server.stop();
    m.error = "server not listening (port 11550 taken?)";
    return m;
  }
  ::close(probe);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  double cpuBefore = ProcessCpuSeconds(server.pid);
  const long wakeupsBefore = Wakeups(server.pid);
  m.load = RunLoad(kServerPort, rate, seconds, true);
  m.cpuSeconds = ProcessCpuSeconds(server.pid) - cpuBefore;
  m.wakeups = Wakeups(server.pid) - wakeupsBefore;
  server.stop();
  m.ok = true;
  return m;
}

Measured MeasureFloor(int rate, double seconds) {
  Measured m;
  FloorRelay floor;
  if (!floor.start()) {
    m.error = "cannot start the floor relay";
    return m;
  }
  while (!floor.threadId()) std::this_thread::yield();
  const long wakeupsBefore = Wakeups(::getpid(), floor.threadId());
  m.load = RunLoad(kFloorPort, rate, seconds, false);
  m.wakeups = Wakeups(::getpid(), floor.threadId()) - wakeupsBefore;
  floor.stop();
  m.cpuSeconds = floor.cpuSeconds();
  m.ok = true;
  return m;
}

double WakeupsPerPosition(const Measured& m) {
  return m.load.positions ? double(m.wakeups) / double(m.load.positions) : 0;
}

double CpuMsPer1000(const Measured& m) {
  return m.load.delivered ? m.cpuSeconds * 1e6 / double(m.load.delivered) : 0;
}

// Per rate, server and floor, for the summary lines.
std::map<int, std::pair<Measured, Measured>> g_results;

void BM_Relay(benchmark::State& state) {
  const int rate = int(state.range(0));
  const double seconds = rate >= 1000 ? 2.0 : rate >= 100 ? 3.0 : 5.0;
  for (auto _ : state) {
    Measured server = MeasureServer(rate, seconds);
    if (!server.ok) {
      state.SkipWithError(server.error);
      return;
    }
    Measured floor = MeasureFloor(rate, seconds);
    if (!floor.ok) {
      state.SkipWithError(floor.error);
      return;
    }
    const LoadResult& s = server.load;
    const LoadResult& f = floor.load;
    g_results[rate] = {server, floor};
    state.SetIterationTime(seconds);
    state.counters["server_p50_us"] = s.p50us;
    state.counters["server_p99_us"] = s.p99us;
    state.counters["server_relays_per_s"] = s.relaysPerSecond;
    state.counters["server_cpu_ms_per_1000"] = CpuMsPer1000(server);
    state.counters["server_delivered_pct"] = s.expected ? 100.0 * double(s.delivered) / double(s.expected) : 0;
    state.counters["floor_p50_us"] = f.p50us;
    state.counters["floor_p99_us"] = f.p99us;
    state.counters["floor_relays_per_s"] = f.relaysPerSecond;
    state.counters["floor_cpu_ms_per_1000"] = CpuMsPer1000(floor);
    state.counters["ratio_p50"] = f.p50us > 0 ? s.p50us / f.p50us : 0;
    state.counters["ratio_p99"] = f.p99us > 0 ? s.p99us / f.p99us : 0;
    state.counters["server_wakeups_per_position"] = WakeupsPerPosition(server);
    state.counters["floor_wakeups_per_position"] = WakeupsPerPosition(floor);
    state.counters["ratio_cpu"] = CpuMsPer1000(floor) > 0 ? CpuMsPer1000(server) / CpuMsPer1000(floor) : 0;
  }
  state.SetLabel(g_ownNamespace ? "own network namespace" : "host network");
}

BENCHMARK(BM_Relay)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Rising rates until one relay no longer delivers on time; the highest rate it kept up
// with, 0 when it failed the first.
int Saturation(Measured (*measure)(int, double)) {
  int kept = 0;
  for (int rate = 1000; rate <= 32000; rate = rate * 5 / 4) {
    Measured m = measure(rate, 1.0);
    if (!m.ok || m.load.expected == 0 || double(m.load.onTime) < 0.99 * double(m.load.expected)) break;
    kept = rate;
  }
  return kept;
}

void PrintSummary() {
  for (const auto& [rate, run] : g_results) {
    const Measured& server = run.first;
    const Measured& floor = run.second;
    std::printf("p99_us server_%d %.1f\np99_us floor_%d %.1f\n", rate, server.load.p99us, rate, floor.load.p99us);
    std::printf("cpu_ms_per_1000 server_%d %.2f\ncpu_ms_per_1000 floor_%d %.2f\n", rate, CpuMsPer1000(server), rate,
                CpuMsPer1000(floor));
    std::printf("wakeups_per_position server_%d %.2f\nwakeups_per_position floor_%d %.2f\n", rate,
                WakeupsPerPosition(server), rate, WakeupsPerPosition(floor));
  }
  const int serverSaturation = Saturation(MeasureServer);
  const int floorSaturation = Saturation(MeasureFloor);
  std::printf("saturation server %d\nsaturation floor %d\n", serverSaturation, floorSaturation);
  for (const auto& [rate, run] : g_results) {
    if (run.second.load.p99us > 0) std::printf("ratio p99_%d %.2f\n", rate, run.first.load.p99us / run.second.load.p99us);
    if (CpuMsPer1000(run.second) > 0)
      std::printf("ratio cpu_%d %.2f\n", rate, CpuMsPer1000(run.first) / CpuMsPer1000(run.second));
  }
  if (serverSaturation > 0) std::printf("ratio saturation %.2f\n", double(floorSaturation) / double(serverSaturation));
  std::fflush(stdout);
}

bool EnterOwnNamespace() {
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

}  // namespace

int main(int argc, char** argv) {
  // A namespace of our own keeps the fixed port free; without root the host's is used.
  g_ownNamespace = EnterOwnNamespace();
  std::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  benchmark::Shutdown();
  return 0;
}
