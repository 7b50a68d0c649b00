#pragma once

#include <wx/splitter.h>
#include <wx/window.h>

#include "editor/views/ToolRenderingCanvas.h"

namespace Tamrin {

class Level;
class Message;
class RenderingWindow;
class RenderingWindowSplitterHorizontal;

// One of the four views of the main window.
class MainEditorRenderingCanvas : public ToolRenderingCanvas {
 public:
  static MainEditorRenderingCanvas* Create(wxWindow* parent, RenderingWindow* owner, Level* level);
  MainEditorRenderingCanvas(wxWindow* parent, RenderingWindow* owner, Level* level)
      : ToolRenderingCanvas(parent, level), m_pOwner(owner) {}

  void UpdateLabelColour() override;
  bool IsActive() const { return m_active; }
  void SetActive(bool active) { m_active = active; }

 private:
  void OnMainLeftDown(wxMouseEvent& event);
  RenderingWindow* m_pOwner;
  bool m_active = false;
  wxDECLARE_EVENT_TABLE();
};

// A plain window that keeps its one child sized to itself.
class RenderingCanvasHoldWindow : public wxWindow {
 public:
  explicit RenderingCanvasHoldWindow(wxWindow* parent);
  MainEditorRenderingCanvas* child = nullptr;

 private:
  void OnSize(wxSizeEvent& event);
  wxDECLARE_EVENT_TABLE();
};

class RenderingWindowPane : public wxWindow {
 public:
  explicit RenderingWindowPane(wxWindow* parent);
  RenderingWindowSplitterHorizontal* child = nullptr;

 private:
  void OnSize(wxSizeEvent& event);
  wxDECLARE_EVENT_TABLE();
};

// Keeps its sash at the same proportion of its width when resized.
class RenderingWindowSplitterVertical : public wxSplitterWindow {
 public:
  explicit RenderingWindowSplitterVertical(wxWindow* parent);
  bool OnSashPositionChange(int newSashPosition) override;
  float ratio = 0.5f;

 private:
  void OnSize(wxSizeEvent& event);
  wxDECLARE_EVENT_TABLE();
};

// Keeps its proportion of its height and moves its linked twin's sash with its own.
class RenderingWindowSplitterHorizontal : public wxSplitterWindow {
 public:
  explicit RenderingWindowSplitterHorizontal(wxWindow* parent);
  bool OnSashPositionChange(int newSashPosition) override;
  int OnSashPositionChanging(int newSashPosition) override;
  float ratio = 0.5f;
  RenderingWindowSplitterHorizontal* linked = nullptr;

 private:
  void OnSize(wxSizeEvent& event);
  wxDECLARE_EVENT_TABLE();
};

// The main window's centre: four views two by two (LEFT, FRONT / TOP, PERSPECTIVE),
// one of them active, which can fill the window alone. The views follow the current
// level through messages 16 and 17.
class RenderingWindow : public wxWindow {
 public:
  enum { kTopLeft = 0, kBottomLeft = 1, kTopRight = 2, kBottomRight = 3 };

  static RenderingWindow* Create(wxWindow* parent);
  RenderingWindow(wxWindow* parent, const wxSize& size);
  ~RenderingWindow() override;

  void RegisterMessageHandlers();
  void UnregisterMessageHandlers();
  void CreateLayout();
  void SetToolMode(int mode);
  void SetActiveCanvas(MainEditorRenderingCanvas* canvas);
  void Maximize();
  void Restore();

  MainEditorRenderingCanvas* GetCanvas(int i) const { return m_canvases[i]; }
  MainEditorRenderingCanvas* GetActiveCanvas() const { return m_pActiveCanvas; }
  RenderingWindowSplitterVertical* GetVerticalSplitter() const { return m_pVertical; }
  RenderingWindowSplitterHorizontal* GetLeftSplitter() const { return m_pLeft; }
  RenderingWindowSplitterHorizontal* GetRightSplitter() const { return m_pRight; }
  RenderingCanvasHoldWindow* GetSpareHoldWindow() const { return m_pSpare; }

  bool maximized = false;

 private:
  bool OnCurrentLevelChanged(Message* message);
  bool OnLevelRemoved(Message* message);
  void OnSize(wxSizeEvent& event);

  RenderingWindowSplitterVertical* m_pVertical = nullptr;
  RenderingWindowSplitterHorizontal* m_pLeft = nullptr;
  RenderingWindowSplitterHorizontal* m_pRight = nullptr;
  MainEditorRenderingCanvas* m_canvases[4] = {nullptr, nullptr, nullptr, nullptr};
  RenderingCanvasHoldWindow* m_pSpare = nullptr;
  wxWindow* m_pRememberedParent = nullptr;
  MainEditorRenderingCanvas* m_pActiveCanvas = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace Tamrin
