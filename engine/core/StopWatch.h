#pragma once

#include <cstdint>
#include <string>

namespace Tamrin {

// Times from construction to Stop (or destruction) and, when asked to, logs the
// elapsed seconds once.
class StopWatch {
 public:
  StopWatch(const std::string& name, bool log);
  ~StopWatch();
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

  void Stop();

  const std::string& GetName() const { return m_name; }
  bool IsStopped() const { return m_stopped; }
  float GetResult() const { return m_result; }

 private:
  std::string m_name;
  int64_t m_start = 0;
  int64_t m_stop = 0;
  int64_t m_frequency = 0;
  bool m_stopped = false;
  float m_result = 0.0f;
  bool m_log;
};

}  // namespace Tamrin
