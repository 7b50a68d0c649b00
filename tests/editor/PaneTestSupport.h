#pragma once

// The services the editor's panes stand on, a shown frame to host a pane, and the
// file dialogs answered by the test.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>

#include "editor/assets/FileChoice.h"
#include "engine/asset/AssetMessages.h"
#include "engine/asset/AssetService.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/world/Entity.h"
#include "engine/world/LevelService.h"
#include "tests/editor/WxTestSupport.h"

namespace EditorTest {

using namespace Tamrin;

class PaneFixture : public WxTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Delivers the queued messages, then the window events they caused.
  void Dispatch();

  // Answers the coming file dialogs in order: the chosen paths as the program stores
  // them (relative to its folder, "../Data/..."), or an empty list for Cancel.
  void AnswerFiles(std::vector<std::vector<std::string>> answers);

  // The asset service consumes import and load requests; while held, they reach the
  // other subscribers (a spy), and the test hands them on.
  void HoldAssetRequests();
  void HandOn(const std::vector<const ImportAssetRequest*>& requests);
  void HandOn(const std::vector<const LoadAssetPackageRequest*>& requests);

  // An entity-model asset with a Transform in the package, and an entity of it.
  AssetEntityModel* AddModel(const std::string& name);
  Entity* AddEntity(AssetEntityModel* model, const std::string& name);
  EntityManager* Entities() const;

  std::filesystem::path work;  // the test's folder; the program's folder is work/Exe
  std::unique_ptr<ServiceManager> manager;
  PostalService* post = nullptr;
  LevelService* levels = nullptr;
  AssetManager* assets = nullptr;
  AssetPackage* package = nullptr;
  Level* level = nullptr;
  wxFrame* host = nullptr;
  std::vector<FileRequest> fileRequests;  // every file dialog asked, in order
};

// The services, and a grid to hold rows of the editor's own kinds.
class GridPaneFixture : public PaneFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  GridFrame* frame = nullptr;
};

}  // namespace EditorTest
