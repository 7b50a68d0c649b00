#include <algorithm>
#include <filesystem>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/popupwin.h>
#include <wx/textdlg.h>

#include "editor/assets/AssetListCtrl.h"
#include "editor/assets/AssetManagerWindow.h"
#include "engine/asset/AssetMessages.h"
#include "engine/scene/AssetMsg.h"
#include "tests/common/TestSupport.h"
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

}  // namespace
}  // namespace EditorTest
