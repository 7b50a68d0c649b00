#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "engine/core/INILoader.h"
#include "engine/core/MemObj.h"
#include "engine/core/Service.h"

namespace Tamrin {

class ServiceManager : public MemObj {
 public:
  ServiceManager();
  ~ServiceManager() override;

  static ServiceManager* Instance() { return s_pInstance; }

  // Runs the service's OnInit and keeps it only when that succeeds.
  bool AddService(std::unique_ptr<Service> service);
  // The fixed-step gate: at most one pass per call, at least 1/60 s apart.
  // True when a pass ran and the quit flag is set.
  bool Update();
  // How long until Update would run a pass; 0 when the next call would run one (or
  // would start the clock).
  double SecondsToNextPass() const;
  void UpdateService();
  void Shutdown();

  Service* FindService(uint32_t id) const;
  INILoader& GetConfig() { return m_config; }
  const INILoader& GetConfig() const { return m_config; }
  bool IsQuitting() const { return m_quit; }
  float GetAccumulatedTime() const { return m_accumulated; }

 private:
  static ServiceManager* s_pInstance;

  std::list<std::unique_ptr<Service>> m_services;
  bool m_quit = false;
  INILoader m_config;
  int64_t m_lastCounter = 0;
  int64_t m_currentCounter = 0;
  int64_t m_frequency = 0;
  float m_accumulated = 0.0f;
};

// The service of T's id, or null when there is no manager or no such service.
template <class T>
T* GetService() {
  ServiceManager* manager = ServiceManager::Instance();
  if (!manager) return nullptr;
  return dynamic_cast<T*>(manager->FindService(T::kId));
}

// Configuration readers through the process-wide manager; absent without one.
std::string ConfigString(const char* key);
bool ConfigBool(const char* key);

}  // namespace Tamrin
