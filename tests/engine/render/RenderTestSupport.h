#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Stream.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "tests/common/TestSupport.h"

namespace RenderTest {

using namespace Tamrin;

// An in-memory stream with the same whole-item rule as the engine's file stream.
class ByteStream : public Stream {
 public:
  ByteStream() = default;
  explicit ByteStream(std::vector<uint8_t> bytes, uint32_t version = 0) : data(std::move(bytes)) {
    SetVersion(version);
  }
  bool PushBack(const void* bytes, uint32_t count) override {
    if (count == 0) return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), p, p + count);
    return true;
  }
  bool PopFront(void* bytes, uint32_t count) override {
    if (count == 0 || data.size() - at < count) return false;
    std::memcpy(bytes, data.data() + at, count);
    at += count;
    return true;
  }
  size_t Left() const { return data.size() - at; }

  std::vector<uint8_t> data;
  size_t at = 0;
};

// Builds fixtures field by field, little-endian.
class Bytes {
 public:
  Bytes& U8(uint8_t v) { out.push_back(v); return *this; }
  Bytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
  Bytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
  Bytes& I32(int32_t v) { return U32(uint32_t(v)); }
  Bytes& F32(float f) { uint32_t b; std::memcpy(&b, &f, 4); return U32(b); }
  Bytes& Str(const std::string& s) { U32(uint32_t(s.size())); out.insert(out.end(), s.begin(), s.end()); return *this; }
  Bytes& Raw(const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); return *this; }
  Bytes& Fill(size_t n, uint8_t v) { out.insert(out.end(), n, v); return *this; }
  std::vector<uint8_t> out;
};

// A 2 x 2, 24-bit bitmap file of one colour, rows padded to four bytes.
inline std::string SolidBitmap(uint8_t red, uint8_t green, uint8_t blue) {
  Bytes b;
  b.U8('B').U8('M').U32(70).U32(0).U32(54);
  b.U32(40).I32(2).I32(2).U16(1).U16(24).U32(0).U32(16).U32(2835).U32(2835).U32(0).U32(0);
  for (int row = 0; row < 2; ++row) b.U8(blue).U8(green).U8(red).U8(blue).U8(green).U8(red).U8(0).U8(0);
  return std::string(b.out.begin(), b.out.end());
}

// A DDS cube map of 2 x 2 faces of one colour each (red, green, blue), in the order
// +x, -x, +y, -y, +z, -z, as 32-bit BGRA.
inline std::string CubeMapDds(const uint8_t (&faces)[6][3]) {
  Bytes b;
  b.U32(0x20534444u).U32(124).U32(0x100F).U32(2).U32(2).U32(8).U32(0).U32(1).Fill(44, 0);
  b.U32(32).U32(0x41).U32(0).U32(32).U32(0x00ff0000u).U32(0x0000ff00u).U32(0x000000ffu).U32(0xff000000u);
  b.U32(0x1008).U32(0xFE00).U32(0).U32(0).U32(0);
  for (const auto& face : faces)
    for (int texel = 0; texel < 4; ++texel) b.U8(face[2]).U8(face[1]).U8(face[0]).U8(255);
  return std::string(b.out.begin(), b.out.end());
}

// A device object that records its resets.
class FakeRendererData : public Tamrin::CompiledMaterialRendererData {
 public:
  explicit FakeRendererData(std::vector<std::string>* calls = nullptr) : m_calls(calls) {}
  bool IsDeviceDependent() override { return true; }
  bool OnBeforeDeviceReset() override {
    ++beforeResets;
    if (m_calls) m_calls->push_back("OnBeforeDeviceReset");
    return true;
  }
  bool OnAfterDeviceReset() override { return true; }
  int beforeResets = 0;

 private:
  std::vector<std::string>* m_calls;
};

// A variable of the fake effect: its name, binding and group as a back end assigns them.
struct FakeVariable {
  std::string name;
  uint32_t binding;
  float value;
};

// Records what the resource code asks of the back end and answers as one would:
// compiled materials get device data and the effect's variables the material lacks.
class FakeRenderer : public Tamrin::Renderer {
 public:
  SwapChain* CreateSwapChain() override { return nullptr; }
  bool BeginScene() override { return true; }
  bool EndScene() override { return true; }
  bool Present(Viewport*) override { return true; }
  std::string GetName() override { return "DX11"; }
  int32_t GetShaderVersion() override { return shaderVersion; }

  bool InitCompiledMaterial(CompiledMaterial* compiled) override {
    calls.push_back("InitCompiledMaterial:" + std::to_string(compiled->key));
    if (failInit) return false;
    compiled->params.Clear();
    for (const FakeVariable& v : variables) {
      MaterialParam existing;
      if (compiled->owner && compiled->owner->params.FindByName(v.name, &existing)) continue;
      MaterialParam p;
      p.name = v.name;
      p.binding = v.binding;
      p.group = MaterialParam::Binding::GroupOf(v.binding);
      p.value = {v.value, 0, 0, 0};
      compiled->params.groups[p.group].push_back(p);
    }
    if (compiled->shaderCode) compiled->sourceTime = compiled->shaderCode->time;
    compiled->SetRendererData(RefPtr<RendererData>(new FakeRendererData));
    return true;
  }
  bool Draw(RenderMeshObject* object, const MaterialGlobalEnvironment&) override {
    drawn.push_back(object);
    return true;
  }
  bool DrawWithMaterial(MeshMaterialSorter* batch, const MaterialGlobalEnvironment&) override {
    batchesDrawn.push_back({batch->owner, batch->objects});
    return true;
  }

  int32_t shaderVersion = 4;
  bool failInit = false;
  std::vector<FakeVariable> variables;
  std::vector<std::string> calls;
  std::vector<RenderMeshObject*> drawn;
  std::vector<std::pair<CompiledMaterial*, std::vector<RenderMeshObject*>>> batchesDrawn;
};

// Moves into a program folder inside the test's working folder, so "../Data" lies
// inside it too. The test runner restores the working folder afterwards.
inline void EnterExeFolder() {
  std::filesystem::create_directories(TestSupport::WorkDir() / "Exe");
  std::filesystem::current_path(TestSupport::WorkDir() / "Exe");
}

// File logging into the test's working folder, read back as text.
inline void StartLog() {
  Log::Close();
  Log::Init(true, false);
}
inline std::string LogText() {
  return Log::IsFileLogging() ? TestSupport::ReadFile(Log::FileName()) : std::string();
}

}  // namespace RenderTest
