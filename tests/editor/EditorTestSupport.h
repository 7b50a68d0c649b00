#pragma once

// The editor as the program assembles it: the services it stands on, the shipped
// effects and icons where "../Data" finds them, and the main frame, driven by wx
// events the way a user's clicks and drags arrive.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/weakref.h>

#include "editor/frame/EditorFrame.h"
#include "editor/frame/EditorService.h"
#include "editor/frame/LevelFiles.h"
#include "editor/views/RenderingWindow.h"
#include "editor/views/ToolViewport.h"
#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetService.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "tests/engine/render/WindowTestSupport.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderService.h"
#include "engine/render/RenderingCanvasService.h"
#include "engine/render/dx11/DX11Renderer.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/LevelComponentFactory.h"
#include "engine/world/LevelService.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/WxTestSupport.h"

namespace EditorTest {

using namespace Tamrin;

using RenderTest::PumpUntil;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// What the X server shows of a window.
class WindowPixels {
 public:
  explicit WindowPixels(unsigned long window);
  ~WindowPixels();
  bool Ok() const { return m_image != nullptr; }
  int Width() const;
  int Height() const;
  Rgb At(int x, int y) const;
  // How many pixels differ from the colour by more than the tolerance.
  int CountUnlike(const Rgb& colour, int tolerance = 12) const;

 private:
  void* m_display = nullptr;  // Display*
  void* m_image = nullptr;    // XImage*
};

// Counts the messages of chosen types as the post office delivers them.
class PostSpy : public PostOfficeSpy {
 public:
  using PostOfficeSpy::PostOfficeSpy;
  int Count(int32_t type) const { return int(Of<Message>(type).size()); }
  std::vector<int32_t> Seen() const { return Types(); }
};

// The editor's services and, once opened, its main frame.
class EditorFixture : public WxTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One update pass, then the window events it caused.
  void Pass();
  // Builds the main frame as start-up does and waits until the four views have drawn.
  void OpenFrame();
  // Sends a menu or tool command to the frame.
  void Command(int id);
  // Runs update passes and window events until the window is destroyed (a closed
  // frame goes when the application next idles).
  template <class Window>
  bool PassUntilGone(const wxWeakRef<Window>& window, int milliseconds = 3000) {
    return PumpUntil([&] {
      Pass();
      return !window;
    }, milliseconds);
  }

  Level* Current() const { return levels->GetCurrentLevel(); }
  EntityManager* Entities() const;
  GraphicsScene* Scene() const;
  ToolViewport* ViewportOf(int canvas) const;
  MainEditorRenderingCanvas* Canvas(int i) const { return frame->GetRenderingWindow()->GetCanvas(i); }

  // An entity-model asset of a unit sphere with a Transform, and an entity of it.
  AssetEntityModel* AddSphereModel(const std::string& name, float radius = 1.0f);
  Entity* AddSphereEntity(const Vec3F& at, float radius = 1.0f);

  // Mouse events as wx delivers them to a canvas.
  static void Mouse(wxWindow* window, wxEventType type, int x, int y);
  // The canvas's picture once it has drawn since `since` repaints were seen.
  bool WaitForRepaint(int canvas);

  // The back end SetUp starts; a suite for the other one sets it first.
  RenderService::RendererCreator rendererCreator = CreateDX11Renderer;
  std::unique_ptr<ServiceManager> manager;
  LevelService* levels = nullptr;
  AssetService* assets = nullptr;
  PostalService* post = nullptr;
  EditorFrame* frame = nullptr;
  std::string titleAtCreation;
  AssetPackage* package = nullptr;
};

// The chosen answers of the file dialogs, in order; an empty one cancels.
void AnswerFileDialogs(std::vector<std::string> paths);
// Ends the next message box with OK and records its text.
void AnswerMessageBox(std::string* text);

}  // namespace EditorTest
