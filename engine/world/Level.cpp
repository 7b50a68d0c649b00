/*
 * Runs a level: its components, its frame clock and its file. Components sit in a table indexed by
 * kind, filled by CreateDefaultComponents or Load, and each gets OnRemove before it is destroyed.
 * The file holds a version, the asset package paths, a component count, then a type word and data
 * for each component. Load applies the packages before reading components, because the entities in
 * them need those assets. Save and Load must keep the same order, since nothing in the stream
 * marks where a part begins.
 */
#include "engine/world/Level.h"

#include <cstdio>
#include <exception>

#include "engine/asset/AssetService.h"
#include "engine/core/FileStream.h"
#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"
#include "engine/core/StopWatch.h"
#include "engine/core/Stream.h"
#include "engine/world/LevelComponentFactory.h"
#include "platform/os/Files.h"
#include "platform/os/Time.h"

namespace Tamrin {

Level::Level(const Guid& guid, const std::string& name)
    : LevelBase(guid), m_name(name), m_frequency(Platform::QueryPerformanceFrequency()) {}

// Done here rather than left to the member destructors, so each OnRemove runs while the level is
// still whole.
Level::~Level() { DestroyComponents(); }

// Returns null both when the factory throws and when it gives nothing, so callers test one result.
// The caller owns the new component until StoreComponent takes it.
LevelComponent* Level::MakeComponent(uint32_t kind, const char* operation) {
  LevelComponent* component = nullptr;
  try {
    component = CreateLevelComponent(kind, this);
  } catch (const std::exception&) {
    Log::Error("[%s] Component type %u has no creator", operation, kind);
    return nullptr;
  }
  if (!component) ReportAssert("pComponent", __FILE__, __LINE__);
  return component;
}

// Takes ownership; the slot must already exist. The newcomer is in place before the old one's
// OnRemove, so a lookup made during that call finds the replacement. Passing null empties the
// slot.
void Level::StoreComponent(uint32_t slot, LevelComponent* component) {
  std::unique_ptr<LevelComponent> old(m_components[slot].release());
  m_components[slot].reset(component);
  // A replaced component may be registered with a service: it leaves before it dies.
  if (old) old->OnRemove();
}

void Level::CreateDefaultComponents() {
  // Sized to the number of kinds, so that slot and kind are the same number; a kind that can't be
  // made leaves its slot null.
  m_components.resize(LevelComponent::Type::kCount);
  for (uint32_t kind = 0; kind < LevelComponent::Type::kCount; ++kind)
    StoreComponent(kind, MakeComponent(kind, "Level::CreateDefaultComponents"));
}

void Level::OnLevelReady() {
  for (const std::unique_ptr<LevelComponent>& component : m_components) {
    // An empty slot is reported, but the remaining components are still told.
    if (!component) ReportAssert("pComponent", __FILE__, __LINE__);
    else component->OnLevelReady();
  }
}

void Level::DestroyComponents() {
  // Slots become null while the table keeps its size, so a second call, such as the destructor's
  // after a failed Load, finds nothing to do. Kinds go in ascending order, so a component being
  // removed can no longer look up lower ones.
  for (std::unique_ptr<LevelComponent>& component : m_components) {
    if (!component) continue;
    component->OnRemove();
    component.reset();
  }
}

LevelComponent* Level::GetComponent(uint32_t kind) const {
  return kind < m_components.size() ? m_components[kind].get() : nullptr;
}

void Level::SetPaused(bool paused) {
  m_paused = paused;
  // Resuming restarts the measurement from now; otherwise a ten-second pause would arrive as one
  // ten-second frame.
  if (paused)
    m_counterNow = Platform::QueryPerformanceCounter();
  else
    m_lastCounter = Platform::QueryPerformanceCounter();
}

void Level::UpdateTimer() {
  // Cleared first, so a frozen, paused or first update reports no elapsed time instead of
  // repeating the last frame's.
  m_frameTime = 0.0f;
  if (m_frozen || m_paused) return;
  // Zero means no reading yet. The first call only takes a starting point, as there is nothing to
  // measure from.
  if (m_lastCounter == 0) {
    m_lastCounter = Platform::QueryPerformanceCounter();
    return;
  }
  m_counterNow = Platform::QueryPerformanceCounter();
  // Ticks over ticks per second: 160,000 ticks at 10,000,000 per second make 0.016 s.
  m_frameTime = float((long double)(m_counterNow - m_lastCounter) / (long double)m_frequency);
  m_lastCounter = Platform::QueryPerformanceCounter();
  m_totalTime += m_frameTime;
  ++m_frameCount;
  // Averages over a window of just more than half a second to steady the figure. With frames of
  // 0.04 s, 12 frames give 0.48 and wait; the 13th gives 0.52, and 13 / 0.52 = 25.
  if (m_totalTime - m_lastFPSTime > 0.5f) {
    m_fps = float(m_frameCount) / (m_totalTime - m_lastFPSTime);
    m_frameCount = 0;
    m_lastFPSTime = m_totalTime;
  }
}

// The caller owns the copy. Components are created fresh and then filled slot by slot, which pairs
// equal kinds. Clock readings and the paused state are not carried over, but the path is, so both
// levels name the same file.
Level* Level::Clone(const Guid& newGuid) const {
  auto* copy = new Level(newGuid, m_name);
  copy->CreateDefaultComponents();
  copy->m_frozen = false;
  copy->m_path = m_path;
  for (size_t i = 0; i < m_components.size() && i < copy->m_components.size(); ++i)
    if (m_components[i]) m_components[i]->CopyTo(copy->m_components[i].get());
  return copy;
}

bool Level::SaveAssetManagerInfo(Stream& stream) {
  AssetService* service = GetService<AssetService>();
  AssetManager* manager = service ? service->GetManager() : nullptr;
  // A zero count still forms a valid package list, so the reader stays in step with what follows.
  if (!manager) return StreamWrite(stream, uint32_t(0));
  const std::vector<AssetPackage*>& packages = manager->m_AssetPackageCont;
  bool ok = StreamWrite(stream, uint32_t(packages.size()));
  for (size_t i = 0; ok && i < packages.size(); ++i) ok = StreamWriteString(stream, packages[i]->path);
  return ok;
}

bool Level::ReadPackagePaths(Stream& stream, std::vector<std::string>& paths) {
  uint32_t count = 0;
  if (!StreamRead(stream, &count)) return false;
  // Each path costs at least its length word, so a damaged count ends with the data.
  for (uint32_t i = 0; i < count; ++i) {
    std::string path;
    if (!StreamReadString(stream, &path)) return false;
    paths.push_back(std::move(path));
  }
  return true;
}

// Packages are all loaded before the manager's post-load step runs. A missing manager counts as a
// load failure.
bool Level::ApplyPackagePaths(const std::vector<std::string>& paths) {
  AssetService* service = GetService<AssetService>();
  AssetManager* manager = service ? service->GetManager() : nullptr;
  if (!manager || !manager->LoadPackages(paths)) {
    Log::Error("[Level::LoadAssetManagerInfo] LoadPackages Failed");
    return false;
  }
  if (!manager->OnPostLoad()) {
    Log::Error("[Level::LoadAssetManagerInfo] OnPostLoad Failed");
    return false;
  }
  return true;
}

// The whole list is read before any package is applied, so a truncated one loads nothing. Unlike
// Load, this passes a package failure on to its caller.
bool Level::LoadAssetManagerInfo(Stream& stream) {
  StopWatch watch("LoadAssetManagerInfo", true);
  std::vector<std::string> paths;
  if (!ReadPackagePaths(stream, paths)) {
    Log::Error("[Level::LoadAssetManagerInfo] Package list cut short");
    return false;
  }
  return ApplyPackagePaths(paths);
}

bool Level::Save(const std::string& path) {
  // The old file is replaced only by a complete one.
  const std::string temporary = path + ".tmp";
  FileStream stream;
  if (!stream.Open(temporary, true)) {
    Log::Error("[Level::Save] Open FileStream for [%s] Failed", path.c_str());
    return false;
  }
  bool ok = StreamWrite(stream, kFileVersion);
  // Set before the packages and components are written, so their code sees the version being
  // saved.
  stream.SetVersion(kFileVersion);
  ok = ok && SaveAssetManagerInfo(stream);
  ok = ok && StreamWrite(stream, uint32_t(m_components.size()));
  for (uint32_t i = 0; ok && i < m_components.size(); ++i) {
    LevelComponent* component = m_components[i].get();
    // The type word precedes the data because Load must create the right component before it can
    // read it. An empty slot fails the whole save.
    if (!component || !StreamWrite(stream, uint32_t(component->GetType())) || !component->Save(stream)) {
      Log::Error("[Level::Save] Component %u Save Failed", i);
      stream.Close();
      std::remove(Platform::NativePath(temporary).c_str());
      return false;
    }
  }
  // Closed before the rename, so the data has left the stream and the file is no longer held open.
  stream.Close();
  if (!ok || std::rename(Platform::NativePath(temporary).c_str(), Platform::NativePath(path).c_str()) != 0) {
    Log::Error("[Level::Save] Writing [%s] Failed", path.c_str());
    std::remove(Platform::NativePath(temporary).c_str());
    return false;
  }
  m_path = path;
  return true;
}

bool Level::Load(const std::string& path) {
  StopWatch watch("Level::Load", true);
  // The old components go before the file is even opened, so a failed load doesn't bring them
  // back; m_path changes only on success.
  DestroyComponents();
  FileStream stream;
  if (!stream.Open(path, false)) {
    Log::Error("[Level::Load] Open FileStream for [%s] Failed", path.c_str());
    return false;
  }
  uint32_t version = 0;
  std::vector<std::string> packages;
  // The comma operator sets the version between the two reads, so the package list is already read
  // under it.
  if (!StreamRead(stream, &version) || (stream.SetVersion(version), !ReadPackagePaths(stream, packages))) {
    Log::Error("[Level::Load] Header of [%s] cut short", path.c_str());
    return false;
  }
  {
    StopWatch packageWatch("LoadAssetManagerInfo", true);
    // Loading goes on when packages fail: their entities fail later, one by one.
    ApplyPackagePaths(packages);
  }
  uint32_t count = 0;
  if (!StreamRead(stream, &count)) {
    Log::Error("[Level::Load] Component count of [%s] missing", path.c_str());
    return false;
  }
  m_components.clear();
  m_components.resize(LevelComponent::Type::kCount);
  for (uint32_t i = 0; i < LevelComponent::Type::kCount; ++i) {
    // A file with fewer records than there are kinds gets defaults for the rest: with a count of
    // 5, slots 5 and up are made new. Records beyond the known number of kinds are not read.
    if (i >= count) {
      StoreComponent(i, MakeComponent(i, "Level::Load"));
      continue;
    }
    uint32_t type = 0;
    if (!StreamRead(stream, &type)) {
      Log::Error("[Level::Load] Component %u Load Failed", i);
      return false;
    }
    LevelComponent* component = MakeComponent(type, "Level::Load");
    if (!component) {
      Log::Error("[Level::Load] Component %u Load Failed", i);
      return false;
    }
    bool loaded;
    {
      char name[40];
      std::snprintf(name, sizeof name, "Load Component [%u]", type);
      StopWatch componentWatch(name, true);
      loaded = component->Load(stream);
    }
    if (!loaded) {
      Log::Error("[Level::Load] Component %u Load Failed", i);
      // The component is not in the table yet, so DestroyComponents would miss it; it has to be
      // removed and deleted here.
      component->OnRemove();
      delete component;
      return false;
    }
    StoreComponent(type, component);
  }
  // Records out of kind order can leave a slot without a component; a loaded level
  // still has one of every kind.
  for (uint32_t kind = 0; kind < LevelComponent::Type::kCount; ++kind)
    if (!m_components[kind]) StoreComponent(kind, MakeComponent(kind, "Level::Load"));
  m_path = path;
  return true;
}

}  // namespace Tamrin
