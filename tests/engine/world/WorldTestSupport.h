/*
 * Supplies the level tests with file helpers, builders for level files and a fixture that holds
 * the services a level needs. A test fills SettingsValues, LevelFile joins header, package list
 * and records, and WriteBytes stores the result for Level::Load. The builders spell out the format
 * independently of the engine's save code, so saved bytes can be checked against them. Between
 * SetUp and TearDown the fixture's counter replaces the platform's clock.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetService.h"
#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/Level.h"
#include "engine/world/LevelComponentFactory.h"
#include "platform/os/Time.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace WorldTest {

using namespace Tamrin;
using RenderTest::ByteStream;
using RenderTest::Bytes;
using RenderTest::LogText;
using RenderTest::StartLog;

// Binary mode keeps the bytes unchanged, and the stream closes on return, so the file is complete
// before a level opens it.
inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only data1 and the last byte vary, so two of these GUIDs differ exactly when one of those does.
inline Guid MakeGuid(uint32_t data1, uint8_t last = 0) {
  Guid g;
  g.Data1 = data1;
  g.Data2 = 0x1234;
  g.Data3 = 0x4abc;
  for (int i = 0; i < 8; ++i) g.Data4[i] = uint8_t(0x80 + i);
  // Replaces the 0x87 that the loop put in the last byte.
  g.Data4[7] = last;
  return g;
}

// Written field by field, 4 + 2 + 2 + 8 = 16 bytes, so the layout of the struct in memory plays no
// part.
inline void AddGuid(Bytes& b, const Guid& g) {
  b.U32(g.Data1).U16(g.Data2).U16(g.Data3);
  for (uint8_t byte : g.Data4) b.U8(byte);
}

// The eleven records of a level whose settings hold these values, kind order.
struct SettingsValues {
  std::string script;
  float color[3] = {1, 1, 1};
  float dimmer = 0.5f;
  uint32_t skyType = 0;
  Guid skyGuid;
  int32_t skyIndex = -1, skyPackage = -1;
  float translation[3] = {0, 0, 0};
  uint8_t oceanEnable = 0;
  uint8_t oceanPadding[3] = {0, 0, 0};
  // Position, wave height and patch distance, in file order.
  float ocean[3] = {0.0f, 2.0f, 1.0f};
};

// A record starts with its kind and carries no length, so a reader that gets one size wrong
// misreads whatever follows.
inline void AddRecords(Bytes& b, const SettingsValues& v) {
  b.U32(0);                           // graphics scene: empty
  b.U32(1);                           // physics scene: empty
  b.U32(2).F32(4.0f).F32(0.0f).U32(0);  // navigation mesh without cells
  b.U32(3);                           // hiding spots: empty
  b.U32(4).I32(0);                    // no entities
  b.U32(5).Str(v.script);
  b.U32(6).F32(v.color[0]).F32(v.color[1]).F32(v.color[2]).F32(v.dimmer);
  b.U32(7).U32(v.skyType);
  AddGuid(b, v.skyGuid);
  b.I32(v.skyIndex).I32(v.skyPackage).F32(v.translation[0]).F32(v.translation[1]).F32(v.translation[2]);
  b.U32(8);  // UI scene: empty
  b.U32(9);  // teleports: empty
  b.U32(10).U8(v.oceanEnable).U8(v.oceanPadding[0]).U8(v.oceanPadding[1]).U8(v.oceanPadding[2]);
  b.F32(v.ocean[0]).F32(v.ocean[1]).F32(v.ocean[2]);
}

// The count is fixed at eleven to match AddRecords. A test that wants another count has to build
// its file by hand.
inline std::vector<uint8_t> LevelFile(const std::vector<std::string>& packages, const SettingsValues& v,
                                      uint32_t version = 34) {
  Bytes b;
  b.U32(version).U32(uint32_t(packages.size()));
  for (const std::string& p : packages) b.Str(p);
  b.U32(11);
  AddRecords(b, v);
  return b.out;
}

// A service manager with the services levels use, and a counter that advances only
// when told to.
class WorldFixture : public testing::Test {
 protected:
  // The scene service has to be there before a level makes its components, because the graphics
  // scene registers with it.
  void SetUp() override {
    RegisterSceneObjectFactory();
    RegisterAssetFactory();
    RegisterLevelComponentFactory();
    auto scenes = std::make_unique<GraphicsSceneService>();
    sceneService = scenes.get();
    manager.AddService(std::move(scenes));
    auto postalService = std::make_unique<PostalService>();
    postal = postalService.get();
    manager.AddService(std::move(postalService));
    Platform::SetPerformanceCounterSource([this] { return counter; });
  }
  void TearDown() override {
    // The clock source holds a pointer to this fixture, so it must be cleared before the fixture
    // is destroyed.
    Platform::SetPerformanceCounterSource({});
    Log::Close();
  }
  void AddAssetService() {
    auto assets = std::make_unique<AssetService>();
    assetService = assets.get();
    manager.AddService(std::move(assets));
  }

  // Scenes of levels; level-less ones (the navigation mesh's drawing) left out.
  std::vector<GraphicsScene*> LevelScenes() const {
    std::vector<GraphicsScene*> scenes;
    for (GraphicsScene* scene : sceneService->GetScenes())
      if (scene->GetLevelBase()) scenes.push_back(scene);
    return scenes;
  }

  int64_t counter = 1;
  ServiceManager manager;
  // These point to services that the manager owns. assetService stays null until AddAssetService
  // is called.
  GraphicsSceneService* sceneService = nullptr;
  PostalService* postal = nullptr;
  AssetService* assetService = nullptr;
};

}  // namespace WorldTest
