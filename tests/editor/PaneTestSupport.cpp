/*
 * Stands up the engine services, one package, one current level and a shown frame, so that a test
 * can put an editor pane on top of them. SetUp fills raw pointers that the helpers use without
 * checking, so the helpers are valid only between a completed SetUp and TearDown. Tests post
 * messages and call Dispatch to have them handled, while file dialogs are answered through a hook
 * that AnswerFiles installs. TearDown goes backwards: hook, window, queued messages, services,
 * log. The grid variant adds a second frame that has to go before the base tears down.
 */
#include "tests/editor/PaneTestSupport.h"

#include <filesystem>

#include <wx/app.h>

#include "engine/asset/AssetFactory.h"
#include "engine/core/DebugService.h"
#include "engine/core/Log.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/LevelComponentFactory.h"
#include "engine/world/physics/PhysicsScene.h"
#include "tests/common/TestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace EditorTest {

namespace fs = std::filesystem;

void PaneFixture::SetUp() {
  WxTest::SetUp();
  // A skip or fatal failure in the base only returns from the base, so it is tested here. Leaving
  // early keeps host and manager null, which TearDown checks for.
  if (IsSkipped() || HasFatalFailure()) return;
  work = TestSupport::WorkDir();
  RenderTest::EnterExeFolder();
  fs::create_directories("../Data/Package");
  fs::create_directories("../Data/Level");
  RenderTest::StartLog();
  RegisterSceneObjectFactory();
  RegisterAssetFactory();
  RegisterEntityModelPropertyFactory();
  RegisterLevelComponentFactory();
  manager = std::make_unique<ServiceManager>();
  manager->AddService(std::make_unique<GraphicsSceneService>());
  manager->AddService(std::make_unique<PostalService>());
  manager->AddService(std::make_unique<PhysicsSceneService>());
  manager->AddService(std::make_unique<EntityService>());
  manager->AddService(std::make_unique<AssetService>());
  manager->AddService(std::make_unique<LevelService>());
  manager->AddService(std::make_unique<DebugService>());
  // These pointers are borrowed from services the manager owns, so they dangle once TearDown
  // resets it.
  post = GetService<PostalService>();
  levels = GetService<LevelService>();
  assets = GetService<AssetService>()->GetManager();
  assets->CreatePackage("Models");
  package = assets->m_AssetPackageCont[0];
  package->path = "../Data/Package/Models.apg";
  level = levels->CreateEmptyLevel(NewGuid(), "Edited");
  ASSERT_NE(level, nullptr);
  ASSERT_TRUE(levels->SetCurrentLevel(level->GetGuid()));
  // Messages queued during set-up are delivered now, before a window exists, so they do not mix
  // with those a test causes.
  post->Dispatch();
  host = new wxFrame(nullptr, wxID_ANY, "pane", wxPoint(20, 20), wxSize(800, 600));
  host->Show();
}

void PaneFixture::TearDown() {
  // The hook captures this fixture, so it must not outlive it.
  SetFileChoiceHook({});
  if (host) {
    // Destroy only schedules a top-level window for deletion. The yield carries it out while the
    // services its panes may use still exist.
    host->Destroy();
    if (wxTheApp) wxTheApp->Yield(true);
    host = nullptr;
  }
  if (manager) {
    post->ReleaseQueued();
    manager->Shutdown();
    manager.reset();
  }
  Log::Close();
}

void PaneFixture::Dispatch() {
  post->Dispatch();
  wxTheApp->Yield(true);
}

// Each call replaces the earlier hook together with its unused answers. The queue sits behind a
// shared pointer so that copies of the hook draw from one list. From a working folder /t/Exe,
// "../Data/A.apg" is handed over as /t/Data/A.apg.
void PaneFixture::AnswerFiles(std::vector<std::vector<std::string>> answers) {
  auto queue = std::make_shared<std::vector<std::vector<std::string>>>(std::move(answers));
  SetFileChoiceHook([this, queue](wxWindow*, const FileRequest& request, std::vector<wxString>& paths) {
    fileRequests.push_back(request);
    // Running out of answers fails the test but reports a cancel, so the code under test can carry
    // on.
    if (queue->empty()) {
      ADD_FAILURE() << "an unexpected file dialog: " << request.message.utf8_string();
      return false;
    }
    // Copied, because the erase below destroys the front element.
    const std::vector<std::string> chosen = queue->front();
    queue->erase(queue->begin());
    // The dialog gives full paths; the test names files from the working folder.
    for (const std::string& path : chosen)
      paths.push_back(wxString::FromUTF8(fs::absolute(path).lexically_normal().string()));
    return !chosen.empty();
  });
}

void PaneFixture::HoldAssetRequests() {
  post->RemoveHandler(MessageType::ImportAssetRequest, GetService<AssetService>());
  post->RemoveHandler(MessageType::LoadAssetPackageRequest, GetService<AssetService>());
}

// Calls the service's handler directly instead of posting, so the request is handled before this
// returns and does not depend on the removed subscription.
void PaneFixture::HandOn(const std::vector<const ImportAssetRequest*>& requests) {
  for (const ImportAssetRequest* request : requests)
    GetService<AssetService>()->OnImportAssetRequest(const_cast<ImportAssetRequest*>(request));
}

void PaneFixture::HandOn(const std::vector<const LoadAssetPackageRequest*>& requests) {
  for (const LoadAssetPackageRequest* request : requests)
    GetService<AssetService>()->OnAssetPackageLoadRequest(const_cast<LoadAssetPackageRequest*>(request));
}

AssetEntityModel* PaneFixture::AddModel(const std::string& name) {
  AssetEntityModel* asset = AssetEntityModel::CreateNew(name);
  static_cast<EntityModel*>(asset->GetEntityModel())->SetProperty(new EntityModelTransformProperty);
  package->AddAsset(asset);
  return asset;
}

Entity* PaneFixture::AddEntity(AssetEntityModel* model, const std::string& name) {
  return Entities()->AddEntity(static_cast<EntityModel*>(model->GetEntityModel()), name);
}

// Looks the component up in the fixture's own level on each call. The result is null if the
// component is not an EntityManager.
EntityManager* PaneFixture::Entities() const {
  return dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
}

void GridPaneFixture::SetUp() {
  PaneFixture::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  frame = new GridFrame;
  frame->Show();
}

void GridPaneFixture::TearDown() {
  // Must precede the base TearDown, whose yield completes this deletion too. The frame exists only
  // if the base SetUp finished, so the host that triggers the yield exists as well.
  if (frame) frame->Destroy();
  PaneFixture::TearDown();
}

}  // namespace EditorTest
