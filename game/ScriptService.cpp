/*
 * Creates a Lua state at start-up, registers the script classes in it and runs the configured
 * script there; an empty path means no script, and the state lasts until the service is removed.
 */
#include "game/ScriptService.h"

#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"
#include "game/RegisterLUAClass.h"

namespace Tamrin {

bool ScriptService::OnInit() {
  m_luaManager.CreateState();
  RegisterLUAClasses(m_luaManager.GetLuaState());
  RunInitialScript();
  return true;
}

void ScriptService::OnRemove() { m_luaManager.DestroyState(); }

void ScriptService::RunInitialScript() {
  m_initScriptPath = ConfigString("InitScriptPath");
  if (m_initScriptPath.empty()) return;
  if (!m_luaManager.RunFile(m_initScriptPath))
    Log::Error("[ScriptService::RunInitialScript] Failed [%s]", m_initScriptPath.c_str());
}

}  // namespace Tamrin
