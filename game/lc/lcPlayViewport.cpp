/*
 * Gives scripts access to the game window and its viewport: size, screen coordinates, render
 * options and the camera entity. Window queries stop at FindGameWindow, while options go on
 * through FindView to the viewport inside the frame. A getter that finds no window or viewport
 * returns no values at all, so the script sees nil. The camera entity is the exception, as it is
 * only posted as a message and needs no window here.
 */
#include "game/lc/lcPlayViewport.h"

#include <string>

#include <lua.hpp>
#include <wx/window.h>

#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/RenderingCanvasService.h"
#include "game/PlayFrame.h"
#include "game/PlayViewport.h"
#include "game/RegisterLUAClass.h"
#include "game/ScriptArgs.h"
#include "game/lc/ScriptObjects.h"

namespace Tamrin {

namespace {

constexpr const char* kSourceFile = "lcPlayViewport";

// The game window, or null after the assertion of what is missing.
wxWindow* FindGameWindow() {
  RenderingCanvasService* service = GetService<RenderingCanvasService>();
  if (!service) {
    ReportAssert("pService", kSourceFile, __LINE__);
    return nullptr;
  }
  wxWindow* canvas = service->FindCanvas(PlayFrame::kWindowName);
  if (!canvas) ReportAssert("pCanvas", kSourceFile, __LINE__);
  return canvas;
}

// A missing window has already been reported by FindGameWindow; a window that is not a PlayFrame
// gives null without a report.
PlayViewport* FindView() {
  auto* frame = dynamic_cast<PlayFrame*>(FindGameWindow());
  if (!frame) return nullptr;
  PlayViewport* viewport = frame->GetPlayViewport();
  if (!viewport) ReportAssert("pViewport", kSourceFile, __LINE__);
  return viewport;
}

// Returns the number of Lua results, so callers can return it directly. It is 0 when the Lua stack
// cannot grow, and then nothing is pushed.
int PushBool(lua_State* L, bool value) {
  if (!lua_checkstack(L, 1)) return 0;
  lua_pushboolean(L, value ? 1 : 0);
  return 1;
}

int PushVec2(lua_State* L, const Vec2I& v) {
  if (!lua_checkstack(L, 2)) return 0;
  PushArg<Vec2I>(L, v);
  return 1;
}

int GetResolution(lua_State* L) {
  wxWindow* window = FindGameWindow();
  if (!window) return 0;
  const wxSize size = window->GetClientSize();
  return PushVec2(L, Vec2I(size.x, size.y));
}

int SetCameraEntityName(lua_State* L) {
  std::string name;
  GetArg<std::string>(L, name);
  PostMsg(SimpleMsg1<std::string>::Create(MessageType::SetPlayViewportCameraEntity, name));
  return 0;
}

// The entity argument has no effect on the result: the position is converted by the game window
// alone.
int ConvertClientToScreenPos(lua_State* L) {
  Vec2I p(0, 0);
  GetArg<Vec2I>(L, 1, p);
  // Only asked for its level; a value that is no live entity has none.
  if (Entity* entity = lc::ReadEntity(L, 2, kSourceFile))
    lc::LevelOf(entity, kSourceFile);
  else
    ReportAssert("pLevel", kSourceFile, __LINE__);
  wxWindow* window = FindGameWindow();
  if (!window) return 0;
  const wxPoint screen = window->ClientToScreen(wxPoint(p.x, p.y));
  return PushVec2(L, Vec2I(screen.x, screen.y));
}

// The game's full-screen state is the settings page's, not the scripts'.
int GetFullScreen(lua_State* L) {
  if (!FindView()) return 0;
  return PushBool(L, false);
}

int SetFullScreen(lua_State*) { return 0; }

// The option is a template argument, so each instantiation is a plain function that Register can
// enter without any bound state.
template <Viewport::Option option>
int GetOption(lua_State* L) {
  PlayViewport* view = FindView();
  return view ? PushBool(L, view->IsOptionOn(option)) : 0;
}

template <Viewport::Option option>
int SetOption(lua_State* L) {
  // Lua truth applies: only nil, false or a missing argument turns the option off, so the number 0
  // turns it on.
  if (PlayViewport* view = FindView()) view->SetOption(option, lua_toboolean(L, 1) != 0);
  return 0;
}

}  // namespace

void lcPlayViewport::Register(LUAClassFunctionArray& functions) {
  functions.Add("SetCameraEntityName", SetCameraEntityName);
  functions.Add("ConvertClientToScreenPos", ConvertClientToScreenPos);
  functions.Add("GetFullScreen", GetFullScreen);
  functions.Add("GetShadow", GetOption<Viewport::Shadow>);
  functions.Add("GetSSAO", GetOption<Viewport::SSAO>);
  functions.Add("SetFullScreen", SetFullScreen);
  functions.Add("SetShadow", SetOption<Viewport::Shadow>);
  functions.Add("SetSSAO", SetOption<Viewport::SSAO>);
  functions.Add("GetResolution", GetResolution);
}

}  // namespace Tamrin
