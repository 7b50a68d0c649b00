#include "engine/core/StopWatch.h"

#include "engine/core/Log.h"
#include "platform/os/Time.h"

namespace Tamrin {

StopWatch::StopWatch(const std::string& name, bool log) : m_name(name), m_log(log) {
  m_frequency = Platform::QueryPerformanceFrequency();
  m_start = Platform::QueryPerformanceCounter();
}

StopWatch::~StopWatch() { Stop(); }

void StopWatch::Stop() {
  if (m_stopped) return;
  m_stopped = true;
  m_stop = Platform::QueryPerformanceCounter();
  m_result = float(double(m_stop - m_start) / double(m_frequency));
  if (m_log) Log::Info("[StopWatch] [%s] Time : %f", m_name.c_str(), double(m_result));
}

}  // namespace Tamrin
