/*
 * Lays out four level canvases in two columns, each column split by its own horizontal sash, and
 * keeps them sized and pointed at the current level. Create registers the message handlers and
 * then builds the layout, which needs a current level. Level messages then swap the level and
 * scene in the canvases and their viewports, or clear them. One canvas is active at a time;
 * Maximize moves it into a spare holder that covers the window, and Restore puts it back.
 */
#include "editor/views/RenderingWindow.h"

#include "editor/views/ToolViewport.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/world/Level.h"
#include "engine/world/LevelService.h"

namespace Tamrin {

namespace {

const wxColour kGrey(100, 100, 100, 255);

Level* CurrentLevel() {
  auto* levels = GetService<LevelService>();
  return levels ? levels->GetCurrentLevel() : nullptr;
}

GraphicsScene* SceneOf(Level* level) {
  return level ? dynamic_cast<GraphicsScene*>(level->GetComponent(LevelComponent::Type::GraphicsScene)) : nullptr;
}

// Resizes without moving. Null is accepted, so OnSize can call it whether or not the layout was
// built.
void SizeTo(wxWindow* window, const wxSize& size) {
  if (window) window->SetSize(window->GetPosition().x, window->GetPosition().y, size.x, size.y);
}

}  // namespace

// ---- the canvases and their holders

wxBEGIN_EVENT_TABLE(MainEditorRenderingCanvas, ToolRenderingCanvas)
  EVT_LEFT_DOWN(MainEditorRenderingCanvas::OnMainLeftDown)
  EVT_PAINT(MainEditorRenderingCanvas::OnPaint)
wxEND_EVENT_TABLE()

MainEditorRenderingCanvas* MainEditorRenderingCanvas::Create(wxWindow* parent, RenderingWindow* owner, Level* level) {
  auto* canvas = new MainEditorRenderingCanvas(parent, owner, level);
  canvas->Init();
  return canvas;
}

// wx searches this class's event table before the base one, so the base press handling is called
// by name here before the canvas becomes the active one.
void MainEditorRenderingCanvas::OnMainLeftDown(wxMouseEvent& event) {
  OnLeftDown(event);
  if (m_pOwner) m_pOwner->SetActiveCanvas(this);
}

// Reads m_active, so SetActive has to be called first, as SetActiveCanvas does.
void MainEditorRenderingCanvas::UpdateLabelColour() {
  if (!m_pLabel) return;
  m_pLabel->SetForegroundColour(m_active ? wxColour(255, 255, 255, 255) : wxColour(0, 0, 0, 255));
  m_pLabel->Refresh(true);
}

wxBEGIN_EVENT_TABLE(RenderingCanvasHoldWindow, wxWindow)
  EVT_SIZE(RenderingCanvasHoldWindow::OnSize)
wxEND_EVENT_TABLE()

RenderingCanvasHoldWindow::RenderingCanvasHoldWindow(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel") {}

// Follows the child pointer, not wx's list of children, so whoever moves a canvas into a holder
// must set child too.
void RenderingCanvasHoldWindow::OnSize(wxSizeEvent& event) {
  if (child) child->SetSize(event.GetSize().x, event.GetSize().y);
}

wxBEGIN_EVENT_TABLE(RenderingWindowPane, wxWindow)
  EVT_SIZE(RenderingWindowPane::OnSize)
wxEND_EVENT_TABLE()

RenderingWindowPane::RenderingWindowPane(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel") {}

void RenderingWindowPane::OnSize(wxSizeEvent&) {
  if (child) SizeTo(child, GetClientSize());
}

// ---- splitters

wxBEGIN_EVENT_TABLE(RenderingWindowSplitterVertical, wxSplitterWindow)
  EVT_SIZE(RenderingWindowSplitterVertical::OnSize)
wxEND_EVENT_TABLE()

RenderingWindowSplitterVertical::RenderingWindowSplitterVertical(wxWindow* parent)
    : wxSplitterWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D, "splitter") {}

// Keeps the sash as a share of the width so that OnSize can restore it: 250 of 1000 is 0.25, and
// at a width of 800 the sash goes to 200. A width of zero keeps the old ratio and avoids the
// division.
bool RenderingWindowSplitterVertical::OnSashPositionChange(int position) {
  const bool result = wxSplitterWindow::OnSashPositionChange(position);
  const int width = GetClientSize().x;
  if (width > 0) ratio = float(position) / float(width);
  return result;
}

// The event is not skipped, so the splitter's own size handling does not run; passing true makes
// SetSashPosition lay out the panes.
void RenderingWindowSplitterVertical::OnSize(wxSizeEvent& event) {
  SetSashPosition(int(ratio * float(event.GetSize().x)), true);
}

wxBEGIN_EVENT_TABLE(RenderingWindowSplitterHorizontal, wxSplitterWindow)
  EVT_SIZE(RenderingWindowSplitterHorizontal::OnSize)
wxEND_EVENT_TABLE()

RenderingWindowSplitterHorizontal::RenderingWindowSplitterHorizontal(wxWindow* parent)
    : wxSplitterWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D, "splitter") {}

bool RenderingWindowSplitterHorizontal::OnSashPositionChange(int position) {
  const bool result = wxSplitterWindow::OnSashPositionChange(position);
  const int height = GetClientSize().y;
  if (height > 0) ratio = float(position) / float(height);
  // The other column follows so that both sashes stay level. Its ratio is copied as well, because
  // its own OnSize works from that.
  if (linked) {
    linked->SetSashPosition(position, true);
    linked->ratio = ratio;
  }
  return result;
}

// Moves both sashes while the drag is still going on. The ratios are left alone here;
// OnSashPositionChange stores them.
int RenderingWindowSplitterHorizontal::OnSashPositionChanging(int position) {
  const int result = wxSplitterWindow::OnSashPositionChanging(position);
  SetSashPosition(position, true);
  if (linked) linked->SetSashPosition(position, true);
  return result;
}

void RenderingWindowSplitterHorizontal::OnSize(wxSizeEvent& event) {
  SetSashPosition(int(ratio * float(event.GetSize().y)), true);
}

// ---- the window

wxBEGIN_EVENT_TABLE(RenderingWindow, wxWindow)
  EVT_SIZE(RenderingWindow::OnSize)
wxEND_EVENT_TABLE()

RenderingWindow* RenderingWindow::Create(wxWindow* parent) {
  // The window takes the parent's client size at once, because CreateLayout halves that size to
  // place the sashes.
  auto* window = new RenderingWindow(parent, parent->GetClientSize());
  window->RegisterMessageHandlers();
  window->CreateLayout();
  return window;
}

RenderingWindow::RenderingWindow(wxWindow* parent, const wxSize& size)
    : wxWindow(parent, wxID_ANY, wxPoint(0, 0), size, 0, "panel") {}

// Handlers are removed so that no message reaches a destroyed object. wx destroys child windows in
// the base destructor, after this body, so the canvases can still be called here.
RenderingWindow::~RenderingWindow() {
  UnregisterMessageHandlers();
  for (MainEditorRenderingCanvas* canvas : m_canvases)
    if (canvas) canvas->UnregisterMessageHandlers();
}

// Every type added here needs its removal in UnregisterMessageHandlers.
void RenderingWindow::RegisterMessageHandlers() {
  PostalService* post = GetService<PostalService>();
  if (!post) return;
  post->AddHandler<RenderingWindow, &RenderingWindow::OnCurrentLevelChanged>(MessageType::CurrentLevelChanged, this);
  post->AddHandler<RenderingWindow, &RenderingWindow::OnLevelRemoved>(MessageType::LevelRemoved, this);
}

void RenderingWindow::UnregisterMessageHandlers() {
  PostalService* post = GetService<PostalService>();
  if (!post) return;
  post->RemoveHandler(MessageType::CurrentLevelChanged, this);
  post->RemoveHandler(MessageType::LevelRemoved, this);
}

void RenderingWindow::CreateLayout() {
  Level* level = CurrentLevel();
  if (!level) return;
  GraphicsScene* scene = SceneOf(level);
  if (!scene) ReportAssert("pGScene", "RenderingWindow", 238);

  m_pVertical = new RenderingWindowSplitterVertical(this);
  auto* leftPane = new RenderingWindowPane(m_pVertical);
  auto* rightPane = new RenderingWindowPane(m_pVertical);
  const wxSize client = GetClientSize();
  SizeTo(m_pVertical, client);
  m_pVertical->SetMinimumPaneSize(100);
  m_pVertical->SetSashGravity(1.0);
  m_pVertical->SplitVertically(leftPane, rightPane, client.x / 2);

  // Builds one column: a splitter in the pane, two holders in the splitter and a canvas in each.
  // The canvases go to slots first and first + 1, so a column's top and bottom need consecutive
  // indexes. It reads the pane's size, so the vertical split must come before it. The flag only
  // decides whether the minimum size is set before or after the split.
  auto makeColumn = [&](RenderingWindowPane* pane, int first, bool minimumFirst) {
    auto* splitter = new RenderingWindowSplitterHorizontal(pane);
    pane->child = splitter;
    RenderingCanvasHoldWindow* holds[2] = {new RenderingCanvasHoldWindow(splitter),
                                           new RenderingCanvasHoldWindow(splitter)};
    for (int i = 0; i < 2; ++i) {
      m_canvases[first + i] = MainEditorRenderingCanvas::Create(holds[i], this, level);
      m_canvases[first + i]->SetBackgroundColour(kGrey);
      holds[i]->child = m_canvases[first + i];
    }
    const wxSize paneClient = pane->GetClientSize();
    SizeTo(splitter, paneClient);
    if (minimumFirst) splitter->SetMinimumPaneSize(100);
    splitter->SetSashGravity(1.0);
    splitter->SplitHorizontally(holds[0], holds[1], paneClient.y / 2);
    if (!minimumFirst) splitter->SetMinimumPaneSize(100);
    return splitter;
  };
  m_pLeft = makeColumn(leftPane, kTopLeft, true);
  m_pRight = makeColumn(rightPane, kTopRight, false);
  m_pLeft->linked = m_pRight;
  m_pRight->linked = m_pLeft;

  // Indexed like m_canvases, so the order here decides which view each corner shows.
  const int types[4] = {ToolViewport::kLeft, ToolViewport::kFront, ToolViewport::kTop, ToolViewport::kPerspective};
  for (int i = 0; i < 4; ++i) {
    MainEditorRenderingCanvas* canvas = m_canvases[i];
    ToolViewport* viewport = ToolViewport::Create(types[i], scene, canvas);
    const wxColour colour = canvas->GetBackgroundColour();
    // The viewport takes over the canvas grey channel by channel, here 100, 100, 100 and 255.
    viewport->backgroundColor[0] = colour.Red();
    viewport->backgroundColor[1] = colour.Green();
    viewport->backgroundColor[2] = colour.Blue();
    viewport->backgroundColor[3] = colour.Alpha();
    canvas->SetViewport(viewport);
    viewport->level = level;
    canvas->GetParent()->SetBackgroundColour(colour);
  }
  for (int i : {kTopLeft, kBottomLeft, kTopRight}) m_canvases[i]->GetToolViewport()->SetOption(Viewport::Wireframe, true);
  ToolViewport* perspective = m_canvases[kBottomRight]->GetToolViewport();
  for (Viewport::Option option : {Viewport::SkyBox, Viewport::Shadow, Viewport::SSAO, Viewport::UI})
    perspective->SetOption(option, true);

  // A direct child of this window beside the vertical splitter, so it can take the whole area when
  // Maximize hides the splitter.
  m_pSpare = new RenderingCanvasHoldWindow(this);
  m_pSpare->Hide();
  m_pSpare->SetBackgroundColour(kGrey);
  SetActiveCanvas(m_canvases[kBottomRight]);
}

void RenderingWindow::SetToolMode(int mode) {
  for (MainEditorRenderingCanvas* canvas : m_canvases)
    if (canvas) canvas->SetToolMode(mode);
}

// The old canvas is switched off before the new one is switched on, so two are never marked active
// together. Null or the canvas already active changes nothing, not even the focus.
void RenderingWindow::SetActiveCanvas(MainEditorRenderingCanvas* canvas) {
  if (!canvas || canvas == m_pActiveCanvas) return;
  if (m_pActiveCanvas && m_pActiveCanvas->IsActive()) {
    m_pActiveCanvas->SetActive(false);
    m_pActiveCanvas->UpdateLabelColour();
    m_pActiveCanvas->Refresh(false);
  }
  m_pActiveCanvas = canvas;
  if (!canvas->IsActive()) {
    canvas->SetActive(true);
    canvas->UpdateLabelColour();
    canvas->Refresh(false);
  }
  canvas->SetFocus();
}

// A remembered parent means that a canvas is already maximized, so a second call does nothing. The
// old holder keeps its child pointer, which is why Restore only has to reparent the canvas.
void RenderingWindow::Maximize() {
  if (!m_pActiveCanvas || !m_pSpare || m_pRememberedParent) return;
  m_pRememberedParent = m_pActiveCanvas->GetParent();
  m_pActiveCanvas->Reparent(m_pSpare);
  m_pSpare->child = m_pActiveCanvas;
  m_pActiveCanvas->SetFocus();
  SizeTo(m_pActiveCanvas, m_pSpare->GetClientSize());
  m_pVertical->Hide();
  m_pSpare->Show();
}

void RenderingWindow::Restore() {
  if (!m_pActiveCanvas || !m_pRememberedParent) return;
  const wxSize size = m_pRememberedParent->GetClientSize();
  m_pActiveCanvas->Reparent(m_pRememberedParent);
  SizeTo(m_pActiveCanvas, size);
  m_pActiveCanvas->SetFocus();
  // Clearing this lets Maximize work again. The spare's child is cleared below for a similar
  // reason: later resizes of the spare must not reach a canvas that is back in its column.
  m_pRememberedParent = nullptr;
  m_pVertical->Show();
  m_pSpare->Hide();
  m_pSpare->child = nullptr;
}

// The level comes from the LevelService, not from the message. With no current level the canvases
// are left as they are; OnLevelRemoved does the clearing.
bool RenderingWindow::OnCurrentLevelChanged(Message*) {
  Level* level = CurrentLevel();
  if (!level) return false;
  for (MainEditorRenderingCanvas* canvas : m_canvases) {
    if (!canvas) continue;
    canvas->SetLevel(level);
    if (ToolViewport* viewport = canvas->GetToolViewport()) {
      viewport->GetSceneView().scene = SceneOf(level);
      viewport->level = level;
    }
    canvas->Refresh(false);
  }
  return false;
}

// The message is not examined: any removal clears the level and scene pointers in all canvases,
// and they stay null until the next CurrentLevelChanged that finds a level.
bool RenderingWindow::OnLevelRemoved(Message*) {
  for (MainEditorRenderingCanvas* canvas : m_canvases) {
    if (!canvas) continue;
    canvas->SetLevel(nullptr);
    if (ToolViewport* viewport = canvas->GetToolViewport()) {
      viewport->GetSceneView().scene = nullptr;
      viewport->level = nullptr;
    }
  }
  return false;
}

// The spare is resized even while hidden, so Maximize can take its client size straight away.
void RenderingWindow::OnSize(wxSizeEvent&) {
  const wxSize client = GetClientSize();
  SizeTo(m_pVertical, client);
  SizeTo(m_pSpare, client);
}

}  // namespace Tamrin
