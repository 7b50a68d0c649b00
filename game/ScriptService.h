#pragma once

#include <string>

#include "engine/core/Service.h"
#include "game/LUAManager.h"

namespace Tamrin {

// Runs the start-up script named by "InitScriptPath" in a Lua state of its own.
class ScriptService : public Service {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::ScriptService;

  ScriptService() : Service(kId, 0) {}
  ~ScriptService() override = default;

  // Always true: a failing start-up script is logged and the service stays.
  bool OnInit() override;
  void OnRemove() override;

  void RunInitialScript();

 private:
  std::string m_initScriptPath;
  LUAManager m_luaManager;
};

}  // namespace Tamrin
