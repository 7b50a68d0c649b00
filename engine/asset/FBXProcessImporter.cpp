#include "engine/asset/FBXProcessImporter.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/asset/FBXAssetImporter.h"
#include "engine/core/Log.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"

namespace Tamrin {

namespace {

std::string g_program;
unsigned g_timeoutMs = FBXProcessImporter::kDefaultTimeoutMs;
constexpr size_t kMaxChildOutput = 256 * 1024;

std::string ProgramPath() {
  if (!g_program.empty()) return g_program;
  std::string self;
  if (!Platform::GetModuleFileNameA(&self)) return "fbximport";
  return (std::filesystem::path(self).parent_path() / "fbximport").string();
}

// The child logs to its console in the log's own line form; its lines join this
// log at their own level, so its reasons read as if it ran here.
void RelayChildLog(const std::string& output) {
  static const char* const kLabels[] = {"[INFO]", "[WARNING]", "[ERROR]", "[ETC]"};
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    size_t labelStart = line.find_first_not_of(' ');
    size_t labelEnd = labelStart == std::string::npos ? labelStart : line.find(' ', labelStart);
    size_t text = labelEnd == std::string::npos ? labelEnd : line.find("] ", labelEnd);
    int level = -1;
    for (int l = 0; text != std::string::npos && l < 4; ++l)
      if (line.compare(labelStart, labelEnd - labelStart, kLabels[l]) == 0) level = l;
    if (level < 0) level = Log::kEtc;
    else line = line.substr(text + 2);
    Log::Write(level, line.c_str());
  }
}

}  // namespace

void FBXProcessImporter::SetProgram(const std::string& program) { g_program = program; }
void FBXProcessImporter::SetTimeoutMs(unsigned timeoutMs) { g_timeoutMs = timeoutMs; }

bool FBXProcessImporter::Import(const std::string& path) {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "fbximport-XXXXXX").string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) {
    Log::Error("[FBXAssetImporter::Import] Cannot Make a Temporary File for [%s]", path.c_str());
    return false;
  }
  close(fd);
  const std::string output = pattern;
  const std::string program = ProgramPath();
  Platform::ProcessResult run = Platform::RunProcess(program, {path, output}, g_timeoutMs, kMaxChildOutput);
  RelayChildLog(run.output);

  bool ok = false;
  if (!run.started) {
    Log::Error("[FBXAssetImporter::Import] Cannot Start the Import Program [%s]", program.c_str());
  } else if (run.timedOut) {
    Log::Error("[FBXAssetImporter::Import] Import of [%s] Took Longer than %u ms, Stopped", path.c_str(), g_timeoutMs);
  } else if (run.signal != 0) {
    Log::Error("[FBXAssetImporter::Import] Import of [%s] Crashed (signal %d)", path.c_str(), run.signal);
  } else if (run.exitCode != 0) {
    Log::Error("[FBXAssetImporter::Import] Import of [%s] Failed (exit code %d)", path.c_str(), run.exitCode);
  } else if (std::filesystem::file_size(output, ec) > kMaxPackageBytes || ec) {
    Log::Error("[FBXAssetImporter::Import] Import of [%s] Gave No Readable Result", path.c_str());
  } else {
    AssetPackage result(-1);
    ok = result.Load(output);
    if (!ok) Log::Error("[FBXAssetImporter::Import] Import of [%s] Gave a Damaged Result", path.c_str());
    // Taken in group order, which is the order the importer made them in.
    for (auto& group : result.groups) {
      if (ok) assets.insert(assets.end(), group.begin(), group.end());
      else
        for (AssetBase* asset : group) delete asset;
      group.clear();
    }
  }
  std::filesystem::remove(output, ec);
  std::filesystem::remove(output + ".tmp", ec);
  return ok;
}

int FBXProcessImporter::RunChild(const std::string& source, const std::string& output) {
  // A switch for the tests of the parent's side: the child fails as a broken
  // parser would.
  if (const char* fault = getenv("TAMRIN_FBXIMPORT_FAULT")) {
    if (strcmp(fault, "crash") == 0) abort();
    if (strcmp(fault, "hang") == 0)
      for (;;) pause();
  }
  FBXAssetImporter importer;
  if (!importer.Import(source)) return 1;
  AssetPackage package(-1);
  package.name = std::filesystem::path(source).filename().string();
  for (AssetBase*& asset : importer.assets) {
    if (!asset) continue;
    package.groups[asset->GetType() < AssetType::kCount ? int(asset->GetType()) : 0].push_back(asset);
    asset = nullptr;
  }
  importer.assets.clear();
  const bool saved = package.Save(output);
  for (auto& group : package.groups) {
    for (AssetBase* asset : group) delete asset;
    group.clear();
  }
  return saved ? 0 : 2;
}

}  // namespace Tamrin
