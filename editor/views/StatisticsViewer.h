/*
 * Declares a frame whose timer calls back into it to refresh the list on each page. It is built in
 * two steps: the constructor makes an empty window, then Setup adds the pages and starts the
 * timer. Pages are children of the notebook and panels children of their page, so wxWidgets
 * destroys them, while the frame deletes the timer itself.
 */
#pragma once

// A frame listing the debug service's recorded samples, one page per statistic,
// newest first, growing once a second.

#include <cstdint>
#include <vector>

#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/timer.h>

namespace Tamrin {

class Statistics;
class StatisticsViewer;

class StatisticsViewerTimer : public wxTimer {
 public:
  explicit StatisticsViewerTimer(StatisticsViewer* viewer) : m_pViewer(viewer) {}
  void Notify() override;

 private:
  StatisticsViewer* m_pViewer;
};

class StatisticsGraphPanel : public wxPanel {
 public:
  StatisticsGraphPanel(wxWindow* parent, int32_t index);

 private:
  int32_t m_index;
};

class StatisticsListPanel : public wxListCtrl {
 public:
  StatisticsListPanel(wxWindow* parent, int32_t index);

  void SetStatistics();
  void CreateColumns();
  void UpdateRows();

 private:
  void OnSize(wxSizeEvent& event);

  int32_t m_index;
  // Null without a debug service; UpdateRows then adds nothing.
  Statistics* m_pStatistics = nullptr;
  // Tells an empty list from one that has shown sample 0, since m_lastShown is 0 in both cases.
  bool m_firstFill = true;
  uint32_t m_lastShown = 0;
  wxDECLARE_EVENT_TABLE();
};

class StatisticsViewPanel : public wxPanel {
 public:
  StatisticsViewPanel(wxWindow* parent, int32_t index);
  ~StatisticsViewPanel() override;

  StatisticsGraphPanel* GetGraphPanel() const { return m_pGraphPanel; }
  StatisticsListPanel* GetListPanel() const { return m_pListPanel; }

 private:
  wxAuiManager m_auiManager;
  int32_t m_index;
  StatisticsGraphPanel* m_pGraphPanel = nullptr;
  StatisticsListPanel* m_pListPanel = nullptr;
};

class StatisticsViewer : public wxFrame {
 public:
  explicit StatisticsViewer(wxWindow* parent);
  ~StatisticsViewer() override;

  void Setup();
  void UpdatePages();
  const std::vector<StatisticsViewPanel*>& GetPages() const { return m_pages; }
  StatisticsViewerTimer* GetTimer() const { return m_pTimer; }

 private:
  wxAuiManager m_auiManager;
  StatisticsViewerTimer* m_pTimer = nullptr;
  // Borrowed pointers; the notebook owns the pages.
  std::vector<StatisticsViewPanel*> m_pages;
};

}  // namespace Tamrin
