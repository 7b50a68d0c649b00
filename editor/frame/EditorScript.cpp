/*
 * Drives the editor from a list of text lines, one per timer tick.
 * StartEditorScriptFromEnvironment reads the whole file, creates the single runner and ties its
 * life to the frame. On each tick the current line is split into words and run, and the result
 * decides whether to move on, try the same line again or stop the session. The choose-file and
 * dialog-row lines do nothing by themselves: they store answers that the next menu or
 * package-button line uses up, so they have to come before it.
 */
#include "editor/frame/EditorScript.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include <wx/filename.h>
#include <wx/propgrid/propgrid.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "editor/properties/EditorText.h"
#include "editor/assets/AssetManagerWindow.h"
#include "editor/assets/FileChoice.h"
#include "editor/dialogs/LevelSettingsDialogs.h"
#include "editor/frame/EditorFrame.h"
#include "editor/views/AssetDragDrop.h"
#include "editor/views/RenderingWindow.h"
#include "editor/views/ToolViewport.h"
#include "engine/asset/Asset.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetPackage.h"
#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"
#include "engine/world/LevelService.h"
#include "engine/world/EntityModel.h"

namespace Tamrin {

namespace {

struct Named {
  const char* name;
  int id;
};

// The names a session may write after "menu". A command left out of this table, such as kQuit,
// cannot be played and fails the line.
constexpr Named kMenus[] = {
    {"NewLevel", EditorFrame::kNewLevel},       {"LoadLevel", EditorFrame::kLoadLevel},
    {"SaveLevel", EditorFrame::kSaveLevel},     {"SaveLevelAs", EditorFrame::kSaveLevelAs},
    {"LevelSetting", EditorFrame::kLevelSetting}, {"SkyBoxConfig", EditorFrame::kSkyBoxConfig},
    {"ConfigOcean", EditorFrame::kConfigOcean}, {"ConfigLighting", EditorFrame::kConfigLighting},
    {"UpdateNavMesh", EditorFrame::kUpdateNavMesh}, {"UpdateHidingSpots", EditorFrame::kUpdateHidingSpots},
};

constexpr Named kPackageButtons[] = {
    {"NewPackage", AssetPackageListView::kNewPackage},
    {"LoadPackage", AssetPackageListView::kLoadPackage},
    {"SaveAllPackages", AssetPackageListView::kSaveAllPackages},
};

constexpr Named kViews[] = {
    {"LEFT", ToolViewport::kLeft},   {"RIGHT", ToolViewport::kRight}, {"TOP", ToolViewport::kTop},
    {"BOTTOM", ToolViewport::kBottom}, {"FRONT", ToolViewport::kFront}, {"BACK", ToolViewport::kBack},
    {"PERSPECTIVE", ToolViewport::kPerspective},
};

// The match is exact, including case. A miss is nullopt rather than a special number, because 0
// can be a real id.
template <size_t N>
std::optional<int> Lookup(const Named (&table)[N], const std::string& name) {
  for (const Named& entry : table)
    if (name == entry.name) return entry.id;
  return std::nullopt;
}

// A step that cannot be done yet (a package still loading, views not on screen) is
// tried again at every tick for this long before the session fails.
constexpr int kTickMs = 100;
// 200 tries at 100 ms each come to about 20 seconds for one line.
constexpr int kPatienceTicks = 200;

// Plays the session's lines one per tick, so that the events each line causes are
// handled before the next.
class EditorScriptRunner : public wxTimer {
 public:
  // The hook holds a bare pointer to this runner, so the destructor has to take it out again.
  EditorScriptRunner(EditorFrame* frame, std::string path, std::vector<std::string> lines)
      : m_frame(frame), m_path(std::move(path)), m_lines(std::move(lines)) {
    SetFileChoiceHook([this](wxWindow*, const FileRequest& request, std::vector<wxString>& paths) {
      return AnswerFileChoice(request, paths);
    });
  }
  ~EditorScriptRunner() override { SetFileChoiceHook({}); }

  void Notify() override {
    // A line that opens a modal dialog runs the event loop, which ticks again.
    if (m_busy || !m_frame) return;
    m_busy = true;
    Tick();
    m_busy = false;
  }

 private:
  enum class Result { kDone, kNotYet, kFailed };

  // Handles one line. Blank and comment lines use up a tick too, and the tick after the last line
  // stops the timer.
  void Tick() {
    if (m_next >= m_lines.size()) {
      Log::Info("[EditorScript] Done");
      Stop();
      return;
    }
    const std::vector<std::string> words = SplitEditorScriptLine(m_lines[m_next]);
    // The order of the tests matters: a quoted "" gives an empty first word, which has no
    // character to compare with '#'.
    if (words.empty() || words[0].empty() || words[0][0] == '#') {
      ++m_next;
      return;
    }
    // Logged on the first try only, so a line that waits does not fill the log.
    if (m_waited == 0) Log::Info("[EditorScript] %s", m_lines[m_next].c_str());
    std::string error;
    switch (Run(words, error)) {
      case Result::kDone:
        ++m_next;
        m_waited = 0;
        break;
      case Result::kNotYet:
        // Tries 1 to 199 leave m_next alone, so the next tick runs the same line; the 200th fails
        // with the reason the last try gave.
        if (++m_waited < kPatienceTicks) break;
        Fail(error.empty() ? "not ready in time" : error);
        break;
      case Result::kFailed:
        Fail(error);
        break;
    }
  }

  void Fail(const std::string& error) {
    Log::Error("[EditorScript] %s line %u [%s]: %s", m_path.c_str(), unsigned(m_next + 1), m_lines[m_next].c_str(),
               error.c_str());
    Stop();
  }

  // Fills in the error for kNotYet as well as kFailed, because Tick reports it if the waiting runs
  // out.
  Result Run(const std::vector<std::string>& words, std::string& error) {
    const std::string& verb = words[0];
    auto arguments = [&](size_t count) {
      if (words.size() == count + 1) return true;
      error = verb + " takes " + std::to_string(count) + " arguments";
      return false;
    };
    // Checked before each verb, so even a line that only stores an answer waits for the window.
    if (!ViewsOnScreen()) {
      error = "the views are not on screen";
      return Result::kNotYet;
    }
    if (verb == "menu") {
      if (!arguments(1)) return Result::kFailed;
      const std::optional<int> id = Lookup(kMenus, words[1]);
      if (!id) {
        error = "no menu command " + words[1];
        return Result::kFailed;
      }
      return Command(*m_frame, wxEVT_MENU, *id, error);
    }
    if (verb == "package-button") {
      if (!arguments(1)) return Result::kFailed;
      const std::optional<int> id = Lookup(kPackageButtons, words[1]);
      AssetManagerWindow* assets = m_frame->GetAssetManagerWindow();
      if (!id || !assets) {
        error = "no package button " + words[1];
        return Result::kFailed;
      }
      return Command(*assets->GetPackageListView(), wxEVT_BUTTON, *id, error);
    }
    if (verb == "choose-file") {
      if (!arguments(1)) return Result::kFailed;
      // As the dialog gives it: a full path, which the editor makes relative again.
      wxFileName file(Wide(words[1]));
      // Resolved against the working directory at the moment this line is played.
      file.MakeAbsolute();
      m_file = file.GetFullPath();
      return Result::kDone;
    }
    if (verb == "dialog-row") {
      if (!arguments(2)) return Result::kFailed;
      // Rows pile up in the order written until the next command takes them all.
      m_dialogRows.emplace_back(words[1], words[2]);
      return Result::kDone;
    }
    if (verb == "drop") {
      if (!arguments(5)) return Result::kFailed;
      return Drop(words, error);
    }
    error = "unknown command";
    return Result::kFailed;
  }

  // Drop uses the four canvases and their viewports without null checks and relies on this test
  // having passed in the same call to Run.
  bool ViewsOnScreen() const {
    RenderingWindow* views = m_frame->GetRenderingWindow();
    if (!views) return false;
    for (int i = 0; i < 4; ++i) {
      MainEditorRenderingCanvas* canvas = views->GetCanvas(i);
      if (!canvas || !canvas->IsShownOnScreen() || canvas->GetClientSize().x <= 0 || !canvas->GetToolViewport())
        return false;
    }
    return true;
  }

  // The command as its menu item or button sends it. Rows set by dialog-row answer the
  // settings dialog it opens, from inside the dialog's own modal loop.
  Result Command(wxWindow& target, wxEventType type, int id, std::string& error) {
    // Shared with the queued answer, which may still be waiting in the event queue when Command
    // gives up and returns.
    struct Answer {
      std::vector<std::pair<std::string, std::string>> rows;
      bool answered = false;
      std::string error;
    };
    auto answer = std::make_shared<Answer>();
    answer->rows = std::move(m_dialogRows);
    m_dialogRows.clear();
    // With no rows there is nothing to wait for, and the checks after the command pass at once.
    answer->answered = answer->rows.empty();
    // Has to be queued before the event is sent: a command that opens a modal dialog does not
    // return until the dialog closes, so the answer must run from the dialog's own loop.
    if (!answer->answered)
      wxTheApp->CallAfter([answer] { answer->answered = AnswerDialog(answer->rows, answer->error); });
    wxCommandEvent event(type, id);
    event.SetEventObject(&target);
    target.GetEventHandler()->ProcessEvent(event);
    // A command that opened no dialog: the answer runs once the command has returned.
    for (int i = 0; !answer->answered && answer->error.empty() && i < 50; ++i) wxTheApp->Yield(true);
    if (!answer->answered) {
      error = answer->error.empty() ? "no settings dialog opened" : answer->error;
      return Result::kFailed;
    }
    // The file hook empties m_file when it is asked. A path still here was not used, and failing
    // now keeps it from answering some later command.
    if (m_file) {
      error = "the command asked for no file";
      return Result::kFailed;
    }
    return Result::kDone;
  }

  static bool AnswerDialog(const std::vector<std::pair<std::string, std::string>>& rows, std::string& error) {
    LevelSettingsDialog* dialog = nullptr;
    // If several settings dialogs are modal, the last one in wx's list is taken.
    for (wxWindow* window : wxTopLevelWindows)
      if (auto* d = dynamic_cast<LevelSettingsDialog*>(window); d && d->IsModal()) dialog = d;
    if (!dialog) {
      error = "no settings dialog opened";
      return false;
    }
    for (const auto& [row, value] : rows) {
      if (!dialog->GetGrid()->GetProperty(Wide(row))) {
        // Closing the dialog lets the command that opened it return; otherwise it would stay in
        // the modal loop. Apply is not pressed, although earlier rows may already have changed in
        // the grid.
        dialog->EndModal(0);
        error = "the dialog has no row " + row;
        return false;
      }
      // Changes the value as a user's edit would, so the grid's change event is sent too.
      dialog->GetGrid()->ChangePropertyValue(Wide(row), wxVariant(Wide(value)));
    }
    wxWindow* apply = wxWindow::FindWindowByLabel("Apply", dialog);
    if (!apply) {
      dialog->EndModal(0);
      error = "the dialog has no Apply button";
      return false;
    }
    wxCommandEvent click(wxEVT_BUTTON, apply->GetId());
    click.SetEventObject(apply);
    apply->GetEventHandler()->ProcessEvent(click);
    return true;
  }

  bool AnswerFileChoice(const FileRequest& request, std::vector<wxString>& paths) {
    if (!m_file) {
      Log::Error("[EditorScript] A file dialog [%s] that the session does not answer", Narrow(request.message).c_str());
      return false;
    }
    paths.push_back(*m_file);
    // One choose-file line answers one request; a second dialog needs its own line.
    m_file.reset();
    return true;
  }

  // As the view's drop target takes an asset row dragged onto it: at a point given as
  // shares of the view's width and height.
  Result Drop(const std::vector<std::string>& words, std::string& error) {
    // The words are the verb, view, package, model, x and y, as in: drop TOP Trees Oak 0.5 0.25.
    // The view is found by the camera it shows now, not by its place in the window.
    const std::optional<int> type = Lookup(kViews, words[1]);
    MainEditorRenderingCanvas* view = nullptr;
    for (int i = 0; type && i < 4; ++i) {
      MainEditorRenderingCanvas* canvas = m_frame->GetRenderingWindow()->GetCanvas(i);
      if (canvas->GetToolViewport()->GetCameraType() == *type) view = canvas;
    }
    if (!view) {
      error = "no view shows " + words[1];
      return Result::kFailed;
    }
    // The views take the current level from a message: a user sees the new level before
    // dropping onto it.
    auto* levels = GetService<LevelService>();
    if (!levels || !levels->GetCurrentLevel() || view->GetLevel() != levels->GetCurrentLevel()) {
      error = "the view does not show the current level";
      return Result::kNotYet;
    }
    auto* target = dynamic_cast<AssetLocationDropTarget*>(view->GetDropTarget());
    if (!target) {
      error = "the view takes no drops";
      return Result::kFailed;
    }
    char* end = nullptr;
    const double fx = std::strtod(words[4].c_str(), &end);
    // Remembered here because the second strtod overwrites end. For "0.5" end stops at the
    // terminator; for "0.5x" it stops at the x and the word is refused.
    const bool fxRead = end && *end == '\0';
    const double fy = std::strtod(words[5].c_str(), &end);
    if (!fxRead || !end || *end != '\0' || fx < 0 || fx > 1 || fy < 0 || fy > 1) {
      error = "the point is two shares from 0 to 1";
      return Result::kFailed;
    }
    AssetBase* model = nullptr;
    // Without an asset manager the model stays null, which counts as not ready. A misspelt name
    // also waits out the full time before it fails.
    if (AssetManager* assets = FindAssetManager())
      for (AssetPackage* package : assets->m_AssetPackageCont)
        if (package->name == words[2])
          for (AssetBase* asset : package->groups[AssetType::EntityModel])
            if (asset->name == words[3]) model = asset;
    if (!model) {
      // The package may still be loading.
      error = "no entity model " + words[3] + " in a package " + words[2];
      return Result::kNotYet;
    }
    const wxSize size = view->GetClientSize();
    // The shares become pixels with the fraction cut off: 0.5 and 0.25 on an 801 by 600 view give
    // 400 and 150.
    target->OnDropAssetLocation(int(fx * size.x), int(fy * size.y), model->GetLocation());
    return Result::kDone;
  }

  // Turns null when the window is destroyed, which Notify tests before it touches the frame.
  wxWeakRef<EditorFrame> m_frame;
  std::string m_path;
  std::vector<std::string> m_lines;
  size_t m_next = 0;
  int m_waited = 0;
  bool m_busy = false;
  std::optional<wxString> m_file;
  std::vector<std::pair<std::string, std::string>> m_dialogRows;
};

std::unique_ptr<EditorScriptRunner>& Runner() {
  static std::unique_ptr<EditorScriptRunner> runner;
  return runner;
}

}  // namespace

// A quote counts only at the start of a word: a"b c" gives a"b and c". There is no escape for a
// quote inside quotes, and an unclosed one runs to the end of the line. Treating '\r' as a space
// lets files with Windows line ends work.
std::vector<std::string> SplitEditorScriptLine(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      // The length leaves out both quotes: for "ab" starting at 0, close is 3 and the length 3 - 0
      // - 1 = 2.
      word = line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
      i = close == std::string::npos ? line.size() : close + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

void StartEditorScriptFromEnvironment(EditorFrame* frame) {
  const char* path = std::getenv(kEditorScriptVariable);
  if (!path || !*path || !frame) return;
  std::ifstream file(path);
  if (!file) {
    Log::Error("[EditorScript] Cannot read [%s]", path);
    return;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  Log::Info("[EditorScript] Playing [%s], %u lines", path, unsigned(lines.size()));
  // Assigning directly would build the new runner first, and the old one's destructor would then
  // clear the hook the new one had just set.
  Runner().reset();  // before the next one takes the file dialogs
  Runner() = std::make_unique<EditorScriptRunner>(frame, path, std::move(lines));
  Runner()->Start(kTickMs);
  // The session ends with the frame; nothing of it outlives the window.
  frame->Bind(wxEVT_DESTROY, [frame](wxWindowDestroyEvent& event) {
    // Destroy events of child windows travel up to the frame as well, so the source is compared;
    // without that, closing any child could end the session.
    if (event.GetEventObject() == frame) Runner().reset();
    event.Skip();
  });
}

}  // namespace Tamrin
