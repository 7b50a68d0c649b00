#pragma once

// The game as the program assembles it for one level: the services a level, the game
// window and its pages use, in the program's order, over a working folder laid out
// like the game's (Exe beside Data).

#include <gtest/gtest.h>

#include <lua.hpp>
#include <wx/event.h>
#include <wx/glcanvas.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset/AssetService.h"
#include "engine/render/RenderService.h"
#include "engine/render/RenderingCanvasService.h"
#include "engine/render/dx11/DX11Renderer.h"
#include "engine/scene/Camera.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/LevelService.h"
#include "game/InputMsg.h"
#include "game/PlayFrame.h"
#include "game/PlayViewport.h"
#include "game/SoundService.h"
#include "game/UIMessages.h"
#include "game/UISceneService.h"
#include "tests/engine/render/dx11/Dx11TestSupport.h"
#include "tests/engine/world/WorldTestSupport.h"

namespace PlayTest {

using namespace Tamrin;
using Dx11Test::PumpUntil;

struct Posted {
  int32_t type;
  int32_t device;
  int32_t code;
  bool flag;
};

class PlayFixture : public RenderTest::ServiceFixture<PlayFrame> {
 protected:
  void Prepare() override {
    namespace fs = std::filesystem;
    RenderTest::EnterExeFolder();
    data = TestSupport::WorkDir().parent_path() / "Data";
    for (const char* folder : {"Shader", "Level", "Script", "UI"}) fs::create_directories(data / folder);
    fs::copy(TestSupport::SourceDir() / "Data/Shader", data / "Shader",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::recursive_directory_iterator(data / "Shader"))
      if (entry.path().extension() == ".Cache") fs::remove(entry.path());
    TestSupport::WriteFile("Config.ini", config);
  }
  void AddServices(ServiceManager& services) override {
    RegisterSceneObjectFactory();
    RegisterAssetFactory();
    RegisterEntityModelPropertyFactory();
    RegisterLevelComponentFactory();
    services.GetConfig().LoadINI("Config.ini");
    services.AddService(std::make_unique<GraphicsSceneService>());
    services.AddService(std::make_unique<PostalService>());
    services.AddService(std::make_unique<RenderService>(CreateDX11Renderer));
    services.AddService(std::make_unique<EntityService>());
    services.AddService(std::make_unique<AssetService>());
    services.AddService(std::make_unique<LevelService>());
    services.AddService(std::make_unique<RenderingCanvasService>());
    services.AddService(std::make_unique<UISceneService>());
    if (withSound) services.AddService(std::make_unique<SoundService>());
  }
  void SetUp() override {
    ServiceFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    postal = GetService<PostalService>();
    for (int32_t type : kRecorded) postal->AddHandler(type, this, &Record);
  }

  void TearDown() override {
    if (postal)
      for (int32_t type : kRecorded) postal->RemoveHandler(type, this);
    ServiceFixture::TearDown();
  }

  // A level file without entities whose setting component names the script.
  std::string WriteLevel(const std::string& name, const std::string& script) {
    WorldTest::SettingsValues values;
    values.script = script;
    WorldTest::WriteBytes((data / "Level" / (name + ".lvl")).string(), WorldTest::LevelFile({}, values));
    return "../Data/Level/" + name + ".lvl";
  }
  void WriteScript(const std::string& name, const std::string& text) {
    TestSupport::WriteFile(data / "Script" / (name + ".lua"), text);
  }

  PlayFrame* Open(const std::string& levelPath) {
    frame = PlayFrame::CreateStandalone(levelPath);
    frame->Show(true);
    PumpUntil([&] { return frame->GetCanvas()->GetXWindow() != 0; });
    return frame;
  }

  void Key(int wxCode, bool down = true) {
    wxKeyEvent event(down ? wxEVT_KEY_DOWN : wxEVT_KEY_UP);
    event.m_keyCode = wxCode;
    event.SetEventObject(frame->GetCanvas());
    frame->GetCanvas()->ProcessWindowEvent(event);
  }
  // Repaints the window and runs its events until the paint was handled.
  void Paint() { EXPECT_TRUE(RenderTest::PaintOnce(*frame->GetCanvas())) << "the window never painted"; }
  void Activate(bool active) {
    wxActivateEvent event(wxEVT_ACTIVATE, active);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
  }
  // Hands out what was posted since the last call.
  void Deliver() {
    posted.clear();
    postal->Dispatch();
  }

  // A global number or text the level script left, as text ("" when nil).
  std::string ScriptGlobal(const char* name) {
    lua_State* L = frame->GetScript().GetLuaState();
    if (!L) return "";
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    std::string value = text ? text : "";
    lua_pop(L, 1);
    return value;
  }
  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    std::string log = RenderTest::LogText();
    size_t at = 0;
    while ((at = log.find("[ERROR]", at)) != std::string::npos) {
      const size_t end = log.find('\n', at);
      lines.push_back(log.substr(at, end - at));
      at = end;
    }
    return lines;
  }
  size_t Count(const std::string& needle) const {
    const std::string log = RenderTest::LogText();
    size_t n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  }

  static bool Record(void* object, Message* message) {
    auto* self = static_cast<PlayFixture*>(object);
    Posted p{message->GetType(), 0, 0, false};
    if (auto* input = dynamic_cast<InputMsg*>(message)) {
      p.device = input->GetDevice();
      p.code = input->GetCode();
    }
    if (auto* music = dynamic_cast<PauseResumeMenuMusic*>(message)) p.flag = music->GetPause();
    self->posted.push_back(p);
    return false;
  }
  static constexpr int32_t kRecorded[] = {MessageType::InputDeviceDown, MessageType::InputDeviceUp,
                                          MessageType::RecreateDeviceRequest, MessageType::PauseResumeMenuMusic};

  std::string config =
      "Editor 0 FileLog 1 DebugConsole 0 WriteMiniDumps 0 Fullscreen 0 ShowFPS 0 Title PlayTest "
      "Resolution_Width 160 Resolution_Height 120";
  bool withSound = false;
  std::filesystem::path data;
  PostalService* postal = nullptr;
  std::vector<Posted> posted;
};

}  // namespace PlayTest
