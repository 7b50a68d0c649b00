/*
 * Runs the editor for tests without a user. SetUp lays out a data folder beside the working
 * folder, registers the factories and starts the services; OpenFrame then creates the main frame
 * and waits until all four views have drawn. From there a test sends commands and mouse events
 * straight to the handlers and calls Pass to deliver posted messages and window events. Dialogs
 * block the command that opens them, so their answers are set up first. WindowPixels reads back
 * what a window really shows.
 */
#include "tests/editor/EditorTestSupport.h"

#include <fstream>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Status

#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

#include "editor/assets/FileChoice.h"
#include "editor/views/KeyState.h"
#include "engine/world/physics/PhysicsScene.h"
#include "engine/world/properties/EntityModelNetworkProperty.h"
#include "game/ScriptProperty.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace EditorTest {

namespace fs = std::filesystem;

namespace {
Display* AsDisplay(void* p) { return static_cast<Display*>(p); }
XImage* AsImage(void* p) { return static_cast<XImage*>(p); }
}  // namespace

// Takes one snapshot over an X connection of its own. If the connection, the window or the image
// cannot be had, the image stays null and both sizes read 0, so callers test Ok or the size first.
WindowPixels::WindowPixels(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  m_display = display;
  if (!display) return;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return;
  m_image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                      ZPixmap);
}

WindowPixels::~WindowPixels() {
  if (m_image) XDestroyImage(AsImage(m_image));
  if (m_display) XCloseDisplay(AsDisplay(m_display));
}

int WindowPixels::Width() const { return m_image ? AsImage(m_image)->width : 0; }
int WindowPixels::Height() const { return m_image ? AsImage(m_image)->height : 0; }

// Needs an image and a point inside it; neither is checked. It expects eight bits per channel with
// red on top: 0xFF8000 gives 255, 128, 0.
Rgb WindowPixels::At(int x, int y) const {
  const unsigned long p = XGetPixel(AsImage(m_image), x, y);
  return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
}

// A pixel counts when a single channel is off by more than the tolerance: with 5 around 100, 105
// still matches and 106 does not. Without an image the loops do not run and the result is 0.
int WindowPixels::CountUnlike(const Rgb& colour, int tolerance) const {
  int count = 0;
  for (int y = 0; y < Height(); ++y)
    for (int x = 0; x < Width(); ++x) {
      const Rgb c = At(x, y);
      if (std::abs(c.r - colour.r) > tolerance || std::abs(c.g - colour.g) > tolerance ||
          std::abs(c.b - colour.b) > tolerance)
        ++count;
    }
  return count;
}

void EditorFixture::SetUp() {
  WxTest::SetUp();
  // A skip or fatal failure in the base returns only from the base's SetUp, so it has to be asked
  // for here.
  if (IsSkipped() || HasFatalFailure()) return;
  // Comes first because Config.ini and the "../Data" paths are resolved from the working folder.
  RenderTest::EnterExeFolder();
  const fs::path data = TestSupport::WorkDir().parent_path() / "Data";
  fs::create_directories(data);
  fs::copy(TestSupport::SourceDir() / "Data/Shader", data / "Shader", fs::copy_options::recursive);
  fs::create_directories(data / "Graphics/UI/Tool");
  fs::copy(TestSupport::SourceDir() / "Data/Graphics/UI/Tool/Icons", data / "Graphics/UI/Tool/Icons");
  fs::create_directories(data / "Level");
  fs::create_directories(data / "Package");
  // Cache files copied along with the sources are removed, so that no test starts from the results
  // of another run.
  for (const auto& entry : fs::recursive_directory_iterator(data))
    if (entry.path().extension() == ".Cache") fs::remove(entry.path());
  TestSupport::WriteFile("Config.ini",
                         "Editor 1 FileLog 1 DebugConsole 0 WriteMiniDumps 0 Resolution_Width 1024 "
                         "Resolution_Height 768 SSAO 0 Shadow 0");
  RenderTest::StartLog();
  // The factories come before the services, because a level already exists once the level service
  // has started, and its parts are made through them.
  RegisterSceneObjectFactory();
  RegisterAssetFactory();
  RegisterEntityModelPropertyFactory();
  RegisterScriptPropertyKind();  // the shipped levels' entities have scripts
  RegisterEntityModelNetworkProperty();
  RegisterLevelComponentFactory();
  manager = std::make_unique<ServiceManager>();
  // Read before the first service is added, so that each can find its settings while it starts.
  manager->GetConfig().LoadINI("Config.ini");
  manager->AddService(std::make_unique<GraphicsSceneService>());
  manager->AddService(std::make_unique<PostalService>());
  manager->AddService(std::make_unique<RenderService>(rendererCreator));
  manager->AddService(std::make_unique<EntityService>());
  manager->AddService(std::make_unique<AssetService>());
  manager->AddService(std::make_unique<LevelService>());
  manager->AddService(std::make_unique<PhysicsSceneService>());
  manager->AddService(std::make_unique<RenderingCanvasService>());
  manager->AddService(std::make_unique<EditorService>());
  // Plain pointers into services the manager owns; they are dead once TearDown resets it.
  levels = GetService<LevelService>();
  assets = GetService<AssetService>();
  post = GetService<PostalService>();
  ASSERT_NE(GetService<EditorService>(), nullptr);
  assets->GetManager()->CreatePackage("Models");
  package = assets->GetManager()->m_AssetPackageCont[0];
  package->path = "../Data/Package/Models.apg";
  ArmModalWatchdog(20000);
}

void EditorFixture::TearDown() {
  // The hooks are global and outlive the fixture, so empty ones keep a test's answers from
  // reaching the next.
  SetFileChoiceHook({});
  SetEditorKeySource({});
  if (frame) {
    // Destroy only marks the frame; the Yield lets it really go. This happens before the services
    // shut down, since its views still point at their levels. After a SetUp that ended early,
    // frame and manager may be null.
    frame->Destroy();
    if (wxTheApp) wxTheApp->Yield(true);
    frame = nullptr;
  }
  if (manager) {
    manager->Shutdown();
    manager.reset();
  }
  Log::Close();
}

// Services first, then window events. A message posted by an event handler therefore waits for the
// next Pass, which is why some tests run several. With true, a nested Yield returns quietly
// instead of asserting.
void EditorFixture::Pass() {
  manager->UpdateService();
  wxTheApp->Yield(true);
}

void EditorFixture::OpenFrame() {
  frame = EditorFrame::Create();
  // Must be read before the first pass, which sets the title to the level's name.
  titleAtCreation = frame->GetTitle().utf8_string();
  wxTheApp->SetTopWindow(frame);
  frame->Show(true);
  RenderingWindow* window = frame->GetRenderingWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    // A canvas gets its X window only once it is realised, so the event loop has to run until all
    // four have one.
    for (int i = 0; i < 4; ++i)
      if (!window->GetCanvas(i) || window->GetCanvas(i)->GetXWindow() == 0) return false;
    return true;
  }));
  // The device and the swap chains come with the first passes; then every view draws.
  ASSERT_TRUE(PumpUntil([&] {
    Pass();
    for (int i = 0; i < 4; ++i) {
      // Set again in every round for the views reached so far. The loop stops at the first view
      // that has not drawn, asks it to repaint and tries again, so they come up in order from 0 to
      // 3.
      ViewportOf(i)->active = true;
      if (ViewportOf(i)->drawCount == 0) {
        Canvas(i)->Refresh(false);
        return false;
      }
    }
    return true;
  }));
}

// Handles the event at once instead of queueing it: on return the command has run, including any
// dialog it opened. Messages it posted still need a Pass.
void EditorFixture::Command(int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(event);
}

// Like Scene below, needs a current level, as Current is used unchecked.
EntityManager* EditorFixture::Entities() const {
  return dynamic_cast<EntityManager*>(Current()->GetComponent(LevelComponent::Type::EntityManager));
}

GraphicsScene* EditorFixture::Scene() const {
  return dynamic_cast<GraphicsScene*>(Current()->GetComponent(LevelComponent::Type::GraphicsScene));
}

ToolViewport* EditorFixture::ViewportOf(int canvas) const { return Canvas(canvas)->GetToolViewport(); }

// Makes two assets of the same name in the package: a scene graph holding the sphere, and an
// entity model that refers to it. The model also gets a transform property, without which
// AddSphereEntity would have no position to set.
AssetEntityModel* EditorFixture::AddSphereModel(const std::string& name, float radius) {
  auto* graph = new AssetSceneGraph;
  graph->name = name;
  RefPtr<TopSceneNode> root(new TopSceneNode);
  root->name = name;
  RefPtr<MeshObject> sphere(new MeshObject(Mesh::CreateSphere(true, false, 16)));
  sphere->transform.scale = Vec3F(radius, radius, radius);
  root->AddChild(RefPtr<SceneObject>(sphere.Get()));
  root->Update();
  graph->SetSceneGraph(root);
  package->AddAsset(graph);
  AssetEntityModel* asset = AssetEntityModel::CreateNew(name);
  auto* model = static_cast<EntityModel*>(asset->GetEntityModel());
  model->SetProperty(new EntityModelTransformProperty);
  model->SetProperty(EntityModelSceneGraphProperty::Create(graph, nullptr));
  package->AddAsset(asset);
  return asset;
}

Entity* EditorFixture::AddSphereEntity(const Vec3F& at, float radius) {
  AssetEntityModel* asset = AddSphereModel("Ball", radius);
  Entity* entity = Entities()->AddEntity(static_cast<EntityModel*>(asset->GetEntityModel()), "ball");
  entity->GetModel()->GetProperty(EntityModelProperty::Type::Transform)->SetValueVec3F(1, &at);
  // The sphere has just moved, so the scene's bound is worked out again to take in its new place.
  Scene()->UpdateBound();
  return entity;
}

void EditorFixture::Mouse(wxWindow* window, wxEventType type, int x, int y) {
  wxMouseEvent event(type);
  event.SetEventObject(window);
  event.m_x = x;
  event.m_y = y;
  // Motion counts as a drag with the left button held; a release reports the button as up.
  event.m_leftDown = type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION;
  window->GetEventHandler()->ProcessEvent(event);
}

// Asks for no repaint itself, so it succeeds only if something else caused one. The count is read
// on entry, and a draw finished before the call does not help.
bool EditorFixture::WaitForRepaint(int canvas) {
  const uint32_t before = ViewportOf(canvas)->drawCount;
  return PumpUntil([&] {
    Pass();
    return ViewportOf(canvas)->drawCount > before;
  });
}

// Each dialog takes the next path. An empty entry, or an empty queue, cancels: {"a.lvl", ""}
// answers the first dialog and cancels the second and all later ones. The hook outlives this call,
// so it shares ownership of the queue.
void AnswerFileDialogs(std::vector<std::string> paths) {
  auto queue = std::make_shared<std::vector<std::string>>(std::move(paths));
  SetFileChoiceHook([queue](wxWindow*, const FileRequest&, std::vector<wxString>& paths) {
    if (queue->empty()) return false;
    const std::string next = queue->front();
    queue->erase(queue->begin());
    if (next.empty()) return false;
    // As the dialog answers: a full path, here of the file the working folder names.
    paths.push_back(wxString::FromUTF8(fs::absolute(next).lexically_normal().string()));
    return true;
  });
}

// Call it before the command that opens the box. It answers one box, and text must stay alive
// until then, because it is filled from inside the modal loop.
void AnswerMessageBox(std::string* text) {
  ScheduleInModalLoop([text] {
    auto* box = FindModal<wxGenericMessageDialog>();
    ASSERT_NE(box, nullptr) << "no message box";
    if (text) *text = box->GetMessage().utf8_string();
    box->EndModal(wxID_OK);
  });
}

}  // namespace EditorTest
