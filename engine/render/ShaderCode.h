#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/MemObj.h"
#include "platform/os/Time.h"

namespace Tamrin {

class Renderer;

using FILETIME = Platform::FILETIME;

// One effect source, read whole.
class ShaderCode : public MemObj {
 public:
  static ShaderCode* Create(const std::string& path, const std::string& name);
  bool LoadFromFile(bool onlyIfNewer);

  std::string path;
  std::string name;
  std::vector<uint8_t> source;
  FILETIME time;
};

class ShaderCodeManager : public MemObj {
 public:
  explicit ShaderCodeManager(Renderer* renderer) : m_renderer(renderer) {}
  ~ShaderCodeManager() override;
  ShaderCodeManager(const ShaderCodeManager&) = delete;
  ShaderCodeManager& operator=(const ShaderCodeManager&) = delete;

  bool LoadAllShaderCode();
  // A loaded source by name, ignoring case, or the file of that name read now.
  ShaderCode* CreateShaderCode(const std::string& name);
  bool Reload();

  const std::vector<ShaderCode*>& GetShaderCodes() const { return m_codes; }

 private:
  Renderer* m_renderer;
  std::vector<ShaderCode*> m_codes;
};

class CompiledShaderData : public MemObj {
 public:
  std::string path;
  uint32_t materialFlags = 0;
  uint32_t key = 0;
  FILETIME time;
  std::vector<uint8_t> code;
};

// Compiled effects by source path, material flags and variant key, kept on disk in
// one ".Cache" file per source.
class CompiledShaderDataCache : public MemObj {
 public:
  using Entries = std::vector<CompiledShaderData*>;

  explicit CompiledShaderDataCache(Renderer* renderer) : m_renderer(renderer) {}
  ~CompiledShaderDataCache() override;
  CompiledShaderDataCache(const CompiledShaderDataCache&) = delete;
  CompiledShaderDataCache& operator=(const CompiledShaderDataCache&) = delete;

  CompiledShaderData* Find(const std::string& path, uint32_t materialFlags, uint32_t key) const;
  CompiledShaderData* Add(const std::string& path, uint32_t materialFlags, uint32_t key);

  bool Load();
  // One file per path, each written beside itself and renamed over the old one.
  bool Save() const;

  // The file image of one path's entries, and its reader; the reader fails, leaving
  // the outputs alone, on any length that runs past the end.
  static std::vector<uint8_t> SerializeFile(const std::string& path, const Entries& entries);
  static bool ParseFile(const std::vector<uint8_t>& bytes, std::string* path, Entries* entries);

  // The back ends' compile step. `compile` turns the source into code (false on a
  // compile failure); `create` makes the device effect from code. Cached code that
  // no longer makes an effect is thrown away and compiled from source once.
  struct CompileHooks {
    const char* logTag = "";
    std::function<bool(const ShaderCode& code, std::vector<uint8_t>* out)> compile;
    std::function<bool(const std::vector<uint8_t>& code)> create;
  };
  CompiledShaderData* Acquire(const ShaderCode& code, uint32_t materialFlags, uint32_t key,
                              bool checkTime, const CompileHooks& hooks, FILETIME* sourceTime);

  const std::map<std::string, Entries>& GetEntries() const { return m_entries; }
  // Sources handed to the compiler since start-up: zero on a start with a warm cache.
  uint32_t GetCompileCount() const { return m_compileCount; }

 private:
  Renderer* m_renderer;
  std::map<std::string, Entries> m_entries;
  uint32_t m_compileCount = 0;
};

}  // namespace Tamrin
