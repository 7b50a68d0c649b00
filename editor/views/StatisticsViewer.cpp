/*
 * Shows the debug service's statistics in a tabbed frame that refreshes itself on a timer. Setup
 * builds one page per caption and starts the timer; each tick runs UpdatePages, which has every
 * page's list append the samples it has not shown yet. The page index ties things together: it
 * picks the caption and the statistic the list reads. The graph panels are laid out beside the
 * lists but receive no data here.
 */
#include "editor/views/StatisticsViewer.h"

#include <string>

#include <wx/aui/auibook.h>

#include "editor/properties/EditorText.h"
#include "engine/core/DebugService.h"
#include "engine/core/ServiceManager.h"

namespace Tamrin {

namespace {
const char* const kCaptions[] = {"HeapUsage", "VertexBuffer", "IndexBuffer", "TextureCount"};
}  // namespace

void StatisticsViewerTimer::Notify() { m_pViewer->UpdatePages(); }

StatisticsGraphPanel::StatisticsGraphPanel(wxWindow* parent, int32_t index)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      m_index(index) {}

wxBEGIN_EVENT_TABLE(StatisticsListPanel, wxListCtrl)
  EVT_SIZE(StatisticsListPanel::OnSize)
wxEND_EVENT_TABLE()

StatisticsListPanel::StatisticsListPanel(wxWindow* parent, int32_t index)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_THEME, wxDefaultValidator,
                 "listCtrl"),
      m_index(index) {}

// Without a debug service the statistic stays null, and the list still gets its two columns, the
// second with an empty heading.
void StatisticsListPanel::SetStatistics() {
  DebugService* debug = GetService<DebugService>();
  m_pStatistics = debug ? debug->GetStatistics(uint32_t(m_index)) : nullptr;
  CreateColumns();
}

void StatisticsListPanel::CreateColumns() {
  InsertColumn(0, "Time", wxLIST_FORMAT_LEFT);
  InsertColumn(1, m_pStatistics ? Wide(m_pStatistics->GetLabel()) : wxString(), wxLIST_FORMAT_LEFT);
}

void StatisticsListPanel::UpdateRows() {
  if (!m_pStatistics) return;
  // Samples are numbered from the start of recording, so dropped ones still count. With 5 dropped
  // and 3 held, n runs 5, 6, 7 and the Time column reads 6, 7, 8.
  const uint32_t first = m_pStatistics->GetDropped();
  for (uint32_t k = 0; k < m_pStatistics->GetSampleCount(); ++k) {
    const uint32_t n = first + k;
    // The first-fill flag lets sample 0 through, which n <= m_lastShown would otherwise skip.
    if (!m_firstFill && n <= m_lastShown) continue;
    m_firstFill = false;
    m_lastShown = n;
    const long row = InsertItem(0, std::to_string(uint64_t(n) + 1));
    SetItem(row, 1, std::to_string(m_pStatistics->GetSample(k)));
  }
}

void StatisticsListPanel::OnSize(wxSizeEvent& event) {
  // A size event can arrive before CreateColumns has run, when there are no columns to resize.
  if (GetColumnCount() >= 2) {
    SetColumnWidth(0, 100);
    SetColumnWidth(1, GetClientSize().x - 100);
  }
  event.Skip();
}

StatisticsViewPanel::StatisticsViewPanel(wxWindow* parent, int32_t index)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      m_auiManager(nullptr, wxAUI_MGR_DEFAULT),
      m_index(index) {
  m_auiManager.SetManagedWindow(this);
  m_pGraphPanel = new StatisticsGraphPanel(this, index);
  m_pListPanel = new StatisticsListPanel(this, index);
  m_pListPanel->SetStatistics();
  m_auiManager.AddPane(m_pListPanel,
                       wxAuiPaneInfo().Left().Position(0).CloseButton(false).MinSize(400, 200).CaptionVisible(false));
  m_auiManager.AddPane(m_pGraphPanel,
                       wxAuiPaneInfo().Centre().Position(0).CloseButton(false).MinSize(200, 200).CaptionVisible(false));
  m_auiManager.Update();
}

// The manager hooks itself into the managed window's event handling, so it must be detached before
// that window is destroyed.
StatisticsViewPanel::~StatisticsViewPanel() { m_auiManager.UnInit(); }

StatisticsViewer::StatisticsViewer(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, "Statistics Viewer", wxDefaultPosition, wxSize(1000, 500), wxDEFAULT_FRAME_STYLE,
              "frame"),
      m_auiManager(nullptr, wxAUI_MGR_DEFAULT) {}

StatisticsViewer::~StatisticsViewer() {
  // The timer goes first, so no tick can reach a viewer that is being torn down. The pointer is
  // null if Setup was not called, which delete accepts.
  delete m_pTimer;
  m_auiManager.UnInit();
}

// Call once, after construction: it assigns m_pTimer and appends to m_pages.
void StatisticsViewer::Setup() {
  m_pTimer = new StatisticsViewerTimer(this);
  m_pTimer->Start(1000);
  m_auiManager.SetManagedWindow(this);
  auto* notebook = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxAUI_NB_TOP | wxAUI_NB_TAB_SPLIT | wxAUI_NB_TAB_MOVE |
                                         wxAUI_NB_TAB_EXTERNAL_MOVE | wxAUI_NB_SCROLL_BUTTONS | wxNO_BORDER);
  for (int32_t index = 0; index < 4; ++index) {
    auto* page = new StatisticsViewPanel(notebook, index);
    notebook->AddPage(page, kCaptions[index], false);
    m_pages.push_back(page);
  }
  m_auiManager.AddPane(notebook,
                       wxAuiPaneInfo().Centre().Position(0).CloseButton(false).MinSize(200, 200).CaptionVisible(false));
  m_auiManager.Update();
}

void StatisticsViewer::UpdatePages() {
  for (StatisticsViewPanel* page : m_pages) page->GetListPanel()->UpdateRows();
  Refresh(true);
}

}  // namespace Tamrin
