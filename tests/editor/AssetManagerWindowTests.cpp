#include <algorithm>
#include <filesystem>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/popupwin.h>
#include <wx/textdlg.h>

#include "editor/assets/AssetEditors.h"
#include "editor/assets/AssetListCtrl.h"
#include "editor/assets/AssetManagerWindow.h"
#include "editor/views/AssetDragDrop.h"
#include "engine/asset/AssetMessages.h"
#include "engine/scene/AssetMsg.h"
#include "engine/world/EntityProperties.h"
#include "tests/common/TestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/editor/PaneTestSupport.h"

namespace EditorTest {
namespace {

namespace fs = std::filesystem;

class AssetManagerWindowTest : public PaneFixture {
 protected:
  void SetUp() override {
    PaneFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    window = new AssetManagerWindow(host);
    window->SetUp();
    host->SetSizer(new wxBoxSizer(wxVERTICAL));
    host->GetSizer()->Add(window, 1, wxEXPAND);
    host->Layout();
    wxTheApp->Yield(true);
  }

  AssetListView& Assets() { return *window->GetAssetListView(); }
  AssetPackageListView& Packages() { return *window->GetPackageListView(); }

  std::vector<std::string> Rows(wxListCtrl& list, int column = 0) {
    std::vector<std::string> rows;
    for (long i = 0; i < list.GetItemCount(); ++i) rows.push_back(list.GetItemText(i, column).utf8_string());
    return rows;
  }

  // The labels of the popup's buttons, top to bottom.
  static std::vector<std::string> Buttons(wxPopupTransientWindow* popup) {
    std::vector<std::string> labels;
    if (!popup) return labels;
    std::vector<wxButton*> buttons;
    for (wxWindow* panel : popup->GetChildren())
      for (wxWindow* child : panel->GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child)) buttons.push_back(button);
    std::sort(buttons.begin(), buttons.end(),
              [](wxButton* a, wxButton* b) { return a->GetPosition().y < b->GetPosition().y; });
    for (wxButton* button : buttons) labels.push_back(button->GetLabel().utf8_string());
    return labels;
  }

  // Opens the list's popup and presses one of its buttons.
  template <class List>
  void PressPopupButton(List& list, int id) {
    list.ShowPopup(wxPoint(5, 5));
    ASSERT_NE(list.GetPopup(), nullptr);
    Click(*list.GetPopup(), id);
    wxTheApp->Yield(true);
  }

  // Answers the next text prompt with the text, or cancels it for an empty one.
  static void AnswerText(const wxString& text) {
    ScheduleInModalLoop([text] {
      auto* dialog = FindModal<wxTextEntryDialog>();
      ASSERT_NE(dialog, nullptr) << "no text prompt";
      dialog->SetValue(text);
      dialog->EndModal(text.empty() ? wxID_CANCEL : wxID_OK);
    });
  }

  AssetMaterial* AddNamedMaterial(const std::string& name) {
    AssetMaterial* material = AssetMaterial::CreateNew(name);
    package->AddAsset(material);
    return material;
  }

  AssetManagerWindow* window = nullptr;
};

TEST_F(AssetManagerWindowTest, ImportedImageBecomesATextureRowOfTheShownPackage) {
  fs::create_directories(work / "Data/Graphics");
  fs::copy_file(TestSupport::SourceDir() / "Data/Shader/Random.png", work / "Data/Graphics/Stone.png");
  ASSERT_EQ(Packages().GetItemCount(), 1);
  EXPECT_EQ(Assets().GetShownPackage(), 0);

  HoldAssetRequests();
  PostOfficeSpy spy({MessageType::ImportAssetRequest, MessageType::AssetAdded});
  AnswerFiles({{"../Data/Graphics/Stone.png"}});
  PressPopupButton(Assets(), AssetListView::kImportAsset);
  ASSERT_EQ(fileRequests.size(), 1u);
  EXPECT_EQ(fileRequests[0].message, "Select files to import");
  EXPECT_TRUE(fileRequests[0].style & wxFD_MULTIPLE);
  Dispatch();

  const auto requests = spy.Of<ImportAssetRequest>(MessageType::ImportAssetRequest);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]->path, "../Data/Graphics/Stone.png");
  EXPECT_EQ(requests[0]->index, 0);
  EXPECT_EQ(Assets().GetItemCount(), 0);
  HandOn(requests);  // the asset service imports and announces the asset
  Dispatch();
  ASSERT_EQ(spy.Of<AssetMsg>(MessageType::AssetAdded).size(), 1u);
  ASSERT_EQ(Assets().GetItemCount(), 1);
  EXPECT_EQ(Rows(Assets(), 1), std::vector<std::string>{"Texture"});
  EXPECT_EQ(Assets().GetRowLocations()[0].type, AssetType::Texture);
  EXPECT_EQ(package->groups[AssetType::Texture].size(), 1u);
}

TEST_F(AssetManagerWindowTest, ImportCancelledPostsNothing) {
  HoldAssetRequests();
  PostOfficeSpy spy({MessageType::ImportAssetRequest});
  AnswerFiles({{}});
  PressPopupButton(Assets(), AssetListView::kImportAsset);
  Dispatch();
  EXPECT_TRUE(spy.Types().empty());
}

TEST_F(AssetManagerWindowTest, PackagesAreCreatedSavedRemovedAndLoadedAgain) {
  AddModel("Rock");
  Dispatch();
  // A new package has no file: save-all asks for one; cancelling stops the save.
  AnswerText("Props");
  PressPopupButton(Packages(), AssetPackageListView::kNewPackage);
  Dispatch();
  EXPECT_EQ(Rows(Packages()), (std::vector<std::string>{"Models", "Props"}));
  EXPECT_EQ(Packages().GetSelectedPackage(), 0);
  EXPECT_EQ(Rows(Assets()), std::vector<std::string>{"Rock"});

  AnswerFiles({{}});
  EXPECT_FALSE(AssetManagerWindow::SaveAllPackages(&Packages()));
  EXPECT_TRUE(fs::exists(work / "Data/Package/Models.apg"));
  ASSERT_EQ(fileRequests.size(), 1u);
  EXPECT_EQ(fileRequests[0].defaultFile, "Props");
  EXPECT_TRUE(fileRequests[0].style & wxFD_OVERWRITE_PROMPT);
  EXPECT_TRUE(assets->m_AssetPackageCont[1]->path.empty());

  // Answered, the path is kept, and the next save-all asks nothing.
  AnswerFiles({{"../Data/Package/Props.apg"}});
  EXPECT_TRUE(AssetManagerWindow::SaveAllPackages(&Packages()));
  EXPECT_EQ(assets->m_AssetPackageCont[1]->path, "../Data/Package/Props.apg");
  EXPECT_TRUE(AssetManagerWindow::SaveAllPackages(&Packages()));
  EXPECT_EQ(fileRequests.size(), 2u);

  // Remove acts without asking.
  Packages().SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  EXPECT_EQ(Packages().GetSelectedPackage(), 1);
  PressPopupButton(Packages(), AssetPackageListView::kRemovePackage);
  Dispatch();
  EXPECT_EQ(Rows(Packages()), std::vector<std::string>{"Models"});

  HoldAssetRequests();
  PostOfficeSpy spy({MessageType::LoadAssetPackageRequest});
  AnswerFiles({{"../Data/Package/Props.apg"}});
  PressPopupButton(Packages(), AssetPackageListView::kLoadPackage);
  Dispatch();
  const auto requests = spy.Of<LoadAssetPackageRequest>(MessageType::LoadAssetPackageRequest);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]->path, "../Data/Package/Props.apg");
  HandOn(requests);
  Dispatch();
  EXPECT_EQ(Rows(Packages()), (std::vector<std::string>{"Models", "Props"}));
  EXPECT_EQ(Assets().GetShownPackage(), 0);
}

TEST_F(AssetManagerWindowTest, ALoadedPackageIsDrawnWithItsOwnMaterials) {
  {
    AssetPackage crate(0);
    crate.name = "Crate";
    AssetMaterial* wood = AssetMaterial::CreateNew("Wood");
    crate.AddAsset(wood);
    RefPtr<MeshObject> mesh(new MeshObject(SceneTest::MakeTriangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})));
    mesh->materialInstance.materialLocation = wood->GetLocation();
    RefPtr<TopSceneNode> root(new TopSceneNode);
    root->AddChild(mesh);
    auto* graph = new AssetSceneGraph;
    graph->SetSceneGraph(root);
    crate.AddAsset(graph);
    ASSERT_TRUE(crate.Save("../Data/Package/Crate.apg"));
  }
  Dispatch();
  AnswerFiles({{"../Data/Package/Crate.apg"}});
  PressPopupButton(Packages(), AssetPackageListView::kLoadPackage);
  Dispatch();  // the request
  Dispatch();  // the package's arrival
  ASSERT_EQ(Rows(Packages()), (std::vector<std::string>{"Models", "Crate"}));
  const AssetPackage& crate = *assets->m_AssetPackageCont[1];
  auto* graph = static_cast<AssetSceneGraph*>(crate.groups[AssetType::SceneGraph].at(0));
  auto* mesh = static_cast<MeshObject*>(graph->GetSceneGraph()->GetChild(0).Get());
  EXPECT_EQ(mesh->materialInstance.material,
            static_cast<AssetMaterial*>(crate.groups[AssetType::Material].at(0))->GetMaterial());
}

TEST_F(AssetManagerWindowTest, LoadPostsOneRequestPerChosenFileInOrder) {
  HoldAssetRequests();
  PostOfficeSpy spy({MessageType::LoadAssetPackageRequest});
  AnswerFiles({{"../Data/Package/A.apg", "../Data/Package/B.apg", "../Data/C.apg"}, {}});
  PressPopupButton(Packages(), AssetPackageListView::kLoadPackage);
  PressPopupButton(Packages(), AssetPackageListView::kLoadPackage);
  Dispatch();
  std::vector<std::string> paths;
  for (const auto* request : spy.Of<LoadAssetPackageRequest>(MessageType::LoadAssetPackageRequest))
    paths.push_back(request->path);
  EXPECT_EQ(paths, (std::vector<std::string>{"../Data/Package/A.apg", "../Data/Package/B.apg", "../Data/C.apg"}));
  EXPECT_EQ(fileRequests[0].message, "Select files to load");
}

TEST_F(AssetManagerWindowTest, SaveAllStopsAtTheFirstFailure) {
  assets->CreatePackage("Broken");
  assets->CreatePackage("Later");
  assets->m_AssetPackageCont[1]->path = "../Data/NoSuchFolder/Broken.apg";
  assets->m_AssetPackageCont[2]->path = "../Data/Package/Later.apg";
  EXPECT_FALSE(AssetManagerWindow::SaveAllPackages(&Packages()));
  EXPECT_TRUE(fs::exists(work / "Data/Package/Models.apg"));
  EXPECT_FALSE(fs::exists(work / "Data/Package/Later.apg"));
  const std::string log = RenderTest::LogText();
  EXPECT_NE(log.find("[AssetManagerWindow::SavePackage] SavePackage[Broken] to [../Data/NoSuchFolder/Broken.apg] Failed"),
            std::string::npos);
  EXPECT_NE(log.find("[AssetManagerWindow::SaveAllPackages] SavePackage[Broken]"), std::string::npos);
}

TEST_F(AssetManagerWindowTest, NewPackageWithAnEmptyNameDoesNothingAndNamesMayRepeat) {
  AnswerText("");
  PressPopupButton(Packages(), AssetPackageListView::kNewPackage);
  Dispatch();
  EXPECT_EQ(assets->m_AssetPackageCont.size(), 1u);
  for (int i = 0; i < 2; ++i) {
    AnswerText("Unnamed Package");
    PressPopupButton(Packages(), AssetPackageListView::kNewPackage);
    Dispatch();
  }
  EXPECT_EQ(Rows(Packages()), (std::vector<std::string>{"Models", "Unnamed Package", "Unnamed Package"}));
}

TEST_F(AssetManagerWindowTest, RenamingAPackageRowRenamesThePackageUnlessCancelled) {
  SendListEvent(Packages(), wxEVT_LIST_END_LABEL_EDIT, 0, "Other", true);
  EXPECT_EQ(package->name, "Models");
  SendListEvent(Packages(), wxEVT_LIST_END_LABEL_EDIT, 5, "Other");
  EXPECT_EQ(package->name, "Models");
  SendListEvent(Packages(), wxEVT_LIST_END_LABEL_EDIT, 0, wxString::FromUTF8("Stein \u00e4"));
  EXPECT_EQ(package->name, "Stein \u00e4");
  ASSERT_TRUE(AssetManagerWindow::SaveAllPackages(&Packages()));
  AssetPackage reread(5);
  ASSERT_TRUE(reread.Load("../Data/Package/Models.apg"));
  EXPECT_EQ(reread.name, "Stein \u00e4");
}

TEST_F(AssetManagerWindowTest, PopupButtonsFollowTheSelection) {
  Packages().ShowPopup(wxPoint(5, 5));
  EXPECT_EQ(Buttons(Packages().GetPopup()), (std::vector<std::string>{"New Package", "Load Package",
                                                                      "Remove Package", "Save Package",
                                                                      "Save All Packages"}));
  Assets().ShowPopup(wxPoint(5, 5));
  EXPECT_EQ(Buttons(Assets().GetPopup()),
            (std::vector<std::string>{"New Entity Model", "New Material", "Import Asset"}));
  AddModel("Rock");
  Assets().Clear();
  Assets().Fill();
  Assets().SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  Assets().ShowPopup(wxPoint(5, 5));
  EXPECT_EQ(Buttons(Assets().GetPopup()), (std::vector<std::string>{"New Entity Model", "New Material",
                                                                    "Import Asset", "Remove Asset", "Clone Asset"}));
  // With no package shown the asset list opens nothing.
  assets->RemovePackage(0);
  Dispatch();
  EXPECT_EQ(Packages().GetItemCount(), 0);
  Assets().ShowPopup(wxPoint(5, 5));
  EXPECT_EQ(Assets().GetPopup(), nullptr);
  Packages().ShowPopup(wxPoint(5, 5));
  EXPECT_EQ(Buttons(Packages().GetPopup()),
            (std::vector<std::string>{"New Package", "Load Package", "Save All Packages"}));
}

TEST_F(AssetManagerWindowTest, ARightClickOpensThePopupWhereThePointerIs) {
  const wxPoint at(10, Packages().GetClientSize().y - 4);
  MouseClickAt(Packages(), at, wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(PumpEventsUntil([&] { return Packages().GetPopup() && Packages().GetPopup()->IsShown(); }));
  // Near the bottom edge the popup is moved up to end where the list ends.
  const wxRect popup = Packages().GetPopup()->GetScreenRect();
  const wxRect list = Packages().GetScreenRect();
  EXPECT_EQ(popup.GetBottom(), list.GetBottom());
  EXPECT_EQ(popup.x, Packages().ClientToScreen(at).x);
}

TEST_F(AssetManagerWindowTest, NewAssetsGoIntoTheShownPackage) {
  AnswerText("Rock");
  PressPopupButton(Assets(), AssetListView::kNewEntityModel);
  AnswerText("Glass");
  PressPopupButton(Assets(), AssetListView::kNewMaterial);
  AnswerText("");
  PressPopupButton(Assets(), AssetListView::kNewMaterial);
  EXPECT_EQ(Rows(Assets()), (std::vector<std::string>{"Glass", "Rock"}));
  EXPECT_EQ(Rows(Assets(), 1), (std::vector<std::string>{"Material", "EntityModel"}));
  ASSERT_EQ(package->groups[AssetType::EntityModel].size(), 1u);
  auto* model = static_cast<EntityModel*>(
      static_cast<AssetEntityModel*>(package->groups[AssetType::EntityModel][0])->GetEntityModel());
  auto* transform = dynamic_cast<EntityModelTransformProperty*>(model->GetProperty(0));
  ASSERT_NE(transform, nullptr);
  EXPECT_EQ(transform->scale, Vec3F(1, 1, 1));
  EXPECT_EQ(transform->overrideMask, 0u);
}

TEST_F(AssetManagerWindowTest, CloneNamesCountOnPastTheTakenNumbers) {
  struct Case {
    std::string name;
    std::string expected;
  };
  AddNamedMaterial("Rock");
  AddNamedMaterial("Rock7");
  AddNamedMaterial("Rock007");
  AddNamedMaterial("12");
  AddModel("Rock1");  // another kind: not counted
  const Case cases[] = {
      {"Rock", "Rock1"},      {"Rock", "Rock2"},          {"Rock1", "Rock3"},   {"Rock7", "Rock8"},
      {"Rock007", "Rock9"},   {"12", "13"},
      {"Big99999999999999999999", "Big999999999999999999991"},
  };
  for (const Case& c : cases) {
    const std::string clone = AssetListView::MakeUniqueName(c.name, AssetType::Material);
    EXPECT_EQ(clone, c.expected) << c.name;
    AddNamedMaterial(clone);
  }
}

TEST_F(AssetManagerWindowTest, CloneAndRemoveKeepRowsAndLocationsInStep) {
  AssetMaterial* first = AddNamedMaterial("A");
  AddNamedMaterial("B");
  AssetMaterial* third = AddNamedMaterial("C");
  Assets().Clear();
  Assets().Fill();
  Assets().SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  PressPopupButton(Assets(), AssetListView::kCloneAsset);
  EXPECT_EQ(Rows(Assets()), (std::vector<std::string>{"A", "B", "C", "A1"}));

  Assets().SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  PressPopupButton(Assets(), AssetListView::kRemoveAsset);
  Dispatch();
  EXPECT_EQ(Rows(Assets()), (std::vector<std::string>{"A", "C", "A1"}));
  EXPECT_EQ(Assets().GetSelectedRow(), -1);
  // The last material moved into the freed slot; its row follows it.
  for (size_t row = 0; row < 3; ++row)
    EXPECT_EQ(AssetAt(Assets().GetRowLocations()[row])->name, Rows(Assets())[row]) << row;
  EXPECT_EQ(AssetAt(Assets().GetRowLocations()[0]), first);
  EXPECT_EQ(AssetAt(Assets().GetRowLocations()[1]), third);
}

TEST_F(AssetManagerWindowTest, TheListShowsOnlyItsKindsAndNoWorkingCopies) {
  AddNamedMaterial("Glass");
  AddModel("Rock");
  auto* filtered = new AssetListCtrl(host, wxID_ANY, wxSize(300, 200), wxLC_REPORT, 1u << AssetType::Material);
  filtered->AddColumns();
  filtered->SetShownPackage(0);
  filtered->Fill();
  EXPECT_EQ(Rows(*filtered), std::vector<std::string>{"Glass"});

  // An editor's working copy is announced like any asset, and gets no row; rows of
  // announced assets are added whatever package holds them.
  AssetMaterial* copy = AssetMaterial::CreateNew("Glass copy");
  copy->hidden = true;
  assets->GetTemporaryPackage()->AddAsset(copy);
  AssetMaterial* visible = AssetMaterial::CreateNew("Shown");
  assets->GetTemporaryPackage()->AddAsset(visible);
  post->Post(AssetMsg::Create(copy->GetLocation(), MessageType::AssetAdded));
  post->Post(AssetMsg::Create(visible->GetLocation(), MessageType::AssetAdded));
  Dispatch();
  EXPECT_EQ(Rows(Assets()), std::vector<std::string>{"Shown"});
}

TEST_F(AssetManagerWindowTest, ADragCarriesTheSelectedRowsLocation) {
  AddNamedMaterial("Glass");
  AssetMaterial* stone = AddNamedMaterial("Stone");
  Assets().Clear();
  Assets().Fill();
  EXPECT_EQ(Assets().MakeDragObject(), nullptr);
  Assets().SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  const auto object = Assets().MakeDragObject();
  ASSERT_NE(object, nullptr);
  // As a drop target receives it.
  std::vector<uint8_t> bytes(object->GetDataSize(object->GetPreferredFormat()));
  ASSERT_TRUE(object->GetDataHere(object->GetPreferredFormat(), bytes.data()));
  ASSERT_EQ(bytes.size(), size_t(AssetLocation::kRecordSize));
  EXPECT_EQ(DnDAssetLocationObject::Decode(bytes.data()), stone->GetLocation());
}

TEST_F(AssetManagerWindowTest, RenamingAnAssetRowRenamesTheAsset) {
  AssetMaterial* glass = AddNamedMaterial("Glass");
  Assets().Clear();
  Assets().Fill();
  SendListEvent(Assets(), wxEVT_LIST_END_LABEL_EDIT, 0, "Stone", true);
  EXPECT_EQ(glass->name, "Glass");
  SendListEvent(Assets(), wxEVT_LIST_END_LABEL_EDIT, 0, "");
  EXPECT_EQ(glass->name, "");
}

TEST_F(AssetManagerWindowTest, AnEditorThatFailsToOpenIsNotReportedAsMissing) {
  AssetMaterial* material = AddNamedMaterial("Wood");
  auto* animation = new AssetAnimation;
  animation->name = "Walk";
  package->AddAsset(animation);
  // Without the Temporary package no editor can make its working copy.
  assets->DeleteTemporaryPackage();
  EXPECT_FALSE(OpenAssetEditor(material, host));
  EXPECT_FALSE(OpenAssetEditor(animation, host));
  assets->Init();
  const std::string log = RenderTest::LogText();
  EXPECT_NE(log.find("[AssetListView::OpenEditor] The Material editor for [Wood] could not be opened"),
            std::string::npos);
  EXPECT_EQ(log.find("No editor for asset kind [Material]"), std::string::npos);
  EXPECT_NE(log.find("No editor for asset kind [Animation]"), std::string::npos);
}

}  // namespace
}  // namespace EditorTest
