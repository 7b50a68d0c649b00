/*
 * Builds the editor's main window in a fixed order: menus, tool bars, docked panes, then one
 * layout pass that places them together. Create is the way in, since the constructor is private
 * and leaves the docking manager without a window. The tool bars are filled from the small tables
 * below, whose ids come from the same Command enum as the menu items. The current tool mode is
 * kept in the frame and handed to the view window once that exists.
 */
#include "editor/frame/EditorFrame.h"

#include <cstdlib>

#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/bitmap.h>
#include <wx/log.h>
#include <wx/menu.h>

#include "editor/assets/AssetManagerWindow.h"
#include "editor/properties/EntityPropertyEditor.h"
#include "editor/views/EntityListView.h"
#include "editor/views/RenderingWindow.h"
#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"

namespace Tamrin {

namespace {

// Relative to the working directory, so the icons are found only when the program runs where this
// path leads to them.
constexpr const char* kIconFolder = "../Data/Graphics/UI/Tool/Icons/";
constexpr int kIconSize = 24;

// A missing or broken icon leaves an empty picture and a log line, never a box.
wxBitmap LoadIcon(const char* name) {
  const std::string path = std::string(kIconFolder) + name + ".bmp";
  wxBitmap bitmap;
  {
    // Silences wx's own messages about the file until the closing brace; the failure is reported
    // below through the engine log instead.
    wxLogNull quiet;
    bitmap.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_BMP);
  }
  if (bitmap.IsOk()) return bitmap;
  Log::Error("[EditorFrame::Create] Icon [%s] Load Failed", path.c_str());
  return wxBitmap(kIconSize, kIconSize);
}

struct ToolRow {
  int id;
  const char* help;
  const char* icon;  // the picture is <icon>00, the disabled one <icon>01
};

const ToolRow kUndoBar[] = {{EditorFrame::kUndo, "Undo", "Undo"}, {EditorFrame::kRedo, "Redo", "Redo"}};
const ToolRow kModeBar[] = {
    {EditorFrame::kSelectMode, "Select Entity", "Select"},
    {EditorFrame::kMoveMode, "Move Entity", "Move"},
    {EditorFrame::kRotateMode, "Rotate Entity", "Rotate"},
    {EditorFrame::kUniformScaleMode, "Uniform Scale", "UniformScale"},
    {EditorFrame::kScaleMode, "Nonuniform Scale", "NonuniformScale"},
    {EditorFrame::kOrbitMode, "Orbit around selected entity", "Orbit"},
};
const ToolRow kShaderBar[] = {{EditorFrame::kReloadShaders, "Reload All Shader", "ShaderReload"}};
const ToolRow kPlayBar[] = {{EditorFrame::kPlay, "play in editor", "Play"}};
const ToolRow kViewBar[] = {{EditorFrame::kExpandView, "expand/collapse focus viewport", "Expand"},
                            {EditorFrame::kFocusSelection, "focus on selected entity", "Focus"}};

// N is deduced from the table, so a bar grows with its rows. With radio set, the adjacent tools
// form one group in which a single tool is down at a time.
template <size_t N>
wxAuiToolBar* MakeToolBar(wxWindow* parent, const ToolRow (&rows)[N], bool radio) {
  auto* bar = new wxAuiToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
  bar->SetToolBitmapSize(wxSize(kIconSize, kIconSize));
  for (const ToolRow& row : rows) {
    const std::string picture = std::string(row.icon) + "00";
    // Radio tools load no second picture: given a null bitmap, wx derives the disabled look from
    // the normal one. On the other bars, a row with icon "Undo" loads Undo00.bmp and Undo01.bmp.
    const wxBitmap disabled = radio ? wxNullBitmap : LoadIcon((std::string(row.icon) + "01").c_str());
    bar->AddTool(row.id, wxEmptyString, LoadIcon(picture.c_str()), disabled, radio ? wxITEM_RADIO : wxITEM_NORMAL,
                 row.help, wxEmptyString, nullptr);
  }
  // Lays out the tools just added, so it has to follow the last AddTool.
  bar->Realize();
  return bar;
}

}  // namespace

EditorFrame::EditorFrame(const wxString& title, const wxSize& size)
    : BaseFrame(nullptr, title, size), m_auiManager(nullptr, wxAUI_MGR_DEFAULT) {}

// The manager hooks into the frame's event handling and has to let go before the window is
// destroyed.
EditorFrame::~EditorFrame() { m_auiManager.UnInit(); }

EditorFrame* EditorFrame::Create() {
  const INILoader* config = ServiceManager::Instance() ? &ServiceManager::Instance()->GetConfig() : nullptr;
  // atoi turns empty or non-numeric text into 0, and without a ServiceManager the size is 0 as
  // well; the frame goes full screen below in either case.
  const int width = config ? std::atoi(config->GetString("Resolution_Width").c_str()) : 0;
  const int height = config ? std::atoi(config->GetString("Resolution_Height").c_str()) : 0;
  auto* frame = new EditorFrame("Tamrin Editor", wxSize(width, height));
  // The manager needs its window before it can lay anything out. The panes added by the next calls
  // take their places together at the single Update.
  frame->m_auiManager.SetManagedWindow(frame);
  frame->CreateMenus();
  frame->CreateToolBars();
  frame->CreatePanes();
  frame->m_auiManager.Update();
  // Style 0 names no parts to hide, so the menu bar stays visible in full screen.
  frame->ShowFullScreen(true, 0);
  frame->Maximize();
  return frame;
}

void EditorFrame::CreateMenus() {
  // Each menu passes to the bar on Append, and the bar to the frame in SetMenuBar, so nothing here
  // is deleted by hand.
  auto* bar = new wxMenuBar;
  auto* system = new wxMenu;
  system->Append(kSystemSetting, "System Setting", wxEmptyString);
  system->Append(kQuit, "Quit", wxEmptyString);
  bar->Append(system, "&System");
  auto* level = new wxMenu;
  level->Append(kNewLevel, "New Level", wxEmptyString);
  level->Append(kLoadLevel, "Load Level", wxEmptyString);
  level->Append(kSaveLevel, "Save Level", wxEmptyString);
  level->Append(kSaveLevelAs, "Save Level As", wxEmptyString);
  level->Append(kLevelSetting, "Level Setting", wxEmptyString);
  level->Append(kSkyBoxConfig, "SkyBox Config", wxEmptyString);
  bar->Append(level, "&Level");
  auto* ai = new wxMenu;
  ai->Append(kCreateNavMesh, "Create Navigation Mesh", wxEmptyString);
  ai->Append(kDeleteNavMesh, "Delete Navigation Mesh", wxEmptyString);
  ai->Append(kUpdateNavMesh, "Update Navigation Mesh", wxEmptyString);
  ai->AppendSeparator();
  ai->Append(kUpdateHidingSpots, "Update Hiding Spots", wxEmptyString);
  bar->Append(ai, "&AI");
  auto* lighting = new wxMenu;
  lighting->Append(kConfigLighting, "Config Lighting", wxEmptyString);
  bar->Append(lighting, "&Lighting");
  auto* ocean = new wxMenu;
  ocean->Append(kConfigOcean, "Config Ocean", wxEmptyString);
  bar->Append(ocean, "&Ocean");
  auto* debug = new wxMenu;
  debug->Append(kStatistics, "Statistics", wxEmptyString);
  debug->Append(kSaveHeap, "Save Heap Allocation Data", wxEmptyString);
  bar->Append(debug, "&Debug");
  SetMenuBar(bar);
}

void EditorFrame::CreateToolBars() {
  wxAuiToolBar* bars[] = {MakeToolBar(this, kUndoBar, false), MakeToolBar(this, kModeBar, true),
                          MakeToolBar(this, kShaderBar, false), MakeToolBar(this, kPlayBar, false)};
  wxAuiToolBar* viewBar = MakeToolBar(this, kViewBar, false);
  // The undo, mode, shader and play bars get positions 0 to 3 in one top row; the bound has to
  // match the array above.
  for (int i = 0; i < 4; ++i) m_auiManager.AddPane(bars[i], wxAuiPaneInfo().ToolbarPane().Top().Row(0).Position(i));
  // Pinned to the bottom edge: it cannot float, dock at another side or be resized.
  m_auiManager.AddPane(viewBar, wxAuiPaneInfo()
                                    .ToolbarPane()
                                    .Bottom()
                                    .Floatable(false)
                                    .TopDockable(false)
                                    .LeftDockable(false)
                                    .RightDockable(false)
                                    .Fixed());
}

void EditorFrame::CreatePanes() {
  m_pNotebook = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxAUI_NB_TOP | wxAUI_NB_TAB_SPLIT | wxAUI_NB_TAB_MOVE |
                                      wxAUI_NB_TAB_EXTERNAL_MOVE | wxAUI_NB_SCROLL_BUTTONS | wxNO_BORDER);
  m_pages = AddEditorPages(*m_pNotebook);
  m_pAssetManagerWindow = m_pages.assetManager;
  m_auiManager.AddPane(m_pNotebook,
                       wxAuiPaneInfo().Right().Position(0).CloseButton(false).CaptionVisible(false).MinSize(400, 100));

  m_pRenderingWindow = RenderingWindow::Create(this);
  m_auiManager.AddPane(m_pRenderingWindow,
                       wxAuiPaneInfo().Centre().Position(0).CloseButton(false).CaptionVisible(false).MinSize(100, 100));
  // Gives the new views the mode that GetToolMode already reports, 1 at the start, so that both
  // agree.
  m_pRenderingWindow->SetToolMode(m_toolMode);
}

}  // namespace Tamrin
