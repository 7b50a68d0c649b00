#include "engine/core/ServiceManager.h"

#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "platform/os/Time.h"

namespace Tamrin {

ServiceManager* ServiceManager::s_pInstance = nullptr;

ServiceManager::ServiceManager() : m_frequency(Platform::QueryPerformanceFrequency()) {
  s_pInstance = this;
}

ServiceManager::~ServiceManager() {
  if (s_pInstance == this) s_pInstance = nullptr;
  // Normally empty: Shutdown has run. Unlink before deleting so nothing finds a
  // service being destroyed.
  while (!m_services.empty()) {
    std::unique_ptr<Service> service = std::move(m_services.front());
    m_services.pop_front();
  }
}

bool ServiceManager::AddService(std::unique_ptr<Service> service) {
  if (!service) return false;
  const uint32_t id = service->GetId();
  Log::Info("ServiceManager::AddService [%u]", id);
  if (!service->OnInit()) {
    Log::Error("ServiceManager::AddService [%u] Failed.", id);
    return false;  // the unique pointer deletes it here
  }
  auto it = m_services.begin();
  while (it != m_services.end() && (*it)->GetPriority() >= service->GetPriority()) ++it;
  m_services.insert(it, std::move(service));
  Log::Info("ServiceManager::AddService succeeded.");
  return true;
}

bool ServiceManager::Update() {
  if (m_lastCounter == 0) {
    m_lastCounter = Platform::QueryPerformanceCounter();
    return false;
  }
  m_currentCounter = Platform::QueryPerformanceCounter();
  const float elapsed = float(double(m_currentCounter - m_lastCounter) / double(m_frequency));
  m_lastCounter = Platform::QueryPerformanceCounter();
  m_accumulated += elapsed;
  if (m_accumulated < 1.0f / 60.0f) return false;
  m_accumulated = 0.0f;
  // The crash handler may not read the time zone itself.
  Platform::CacheLocalTimeOffset();
  UpdateService();
  return m_quit;
}

double ServiceManager::SecondsToNextPass() const {
  if (m_lastCounter == 0) return 0.0;
  const double since = double(Platform::QueryPerformanceCounter() - m_lastCounter) / double(m_frequency);
  const double left = double(1.0f / 60.0f) - double(m_accumulated) - since;
  return left > 0.0 ? left : 0.0;
}

void ServiceManager::UpdateService() {
  for (auto& service : m_services) {
    if (!service->OnUpdate()) {
      Log::Info(
          "[ServiceManager::UpdateService] Service[%u] OnUpdate returned False. Now, shutting "
          "down system.",
          service->GetId());
      m_quit = true;
      return;
    }
  }
}

void ServiceManager::Shutdown() {
  Log::Info("ServiceManager::Shutdown");
  for (auto& service : m_services) service->OnRemove();
  // Queued messages may own levels or entities whose destructors still look up
  // services: let them go while every service exists.
  if (auto* postal = GetService<PostalService>()) postal->ReleaseQueued();
  while (!m_services.empty()) {
    std::unique_ptr<Service> service = std::move(m_services.front());
    m_services.pop_front();
    service.reset();
  }
  Log::Info("ServiceManager::Shutdown succeeded");
}

Service* ServiceManager::FindService(uint32_t id) const {
  for (const auto& service : m_services)
    if (service->GetId() == id) return service.get();
  return nullptr;
}

std::string ConfigString(const char* key) {
  ServiceManager* manager = ServiceManager::Instance();
  return manager ? manager->GetConfig().GetString(key) : std::string();
}

bool ConfigBool(const char* key) {
  ServiceManager* manager = ServiceManager::Instance();
  return manager ? manager->GetConfig().GetBool(key) : true;
}

}  // namespace Tamrin
