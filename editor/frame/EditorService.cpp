/*
 * Starts the editor on an empty level with a fresh Guid and then follows level changes by message,
 * copying the current level's name to the top window. A missing PostalService or LevelService does
 * not fail OnInit, which returns true either way.
 */
#include "editor/frame/EditorService.h"

#include <wx/app.h>
#include <wx/toplevel.h>

#include "engine/core/Guid.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/world/LevelService.h"

namespace Tamrin {

bool EditorService::OnInit() {
  Log::Info("[EditorService::OnInit]");
  // Registered before the first level is made current, so that the handler is already in place for
  // that change.
  if (auto* post = GetService<PostalService>())
    post->AddHandler<EditorService, &EditorService::OnCurrentLevelChanged>(MessageType::CurrentLevelChanged, this);
  if (auto* levels = GetService<LevelService>()) {
    const Guid guid = NewGuid();
    levels->CreateEmptyLevel(guid, "Unnamed Level");
    levels->SetCurrentLevel(guid);
  } else {
    ReportAssert("pLevelService", "EditorService", __LINE__);
  }
  Log::Info("[EditorService::OnInit] Success");
  return true;
}

void EditorService::OnRemove() {
  if (auto* post = GetService<PostalService>()) post->RemoveHandler(MessageType::CurrentLevelChanged, this);
}

bool EditorService::OnCurrentLevelChanged(Message*) {
  auto* levels = GetService<LevelService>();
  Level* level = levels ? levels->GetCurrentLevel() : nullptr;
  // There may be no application object or top window yet, in which case the label is left alone.
  wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  if (level && top) top->SetLabel(wxString::FromUTF8(level->GetName()));
  return false;
}

}  // namespace Tamrin
