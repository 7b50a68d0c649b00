#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/asset/Asset.h"
#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetMessages.h"
#include "engine/core/Guid.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/AssetMsg.h"
#include "engine/scene/SceneObject.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace AssetTest {

using namespace Tamrin;
using RenderTest::ByteStream;
using RenderTest::Bytes;
using RenderTest::LogText;
using RenderTest::StartLog;

inline Guid MakeGuid(uint32_t seed) {
  Guid g;
  g.Data1 = 0x11223344u + seed;
  g.Data2 = uint16_t(0x5566 + seed);
  g.Data3 = 0x7788;
  for (int i = 0; i < 8; ++i) g.Data4[i] = uint8_t(0xa0 + i + seed);
  return g;
}

inline AssetLocation MakeLocation(uint32_t type, uint32_t seed, int32_t index, int32_t package) {
  AssetLocation l;
  l.type = type;
  l.guid = MakeGuid(seed);
  l.index = index;
  l.package = package;
  return l;
}

// The 28-byte location image.
inline Bytes& AddLocation(Bytes& b, const AssetLocation& l) {
  b.U32(l.type).U32(l.guid.Data1).U16(l.guid.Data2).U16(l.guid.Data3);
  for (uint8_t v : l.guid.Data4) b.U8(v);
  return b.I32(l.index).I32(l.package);
}

// Base record: name, location.
inline Bytes& AddBase(Bytes& b, const std::string& name, const AssetLocation& l) {
  b.Str(name);
  return AddLocation(b, l);
}

// An empty node record: name, identity transform block, flags, no children.
inline Bytes& AddEmptyNode(Bytes& b, const std::string& name, uint8_t flags = 0) {
  b.Str(name);
  for (int i = 0; i < 16; ++i) b.F32(i % 5 == 0 ? 1.0f : 0.0f);
  for (int i = 0; i < 9; ++i) b.F32(i % 4 == 0 ? 1.0f : 0.0f);
  b.F32(1).F32(1).F32(1).F32(0).F32(0).F32(0);
  return b.U8(flags).U32(0);
}

// A file-image source texture record (version > 24 layout).
inline Bytes& AddSourceTexture(Bytes& b, const std::string& path, const std::vector<uint8_t>& bytes) {
  b.Str("").U32(0).U32(0).U32(0).U32(0).U32(1);  // name, format, width, height, depth, surface
  b.Str(path).U32(1).U32(0).U32(uint32_t(bytes.size()));
  return b.Raw(bytes);
}

// A material record with no parameters and no compiled forms.
inline Bytes& AddMaterial(Bytes& b, const AssetLocation& l, uint32_t flags) {
  AddLocation(b, l).U32(flags);
  b.U32(2).U32(0).U32(0);  // parameter table: two empty groups
  return b.Str("").U32(0);
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct SeenMessage {
  int32_t type;
  AssetLocation location;  // asset messages
  long value = 0;          // package messages
};

// A service manager with a post office, and a recorder of the asset and package
// messages delivered.
class AssetFixture : public testing::Test {
 protected:
  void SetUp() override {
    RegisterAssetFactory();
    RegisterSceneObjectFactory();
    auto service = std::make_unique<PostalService>();
    postal = service.get();
    manager.AddService(std::move(service));
    for (int32_t type : {MessageType::AssetAdded, MessageType::AssetRemoved, MessageType::AssetModified,
                         MessageType::LoadAssetPackageNotify, MessageType::AssetPackageRemoved})
      postal->AddHandler(type, this, &AssetFixture::Record);
  }
  void TearDown() override { Log::Close(); }

  static bool Record(void* self, Message* m) {
    SeenMessage seen{m->GetType(), AssetLocation{}, 0};
    if (m->GetType() >= 2 && m->GetType() <= 4) seen.location = static_cast<AssetMsg*>(m)->location;
    if (m->GetType() == MessageType::LoadAssetPackageNotify)
      seen.value = static_cast<LoadAssetPackageNotify*>(m)->index;
    if (m->GetType() == MessageType::AssetPackageRemoved)
      seen.value = static_cast<AssetPackageRemoved*>(m)->GetValue();
    static_cast<AssetFixture*>(self)->seen.push_back(seen);
    return false;
  }
  // Delivers what is queued and hands back what arrived since the last call.
  std::vector<SeenMessage> Deliver() {
    postal->Dispatch();
    std::vector<SeenMessage> out;
    out.swap(seen);
    return out;
  }

  ServiceManager manager;
  PostalService* postal = nullptr;
  std::vector<SeenMessage> seen;
};

}  // namespace AssetTest
