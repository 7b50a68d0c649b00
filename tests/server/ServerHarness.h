// Runs the real server binary in a network namespace of its own and talks to it
// through scripted clients. The frame codec here is written apart from the library,
// so a shared mistake cannot hide.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace ServerTest {

constexpr std::uint16_t kPort = 11550;
constexpr std::uint32_t kWelcome = 0x10000001;
constexpr std::uint32_t kUserJoined = 0x10000002;
constexpr std::uint32_t kUserLeft = 0x10000003;
constexpr std::uint32_t kClientPosition = 0x10000016;
constexpr std::uint32_t kRelayedPosition = 0x10000017;
constexpr std::uint32_t kKeepAlive = 0x03000000;

// Moves the calling process into a fresh network namespace with loopback up.
// False when that is not allowed (not root).
bool EnterFreshNetworkNamespace();

std::vector<std::uint8_t> Scramble(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> Frame(std::uint32_t sequence, std::uint32_t protocol,
                                const std::vector<std::uint8_t>& payload);
std::vector<std::uint8_t> Floats(std::initializer_list<float> values);

struct Received {
  std::uint32_t sequence = 0;
  std::uint32_t protocol = 0;
  std::vector<std::uint8_t> payload;
};

struct Record {
  std::string name;
  std::string address;
  std::uint16_t port = 0;
  float spawn[3] = {};
  bool zeroReserved = true;
};

struct Welcome {
  std::string hostName;
  std::string ownName;
  float spawn[3] = {};
  std::uint32_t count = 0;
  Record users[4];
  bool tailZero = true;  // records past the count are all zero
};

std::string NameField(const std::uint8_t* p);  // 32-byte field, must be terminated
Record ParseRecord(const std::uint8_t* p);
Welcome ParseWelcome(const std::vector<std::uint8_t>& payload);

class Client {
 public:
  Client() = default;
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // receiveBuffer > 0 shrinks the socket's receive buffer before connecting.
  bool connect(int receiveBuffer = 0);
  void sendBytes(const std::vector<std::uint8_t>& bytes);
  void sendPosition(float x, float y, float z);
  // The next frame within the time, KeepAlive frames skipped unless asked for.
  std::optional<Received> next(int timeoutMs = 3000, bool keepAlives = false);
  // The next frame of that protocol, others skipped.
  std::optional<Received> nextOf(std::uint32_t protocol, int timeoutMs = 3000);
  // The next count bytes of the stream as they came (fewer when time runs out).
  std::vector<std::uint8_t> raw(std::size_t count, int timeoutMs = 3000);
  // True when the server closed the connection within the time.
  bool closedWithin(int timeoutMs);
  void resetAbortively();
  void close();
  std::uint16_t localPort() const;
  int fd() const { return m_fd; }
  // Why the last read ended without what it waited for, for failure messages.
  const std::string& lastEnd() const { return m_lastEnd; }

 private:
  // Waits until the socket has bytes; false when the deadline passed or polling failed.
  bool waitReadable(std::chrono::steady_clock::time_point deadline);
  // Appends what one recv gives; false (and closed) when the server closed or reset.
  bool receiveInto(std::vector<std::uint8_t>& out, std::size_t most);

  int m_fd = -1;
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_offset = 0;  // frames before it are taken
  std::uint32_t m_sequence = 0;
  bool m_closed = false;
  std::string m_lastEnd;
};

class ServerProcess {
 public:
  ~ServerProcess();
  // Starts the binary in the current working folder; keepAliveMs 0 keeps the default.
  // The environment's pairs are set for the server alone.
  bool start(int keepAliveMs = 0, const std::vector<std::pair<std::string, std::string>>& environment = {});
  bool waitForOutput(const std::string& text, int timeoutMs = 5000);
  bool waitRunning() { return waitForOutput("# Zemtal Game Server Running... #\n"); }
  void pressKey();
  void closeInput();
  void signal(int sig);
  // Waits for the process to end; its exit code, or -1 when it did not end in time.
  int waitExit(int timeoutMs = 5000);
  std::string output();
  std::string errors();  // what it wrote on standard error
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_input = -1;
  int m_output = -1;
  int m_errorOutput = -1;
  std::thread m_reader;
  std::thread m_errorReader;
  std::mutex m_mutex;
  std::string m_text;
  std::string m_errors;
};

// Replaces each "[<time text>] " with "[T] ", after checking that it is one.
std::string MaskTimes(const std::string& text);

}  // namespace ServerTest
