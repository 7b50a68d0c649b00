#include "editor/frame/LevelFiles.h"

#include <filesystem>
#include <vector>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

#include "engine/asset/AssetService.h"
#include "engine/core/FileStream.h"
#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"
#include "engine/core/Stream.h"
#include "engine/world/Level.h"
#include "platform/os/Files.h"

namespace Tamrin {

bool CheckLevelFile(const std::string& path, std::string& reason) {
  FileStream stream;
  if (!stream.Open(path, false)) {
    reason = "The file [" + path + "] cannot be opened.";
    return false;
  }
  uint32_t version = 0, count = 0;
  if (!StreamRead(stream, &version) || !StreamRead(stream, &count)) {
    reason = "The file [" + path + "] is not a level file (it is too short).";
    return false;
  }
  if (version == 0 || version > Level::kFileVersion) {
    reason = "The file [" + path + "] has level version " + std::to_string(version) +
             ", which this editor cannot read.";
    return false;
  }
  stream.SetVersion(version);
  // Each path costs at least its length word, so a damaged count ends with the data.
  std::vector<std::string> packages;
  for (uint32_t i = 0; i < count; ++i) {
    std::string package;
    if (!StreamReadString(stream, &package)) {
      reason = "The package list of [" + path + "] is cut short.";
      return false;
    }
    packages.push_back(std::move(package));
  }
  for (const std::string& package : packages) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(Platform::NativePath(package), error)) {
      reason = "The level [" + path + "] needs the package [" + package + "], which is missing.";
      return false;
    }
  }
  return true;
}

namespace {

FileChooser& Chooser() {
  static FileChooser chooser;
  return chooser;
}

bool SavePackageAs(AssetPackage& package, wxWindow* parent) {
  FileChoice choice;
  choice.save = true;
  choice.message = wxFileSelectorPromptStr;
  choice.defaultFile = wxString::FromUTF8(package.name);
  choice.wildcard = "Asset Package Files (*.apg)|*.apg";
  wxString chosen;
  if (!ChooseFile(parent, choice, chosen)) return false;
  const std::string path = FileUtil::GetRelativePathFromExecutable(chosen.utf8_string());
  if (package.Save(path)) return true;
  Log::Error("[AssetManagerWindow::SavePackage] SavePackage[%s] to [%s] Failed", package.name.c_str(), path.c_str());
  Log::Error("[AssetManagerWindow::SavePackageAs] SavePackage[%s] to [%s] Failed", package.name.c_str(),
             path.c_str());
  return false;
}

}  // namespace

bool ChooseFile(wxWindow* parent, const FileChoice& choice, wxString& path) {
  if (Chooser()) return Chooser()(parent, choice, path);
  const long style = choice.save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN;
  wxFileDialog dialog(parent, choice.message, wxEmptyString, choice.defaultFile, choice.wildcard, style,
                      wxDefaultPosition, wxDefaultSize, "filedlg");
  if (dialog.ShowModal() != wxID_OK) return false;
  path = dialog.GetPath();
  return true;
}

void SetFileChooser(FileChooser chooser) { Chooser() = std::move(chooser); }

bool SaveAllPackages(wxWindow* dialogParent) {
  AssetService* service = GetService<AssetService>();
  AssetManager* manager = service ? service->GetManager() : nullptr;
  if (!manager) return true;
  for (AssetPackage* package : manager->m_AssetPackageCont) {
    if (package->path.empty()) {
      if (!SavePackageAs(*package, dialogParent)) return false;
      continue;
    }
    if (!package->Save(package->path)) {
      Log::Error("[AssetManagerWindow::SavePackage] SavePackage[%s] to [%s] Failed", package->name.c_str(),
                 package->path.c_str());
      Log::Error("[AssetManagerWindow::SaveAllPackages] SavePackage[%s] to [%s] Failed", package->name.c_str(),
                 package->path.c_str());
      return false;
    }
  }
  return true;
}

void ShowEditorMessage(wxWindow* parent, const std::string& text, const std::string& caption) {
  // The generic dialog runs wx's own modal loop, which tests can answer.
  wxGenericMessageDialog dialog(parent, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                                wxOK | wxICON_ERROR);
  dialog.ShowModal();
}

}  // namespace Tamrin
