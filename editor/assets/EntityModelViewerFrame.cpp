#include "editor/assets/EntityModelViewerFrame.h"

#include <cmath>

#include "editor/views/ToolRenderingCanvas.h"
#include "editor/views/ToolViewport.h"
#include "engine/asset/Asset.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetService.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/AssetMsg.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/Light.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModel.h"
#include "engine/world/Level.h"
#include "engine/world/LevelService.h"

namespace Tamrin {

namespace {

// -50 degrees about X, 25 about Y: light from above, over the viewer's shoulder.
constexpr float kLightAngleX = -0.87266445f;
constexpr float kLightAngleY = 0.43633223f;

GraphicsScene* SceneOf(Level* level) {
  return level ? dynamic_cast<GraphicsScene*>(level->GetComponent(LevelComponent::Type::GraphicsScene)) : nullptr;
}

}  // namespace

Mat3F Mat3FromAngles(float x, float y, float z) {
  const float cx = std::cos(x), sx = std::sin(x);
  const float cy = std::cos(y), sy = std::sin(y);
  const float cz = std::cos(z), sz = std::sin(z);
  Mat3F rx = Mat3F::Identity();
  rx.m[1][1] = cx;
  rx.m[1][2] = sx;
  rx.m[2][1] = -sx;
  rx.m[2][2] = cx;
  Mat3F ry = Mat3F::Identity();
  ry.m[0][0] = cy;
  ry.m[0][2] = -sy;
  ry.m[2][0] = sy;
  ry.m[2][2] = cy;
  Mat3F rz = Mat3F::Identity();
  rz.m[0][0] = cz;
  rz.m[0][1] = sz;
  rz.m[1][0] = -sz;
  rz.m[1][1] = cz;
  Mat3F out;
  Mat3Multiply(out, rx, rz);
  Mat3Multiply(out, out, ry);
  return out;
}

EntityModelViewerFrame::EntityModelViewerFrame(const wxString& title, wxWindow* parent,
                                               const AssetLocation& watchedLocation,
                                               AssetEntityModel* temporaryModelAsset, const wxSize& size)
    : BaseFrame(parent, title, size),
      m_pTemporaryModelAsset(temporaryModelAsset),
      m_WatchedAssetLocation(watchedLocation),
      m_LevelGuid{},
      m_pLevel(nullptr),
      m_pEntity(nullptr),
      m_pRenderingCanvas(nullptr) {
  if (temporaryModelAsset) m_TemporaryAssetGuid = temporaryModelAsset->GetLocation().guid;
}

EntityModelViewerFrame::~EntityModelViewerFrame() { ReleasePreview(); }

void EntityModelViewerFrame::OpenViewer() {
  RegisterMessageHandlers();
  CreatePreviewLevel();
  m_AuiManager.SetManagedWindow(this);
  CreateUI();
  m_AuiManager.Update();
}

void EntityModelViewerFrame::RegisterMessageHandlers() {
  PostalService* post = GetService<PostalService>();
  if (!post) return;
  post->AddHandler<EntityModelViewerFrame, &EntityModelViewerFrame::OnAssetRemoved>(MessageType::AssetRemoved, this);
  post->AddHandler<EntityModelViewerFrame, &EntityModelViewerFrame::OnSceneUpdateNotify>(
      MessageType::SceneUpdateNotify, this);
}

void EntityModelViewerFrame::UnregisterMessageHandlers() {
  PostalService* post = GetService<PostalService>();
  if (!post) return;
  post->RemoveHandler(MessageType::AssetRemoved, this);
  post->RemoveHandler(MessageType::SceneUpdateNotify, this);
}

void EntityModelViewerFrame::CreatePreviewLevel() {
  LevelService* levels = GetService<LevelService>();
  if (!levels) {
    Log::Error("[EntityModelViewerFrame::CreatePreviewLevel] No level service");
    return;
  }
  m_LevelGuid = NewGuid();
  m_pLevel = levels->CreateEmptyLevel(m_LevelGuid, "EntityModelViewerFrameLevel");
  if (!m_pLevel) return;
  auto* entities = dynamic_cast<EntityManager*>(m_pLevel->GetComponent(LevelComponent::Type::EntityManager));
  if (!entities) ReportAssert("pEntityManager", __FILE__, __LINE__);
  EntityModel* model =
      m_pTemporaryModelAsset ? dynamic_cast<EntityModel*>(m_pTemporaryModelAsset->GetEntityModel()) : nullptr;
  if (entities && model) m_pEntity = entities->AddEntity(model, entities->MakeUniqueEntityName(model));
  CreatePreviewLights();
}

void EntityModelViewerFrame::CreatePreviewLights() {
  RefPtr<TopSceneNode> top(new TopSceneNode);
  RefPtr<DirectionalLight> light(new DirectionalLight);
  light->diffuseColor = {255, 255, 255};
  light->intensity = 1.0f;
  light->transform.rotation = Mat3FromAngles(kLightAngleX, kLightAngleY, 0.0f);
  light->Update();
  // The light shines along its third axis; stand it far back along that axis so the
  // whole preview lies in front of it. The world matrix keeps the origin until the
  // scene next updates the light.
  const Mat4F& world = light->worldMatrix;
  light->transform.position =
      Vec3F(-kLightDistance * world.m[0][2], -kLightDistance * world.m[1][2], -kLightDistance * world.m[2][2]);
  top->AddChild(RefPtr<SceneObject>(light.Get()));
  GraphicsScene* scene = SceneOf(m_pLevel);
  if (!scene) {
    ReportAssert("pGScene", __FILE__, __LINE__);
    return;
  }
  scene->AddSceneObject(RefPtr<SceneObject>(top.Get()), true);
}

void EntityModelViewerFrame::CreateUI() {
  SetMinSize(wxSize(400, 400));
  m_pRenderingCanvas = new ToolRenderingCanvas(this, m_pLevel);
  m_pRenderingCanvas->Init();
  m_pRenderingCanvas->SetBackgroundColour(wxColour(128, 128, 128, 255));
  ToolViewport* viewport = ToolViewport::Create(ToolViewport::kPerspective, SceneOf(m_pLevel), m_pRenderingCanvas);
  if (viewport) {
    viewport->level = m_pLevel;
    m_pRenderingCanvas->SetViewport(viewport);
  } else {
    ReportAssert("pViewport", __FILE__, __LINE__);
  }
  if (!m_pEntity) ReportAssert("m_pEntity", __FILE__, __LINE__);
  m_pRenderingCanvas->SetToolMode(ToolRenderingCanvas::kOrbit);
  m_pRenderingCanvas->UpdateGizmo();
  m_pRenderingCanvas->FocusSelection();
  if (viewport) {
    viewport->backgroundColor[0] = 128;
    viewport->backgroundColor[1] = 128;
    viewport->backgroundColor[2] = 128;
    viewport->backgroundColor[3] = 255;
  }
  m_AuiManager.AddPane(m_pRenderingCanvas, wxAuiPaneInfo()
                                               .Caption("Rendering View")
                                               .CaptionVisible(true)
                                               .Centre()
                                               .Position(0)
                                               .CloseButton(false)
                                               .MinSize(200, 200));
}

bool EntityModelViewerFrame::OnSceneUpdateNotify(Message* message) {
  auto* update = dynamic_cast<SceneUpdateNotify*>(message);
  if (!update || !m_pLevel || update->guid != m_LevelGuid) return false;
  Refresh(false);
  // Consumed here, so the canvas's own handler never sees it: redraw the view too.
  if (m_pRenderingCanvas) m_pRenderingCanvas->Refresh(false);
  return true;
}

bool EntityModelViewerFrame::Refind(AssetLocation& location) {
  AssetService* service = GetService<AssetService>();
  AssetManager* assets = service ? service->GetManager() : nullptr;
  return assets && assets->Refind(location);
}

bool EntityModelViewerFrame::IsOutdated(const Message& removal) {
  AssetService* service = GetService<AssetService>();
  AssetManager* assets = service ? service->GetManager() : nullptr;
  return assets && assets->IsOutdatedRemoval(removal);
}

bool EntityModelViewerFrame::NamesAsset(const Message& removal, const AssetLocation& location) {
  auto* removed = dynamic_cast<const AssetMsg*>(&removal);
  AssetService* service = GetService<AssetService>();
  AssetManager* assets = service ? service->GetManager() : nullptr;
  if (!removed || !assets || assets->IsOutdatedRemoval(removal)) return false;
  // Known by its Guid: a removal before it may have moved the asset into the freed
  // slot, or re-indexed its package.
  const AssetLocation current = assets->FollowLocation(location);
  return removed->location.guid == current.guid && removed->location.type == current.type;
}

void EntityModelViewerFrame::CloseBecause(const std::string& why) {
  Log::Info("[%s] %s; the editor closes", GetTitle().utf8_string().c_str(), why.c_str());
  // The preview entity may go before the frame does: stop listening now.
  UnregisterMessageHandlers();
  Close(false);
}

bool EntityModelViewerFrame::OnAssetRemoved(Message* message) {
  auto* removed = dynamic_cast<AssetMsg*>(message);
  if (!removed || IsOutdated(*message)) return false;
  const AssetLocation& location = removed->location;
  std::string why;
  if (NamesAsset(*message, m_WatchedAssetLocation) && !Refind(m_WatchedAssetLocation))
    why = "The asset " + AssetLocationToString(m_WatchedAssetLocation) + " was removed";
  if (m_pTemporaryModelAsset && location.guid == m_TemporaryAssetGuid) {
    // Already deleted by its package: nothing is left to remove at teardown.
    m_pTemporaryModelAsset = nullptr;
    if (why.empty()) why = "Its working model " + AssetLocationToString(location) + " was removed";
  }
  // The packages hear of a removal first and drop the reference from the temporary
  // model, so the preview entity's own model, which hears of it after this frame,
  // still tells what the model used.
  auto uses = [&](EntityModel* model) { return model && model->UsesAsset(location); };
  if (why.empty() &&
      ((m_pTemporaryModelAsset && uses(dynamic_cast<EntityModel*>(m_pTemporaryModelAsset->GetEntityModel()))) ||
       (m_pEntity && uses(m_pEntity->GetModel()))))
    why = "The asset " + AssetLocationToString(location) + " that the model uses was removed";
  if (!why.empty()) CloseBecause(why);
  return false;
}

void EntityModelViewerFrame::ReleasePreview() {
  m_AuiManager.UnInit();
  if (m_pTemporaryModelAsset) {
    AssetService* service = GetService<AssetService>();
    AssetManager* assets = service ? service->GetManager() : nullptr;
    if (AssetPackage* temporary = assets ? assets->GetTemporaryPackage() : nullptr)
      temporary->RemoveAsset(m_pTemporaryModelAsset->GetLocation());
    m_pTemporaryModelAsset = nullptr;
  }
  UnregisterMessageHandlers();
  if (m_pLevel)
    if (LevelService* levels = GetService<LevelService>()) levels->DestroyLevel(m_LevelGuid);
  m_pLevel = nullptr;
  m_pEntity = nullptr;
  m_LevelGuid = Guid{};
}

}  // namespace Tamrin
