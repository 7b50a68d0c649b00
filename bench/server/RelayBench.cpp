// Relay latency, throughput and CPU of ZemtalGameServer with ten players, beside a
// minimal single-threaded epoll relay of the same framing (the floor), which sends
// what one wake-up relayed in one send per player, all handed to the kernel in one
// call, as the server does per batch.
//
// Each player sends ClientPosition at a fixed rate; x carries the send index and y
// the player, so every RelayedPosition a player receives gives one latency sample.
// A "relay" is one RelayedPosition delivered to one player. Server and floor run side
// by side and take turns in short rounds; each figure pools its relay's rounds. CPU
// and wake-ups are those of the relay's own threads. Last, a sweep of rising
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
#include <cerrno>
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
#include "platform/net/iocp/SendRing.h"

namespace {

constexpr int kPlayers = 10;
constexpr std::uint16_t kServerPort = 11550;
constexpr std::uint16_t kFloorPort = 11551;
using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// One number summed over the threads of a process, or of one thread when tid is
// given: the first line of each thread's file that the format reads.
long long SumOverTasks(pid_t pid, pid_t tid, const char* file, const char* format) {
  char path[128];
  auto ofTask = [&](long task) -> long long {
    std::snprintf(path, sizeof path, "/proc/%d/task/%ld/%s", int(pid), task, file);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char line[256];
    long long value = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, format, &value) == 1) break;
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
  long long total = 0;
  for (long id : ids) total += ofTask(id);
  return total;
}

// Times the threads went to sleep and were woken (voluntary context switches).
long Wakeups(pid_t pid, pid_t tid = 0) {
  return long(SumOverTasks(pid, tid, "status", "voluntary_ctxt_switches: %lld"));
}

// CPU time of the threads, to the nanosecond, the same way for both relays.
double CpuSeconds(pid_t pid, pid_t tid = 0) { return double(SumOverTasks(pid, tid, "schedstat", "%lld")) * 1e-9; }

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
    for (auto& c : m_conns)
      if (c->fd >= 0) ::close(c->fd);
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
  }
  pid_t threadId() const { return m_tid.load(); }

 private:
  struct Conn {
    int fd = -1;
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

  // Every player's pending bytes in one kernel call; what did not go waits for EPOLLOUT.
  void flushAll() {
    if (!m_ring.usable()) {
      for (auto& other : m_conns)
        if (other->fd >= 0) flush(*other);
      return;
    }
    m_messages.resize(m_conns.size());
    m_vectors.resize(m_conns.size());
    for (std::size_t i = 0; i < m_conns.size(); ++i) {
      Conn& c = *m_conns[i];
      if (c.fd < 0 || c.pending.empty()) continue;
      m_vectors[i] = iovec{c.pending.data(), c.pending.size()};
      m_messages[i] = msghdr{};
      m_messages[i].msg_iov = &m_vectors[i];
      m_messages[i].msg_iovlen = 1;
      if (!m_ring.add(c.fd, &m_messages[i], i)) flush(c);
    }
    m_ring.submitAndWait([&](std::uint64_t i, int result) {
      Conn& c = *m_conns[i];
      if (result > 0) c.pending.erase(c.pending.begin(), c.pending.begin() + result);
      else if (result == -EAGAIN) flush(c);  // full, or not taken by the kernel: a plain send tells
    });
  }

  void run() {
    m_tid = pid_t(::syscall(SYS_gettid));
    int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = ~0ull;
    epoll_ctl(ep, EPOLL_CTL_ADD, m_listen, &ev);
    ev.data.u64 = ~1ull;
    epoll_ctl(ep, EPOLL_CTL_ADD, m_wake[0], &ev);
    std::uint8_t payload[Zemtal::kPacketBufferSize];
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
            // A player takes the first free slot, as on the server.
            std::size_t slot = 0;
            while (slot < m_conns.size() && m_conns[slot]->fd >= 0) ++slot;
            if (slot == m_conns.size()) m_conns.push_back(std::make_unique<Conn>());
            Conn& c = *m_conns[slot];
            c = Conn{};
            c.fd = fd;
            c.name = "user" + std::to_string(slot);
            epoll_event cev{};
            cev.events = EPOLLIN | EPOLLOUT | EPOLLET;
            cev.data.u64 = slot;
            epoll_ctl(ep, EPOLL_CTL_ADD, fd, &cev);
          }
          continue;
        }
        Conn& c = *m_conns[events[i].data.u64];
        if (c.fd < 0) continue;
        if (events[i].events & EPOLLOUT) flush(c);
        if (!(events[i].events & EPOLLIN)) continue;
        for (;;) {
          ssize_t got = ::recv(c.fd, c.reassembly.tail(), c.reassembly.freeSpace(), 0);
          if (got < 0 && errno == EINTR) continue;
          if (got == 0 || (got < 0 && errno != EAGAIN)) {
            // The player left: its slot is free for the next one.
            epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
            ::close(c.fd);
            c.fd = -1;
            break;
          }
          if (got < 0) break;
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
              if (other.get() == &c || other->fd < 0) continue;
              // Framed straight into what the player is sent, as the server stages it.
              const std::size_t at = other->pending.size();
              other->pending.resize(at + Zemtal::PacketFrame::frameLength(bodyLength));
              Zemtal::PacketFrame::write(other->pending.data() + at, ++other->sequence,
                                         std::uint32_t(Zemtal::TcpProtocol::RelayedPosition), body, bodyLength);
            }
          }
        }
      }
      // As the server does: what one wake-up relayed leaves in one send per player.
      flushAll();
    }
    ::close(ep);
  }

  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_running{true};
  std::atomic<pid_t> m_tid{0};
  std::thread m_thread;
  std::vector<std::unique_ptr<Conn>> m_conns;
  netlayer::SendRing m_ring;
  std::vector<msghdr> m_messages;
  std::vector<iovec> m_vectors;
};

// ------------------------------------------------------------------ the players

struct LoadResult {
  double p50us = 0, p99us = 0, relaysPerSecond = 0;
  std::size_t delivered = 0, expected = 0;
  std::size_t positions = 0;  // ClientPosition messages sent
  std::size_t onTime = 0;  // delivered by kGrace after the last position was sent
  double seconds = 0;      // under load
  std::vector<std::int64_t> latenciesNs;

  // Pools a further round of the same relay.
  void add(LoadResult&& round) {
    delivered += round.delivered;
    expected += round.expected;
    positions += round.positions;
    onTime += round.onTime;
    seconds += round.seconds;
    latenciesNs.insert(latenciesNs.end(), round.latenciesNs.begin(), round.latenciesNs.end());
    summarize();
  }
  void summarize() {
    relaysPerSecond = seconds > 0 ? double(latenciesNs.size()) / seconds : 0;
    if (latenciesNs.empty()) return;
    std::sort(latenciesNs.begin(), latenciesNs.end());
    p50us = double(latenciesNs[latenciesNs.size() / 2]) / 1000.0;
    p99us = double(latenciesNs[latenciesNs.size() * 99 / 100]) / 1000.0;
  }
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
  result.seconds = elapsed;
  result.positions = std::size_t(perPlayer) * kPlayers;
  result.latenciesNs = std::move(latencies);
  result.summarize();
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

// A relay under test: started once, then loaded in rounds.
class Relay {
 public:
  virtual ~Relay() = default;
  // Null once it is ready for players, else why it is not.
  virtual const char* start() = 0;
  virtual void stop() = 0;
  virtual std::uint16_t port() const = 0;
  virtual bool welcomes() const = 0;
  virtual double cpuSeconds() const = 0;  // so far
  virtual long wakeups() const = 0;       // so far
};

class ServerRelay final : public Relay {
 public:
  const char* start() override {
    if (!m_child.start()) return "cannot start the server";
    // Wait until it listens; only the load is measured.
    int probe = ConnectTo(kServerPort);
    if (probe < 0) {
      m_child.stop();
      return "server not listening (port 11550 taken?)";
    }
    ::close(probe);
    return nullptr;
  }
  void stop() override { m_child.stop(); }
  std::uint16_t port() const override { return kServerPort; }
  bool welcomes() const override { return true; }
  double cpuSeconds() const override { return CpuSeconds(m_child.pid); }
  long wakeups() const override { return Wakeups(m_child.pid); }

 private:
  ServerChild m_child;
};

class Floor final : public Relay {
 public:
  const char* start() override {
    if (!m_floor.start()) return "cannot start the floor relay";
    while (!m_floor.threadId()) std::this_thread::yield();
    return nullptr;
  }
  void stop() override { m_floor.stop(); }
  std::uint16_t port() const override { return kFloorPort; }
  bool welcomes() const override { return false; }
  double cpuSeconds() const override { return CpuSeconds(::getpid(), m_floor.threadId()); }
  long wakeups() const override { return Wakeups(::getpid(), m_floor.threadId()); }

 private:
  FloorRelay m_floor;
};

struct Measured {
  LoadResult load;
  double cpuSeconds = 0;
  long wakeups = 0;
};

// One round of load on a running relay, added to what it measured before.
void LoadRound(Relay& relay, int rate, double seconds, Measured& into) {
  // The previous round's players are gone and the machine has settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double cpuBefore = relay.cpuSeconds();
  const long wakeupsBefore = relay.wakeups();
  into.load.add(RunLoad(relay.port(), rate, seconds, relay.welcomes()));
  into.cpuSeconds += relay.cpuSeconds() - cpuBefore;
  into.wakeups += relay.wakeups() - wakeupsBefore;
}

template <class R>
const char* MeasureAlone(int rate, double seconds, Measured& m) {
  R relay;
  if (const char* error = relay.start()) return error;
  LoadRound(relay, rate, seconds, m);
  relay.stop();
  return nullptr;
}

double WakeupsPerPosition(const Measured& m) {
  return m.load.positions ? double(m.wakeups) / double(m.load.positions) : 0;
}

double CpuMsPer1000(const Measured& m) {
  return m.load.delivered ? m.cpuSeconds * 1e6 / double(m.load.delivered) : 0;
}

// Per rate, server and floor, for the summary lines.
std::map<int, std::pair<Measured, Measured>> g_results;

constexpr int kRounds = 6;

void BM_Relay(benchmark::State& state) {
  const int rate = int(state.range(0));
  // Enough ticks that a p99 is not just the worst tick: low rates run longer.
  constexpr int kTicks = 500;
  const double seconds = std::max(2.0, double(kTicks) / rate);
  for (auto _ : state) {
    ServerRelay serverRelay;
    Floor floorRelay;
    if (const char* error = serverRelay.start()) {
      state.SkipWithError(error);
      return;
    }
    if (const char* error = floorRelay.start()) {
      serverRelay.stop();
      state.SkipWithError(error);
      return;
    }
    // Both relays take turns in short rounds, each going first in every other one, so
    // a busy spell of the shared machine falls on both alike.
    Measured server, floor;
    for (int round = 0; round < kRounds; ++round) {
      const bool serverFirst = round % 2 == 0;
      LoadRound(serverFirst ? static_cast<Relay&>(serverRelay) : floorRelay, rate, seconds / kRounds,
                serverFirst ? server : floor);
      LoadRound(serverFirst ? static_cast<Relay&>(floorRelay) : serverRelay, rate, seconds / kRounds,
                serverFirst ? floor : server);
    }
    serverRelay.stop();
    floorRelay.stop();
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
template <class R>
int Saturation() {
  int kept = 0;
  for (int rate = 1000; rate <= 32000; rate = rate * 5 / 4) {
    Measured m;
    if (MeasureAlone<R>(rate, 1.0, m) || m.load.expected == 0 ||
        double(m.load.onTime) < 0.99 * double(m.load.expected))
      break;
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
  const int serverSaturation = Saturation<ServerRelay>();
  const int floorSaturation = Saturation<Floor>();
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
