/*
 * Loads effect sources and keeps their compiled code in memory and in cache files, so that
 * compiling is needed only for new, changed or rejected code. ShaderCodeManager owns the sources;
 * Acquire takes one, finds or adds the entry for its path, material flags and key, and runs the
 * caller's compile and create hooks on it. Load and Save move the entries from and to disk and
 * must be called explicitly. Returned pointers stay owned by the manager or the cache. Load
 * deletes the entries of each path it reads, so it belongs before the first Acquire.
 */
#include "engine/render/ShaderCode.h"

#include <strings.h>

#include <cstdio>

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/render/Renderer.h"
#include "platform/os/Files.h"

namespace Tamrin {

namespace {

// On failure, opened tells a file that could not be opened from one that was too large or came up
// short, and out keeps its old contents.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, bool* opened) {
  *opened = false;
  uint64_t size = 0;
  FILE* file = FileUtil::OpenRegularFile(Platform::NativePath(path), &size);
  if (!file) return false;
  *opened = true;
  if (size > UINT32_MAX) {
    fclose(file);
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  bool ok = bytes.empty() || fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  fclose(file);
  if (ok) *out = std::move(bytes);
  return ok;
}

}  // namespace

// The caller owns the result, which is null when the file cannot be loaded.
ShaderCode* ShaderCode::Create(const std::string& path, const std::string& name) {
  ShaderCode* code = new ShaderCode;
  code->path = path;
  code->name = name;
  if (!code->LoadFromFile(false)) {
    Log::Error("[ShaderCode::Create] Load Shader Code From File [%s] Failed", path.c_str());
    delete code;
    return nullptr;
  }
  return code;
}

// The source is replaced only after a complete read, so the previous text survives a failed
// reload.
bool ShaderCode::LoadFromFile(bool onlyIfNewer) {
  FILETIME fileTime;
  if (!Platform::GetFileLastWriteTime(Platform::NativePath(path).c_str(), &fileTime)) {
    Log::Error("[ShaderCode::LoadFromFile()] FindFirstFileA[%s]", path.c_str());
    return false;
  }
  // Only a stored time earlier than the file's goes on to read; an equal or later one counts as up
  // to date and succeeds.
  if (onlyIfNewer && Platform::CompareFileTime(time, fileTime) != -1) return true;
  time = fileTime;
  uint64_t size = 0;
  FILE* file = FileUtil::OpenRegularFile(Platform::NativePath(path), &size);
  if (!file) {
    Log::Error("[ShaderCode::LoadFromFile()] File Open Failed[%s]", path.c_str());
    return false;
  }
  if (size > UINT32_MAX) {
    fclose(file);
    Log::Error("ShaderCode::LoadFromFile()] Read From File Failed. ReadSize [%u] Requested Size[%u]",
               0u, 0u);
    return false;
  }
  // An empty source loads as empty text; compiling it is what fails.
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // An empty vector may have a null data pointer, so fread is not called for it.
  size_t read = bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  if (read != bytes.size()) {
    Log::Error("ShaderCode::LoadFromFile()] Read From File Failed. ReadSize [%u] Requested Size[%u]",
               uint32_t(read), uint32_t(bytes.size()));
    return false;
  }
  source = std::move(bytes);
  return true;
}

ShaderCodeManager::~ShaderCodeManager() {
  for (ShaderCode* code : m_codes) delete code;
}

// A source that fails to load is logged by CreateShaderCode and left out of the list; the others
// still load.
bool ShaderCodeManager::LoadAllShaderCode() {
  for (const std::string& name : Platform::FindFiles(m_renderer->GetShaderFolder() + "*.fx"))
    CreateShaderCode(name);
  return true;
}

ShaderCode* ShaderCodeManager::CreateShaderCode(const std::string& name) {
  for (ShaderCode* code : m_codes)
    if (strcasecmp(code->name.c_str(), name.c_str()) == 0) return code;
  // The path keeps the spelling of the first request. The compiled cache compares paths exactly,
  // so that spelling also selects the cache entries.
  std::string path = m_renderer->GetShaderFolder() + name;
  ShaderCode* code = ShaderCode::Create(path, name);
  if (!code) {
    Log::Error("[ShaderCodeManager::CreateShaderCode] ShaderCode::Create Failed [%s]", path.c_str());
    return nullptr;
  }
  m_codes.push_back(code);
  return code;
}

// Stops at the first source that fails, leaving those after it unchecked.
bool ShaderCodeManager::Reload() {
  for (ShaderCode* code : m_codes) {
    if (!code->LoadFromFile(true)) {
      Log::Error("[ShaderCodeManager::Reload] Reload Shader Failed");
      return false;
    }
  }
  return true;
}

CompiledShaderDataCache::~CompiledShaderDataCache() {
  for (auto& [path, entries] : m_entries)
    for (CompiledShaderData* entry : entries) delete entry;
}

CompiledShaderData* CompiledShaderDataCache::Find(const std::string& path, uint32_t materialFlags,
                                                  uint32_t key) const {
  auto it = m_entries.find(path);
  if (it == m_entries.end()) return nullptr;
  for (CompiledShaderData* entry : it->second)
    if (entry->materialFlags == materialFlags && entry->key == key) return entry;
  return nullptr;
}

// Does not look for an existing entry, so call Find first. The new entry has empty code, which
// Acquire takes as a sign to compile.
CompiledShaderData* CompiledShaderDataCache::Add(const std::string& path, uint32_t materialFlags,
                                                 uint32_t key) {
  CompiledShaderData* entry = new CompiledShaderData;
  entry->path = path;
  entry->materialFlags = materialFlags;
  entry->key = key;
  m_entries[path].push_back(entry);
  return entry;
}

namespace {

// Lowest byte first whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void PutBytes(std::vector<uint8_t>& out, const void* bytes, size_t count) {
  PutU32(out, uint32_t(count));
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), p, p + count);
}

// Reads what PutU32 and PutBytes write. It keeps a reference, so the vector must outlive it. The
// position never passes the end, which keeps the unsigned subtraction in Left from wrapping.
class Cursor {
 public:
  explicit Cursor(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  bool U32(uint32_t* value) {
    if (Left() < 4) return false;
    *value = 0;
    for (int i = 0; i < 4; ++i) *value |= uint32_t(m_bytes[m_at++]) << (8 * i);
    return true;
  }
  template <class Container>
  bool Block(Container* out) {
    uint32_t length;
    // Comparing with the bytes left, instead of adding the length to the position, cannot overflow
    // on a huge length.
    if (!U32(&length) || length > Left()) return false;
    out->assign(m_bytes.begin() + long(m_at), m_bytes.begin() + long(m_at + length));
    m_at += length;
    return true;
  }
  size_t Left() const { return m_bytes.size() - m_at; }

 private:
  const std::vector<uint8_t>& m_bytes;
  size_t m_at = 0;
};

// The smallest entry: two empty lengths, flags, key, time and an empty code.
constexpr size_t kMinEntryBytes = 4 + 4 + 4 + 8 + 4;

}  // namespace

// Layout: path, entry count, then for each entry its path, flags, key, time (low, high) and code,
// where paths and code carry a 4-byte length. ParseFile must read the same order. A 10-byte path
// with one entry of 100 code bytes gives 14 + 4 + (14 + 4 + 4 + 8 + 104) = 152 bytes.
std::vector<uint8_t> CompiledShaderDataCache::SerializeFile(const std::string& path,
                                                            const Entries& entries) {
  std::vector<uint8_t> out;
  PutBytes(out, path.data(), path.size());
  PutU32(out, uint32_t(entries.size()));
  for (const CompiledShaderData* entry : entries) {
    PutBytes(out, entry->path.data(), entry->path.size());
    PutU32(out, entry->materialFlags);
    PutU32(out, entry->key);
    PutU32(out, entry->time.dwLowDateTime);
    PutU32(out, entry->time.dwHighDateTime);
    PutBytes(out, entry->code.data(), entry->code.size());
  }
  return out;
}

bool CompiledShaderDataCache::ParseFile(const std::vector<uint8_t>& bytes, std::string* path,
                                        Entries* entries) {
  Cursor in(bytes);
  std::string readPath;
  uint32_t count = 0;
  // Bounds the count before anything is allocated: an entry takes at least 24 bytes, so with 100
  // bytes left a count above 4 is refused.
  if (!in.Block(&readPath) || !in.U32(&count) || count > in.Left() / kMinEntryBytes) return false;
  Entries read;
  bool ok = true;
  for (uint32_t i = 0; ok && i < count; ++i) {
    CompiledShaderData* entry = new CompiledShaderData;
    // Listed before it is filled, so that the cleanup below also deletes an entry that was only
    // partly read.
    read.push_back(entry);
    ok = in.Block(&entry->path) && in.U32(&entry->materialFlags) && in.U32(&entry->key) &&
         in.U32(&entry->time.dwLowDateTime) && in.U32(&entry->time.dwHighDateTime) &&
         in.Block(&entry->code);
  }
  if (!ok) {
    for (CompiledShaderData* entry : read) delete entry;
    return false;
  }
  *path = std::move(readPath);
  *entries = std::move(read);
  return true;
}

bool CompiledShaderDataCache::Load() {
  const std::string folder = m_renderer->GetShaderFolder();
  // A file that cannot be read or parsed is skipped, which costs no more than compiling its
  // effects again.
  for (const std::string& name : Platform::FindFiles(folder + "*.Cache")) {
    const std::string file = folder + name;
    std::vector<uint8_t> bytes;
    bool opened = false;
    if (!ReadWholeFile(file, &bytes, &opened)) {
      if (!opened) {
        Log::Error("[FileStream::Open] Cannot open file [%s]", file.c_str());
        Log::Warning("[CompiledShaderDataCache::Load] Open Cahce File [%s] Failed", file.c_str());
      } else {
        Log::Warning("[CompiledShaderDataCache::Load] Read Cache File [%s] Failed", file.c_str());
      }
      continue;
    }
    std::string path;
    Entries read;
    if (!ParseFile(bytes, &path, &read)) {
      Log::Warning("[CompiledShaderDataCache::Load] Malformed Cache File [%s] Dropped", file.c_str());
      continue;
    }
    // The key is the path stored inside the file, not the file's own name. Entries already held
    // for it are deleted, so pointers to them become invalid.
    Entries& list = m_entries[path];
    for (CompiledShaderData* entry : list) delete entry;
    list = std::move(read);
  }
  return true;
}

bool CompiledShaderDataCache::Save() const {
  bool all = true;
  for (const auto& [path, entries] : m_entries) {
    const std::string file = Platform::NativePath(path + ".Cache");
    // The old cache file stays whole until the rename replaces it, so an interrupted write cannot
    // leave a truncated one under the real name.
    const std::string temporary = file + ".tmp";
    FILE* out = fopen(temporary.c_str(), "wb");
    if (!out) {
      Log::Error("[FileStream::Open] Cannot open file [%s]", (path + ".Cache").c_str());
      all = false;
      continue;
    }
    std::vector<uint8_t> bytes = SerializeFile(path, entries);
    bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first in the expression so that it runs even after a short write; it can also
    // report an error from flushing buffered data.
    ok = (fclose(out) == 0) && ok;
    if (!ok || std::rename(temporary.c_str(), file.c_str()) != 0) {
      Log::Error("[CompiledShaderDataCache::Save] Write Cache File [%s] Failed", file.c_str());
      std::remove(temporary.c_str());
      all = false;
    }
  }
  return all;
}

// Returns null if compiling fails or the create hook refuses the code. The first call for a key
// compiles and then creates; a second call with an unchanged source only creates, so the compile
// count stays at 1.
CompiledShaderData* CompiledShaderDataCache::Acquire(const ShaderCode& code, uint32_t materialFlags,
                                                     uint32_t key, bool checkTime,
                                                     const CompileHooks& hooks,
                                                     FILETIME* sourceTime) {
  CompiledShaderData* entry = Find(code.path, materialFlags, key);
  if (!entry) entry = Add(code.path, materialFlags, key);

  auto rebuild = [&]() {
    Log::Info("[%s] %s", hooks.logTag, code.path.c_str());
    std::vector<uint8_t> compiled;
    ++m_compileCount;
    bool ok = hooks.compile && hooks.compile(code, &compiled);
    // A failed compile leaves the code empty, so the next Acquire tries again.
    entry->code = ok ? std::move(compiled) : std::vector<uint8_t>();
    if (!ok) return false;
    // This is the source file's time, not the time of compiling, so the age check below compares
    // like with like.
    entry->time = code.time;
    *sourceTime = code.time;
    return true;
  };

  bool rebuilt = false;
  // Without checkTime, cached code is used however old it is.
  if (entry->code.empty() || (checkTime && Platform::CompareFileTime(entry->time, code.time) == -1)) {
    if (!rebuild()) return nullptr;
    rebuilt = true;
  } else {
    *sourceTime = entry->time;
  }
  if (!hooks.create || hooks.create(entry->code)) return entry;
  // Code compiled in this very call is not compiled again, which limits a call to one compile.
  if (rebuilt) return nullptr;
  // Stale or damaged cached code: compile from source once more.
  Log::Warning("[%s] Cached Code Rejected, Recompiling [%s]", hooks.logTag, code.path.c_str());
  entry->code.clear();
  if (!rebuild() || !hooks.create(entry->code)) return nullptr;
  return entry;
}

}  // namespace Tamrin
