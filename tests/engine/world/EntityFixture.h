#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/asset/AssetPackage.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/EntityProperties.h"
#include "tests/engine/world/WorldTestSupport.h"

namespace WorldTest {

// A running level with the entity and asset services, and a package to put
// entity-model assets into.
class EntityFixture : public WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    RegisterEntityModelPropertyFactory();
    AddAssetService();
    auto entities = std::make_unique<EntityService>();
    entityService = entities.get();
    manager.AddService(std::move(entities));
    assets = assetService->GetManager();
    assets->CreatePackage("Models");
    postal->Dispatch();
    package = assets->m_AssetPackageCont[0];
    level = std::make_unique<Level>(MakeGuid(7), "test");
    level->CreateDefaultComponents();
    level->SetFrozen(false);
    level->UpdateTimer();  // starts the clock
    entities_ = dynamic_cast<EntityManager*>(level->GetComponent(LevelComponent::Type::EntityManager));
    ASSERT_NE(entities_, nullptr);
  }
  void TearDown() override {
    level.reset();
    postal->ReleaseQueued();
    WorldFixture::TearDown();
  }
  // An entity-model asset with a transform and the given properties (owned by it).
  AssetEntityModel* AddModel(const std::string& name, const std::vector<EntityModelProperty*>& properties = {}) {
    AssetEntityModel* asset = AssetEntityModel::CreateNew(name);
    auto* model = static_cast<EntityModel*>(asset->GetEntityModel());
    model->SetProperty(new EntityModelTransformProperty);
    for (EntityModelProperty* p : properties) model->SetProperty(p);
    package->AddAsset(asset);
    return asset;
  }
  Entity* AddEntity(const std::string& modelName, const Vec3F& at) {
    return entities_->CreateEntity(modelName, at, Vec3F(1, 1, 1), Vec3F(0, 0, 0));
  }
  // Advances the level clock by seconds (the counter runs in nanoseconds).
  void Tick(double seconds) {
    counter += int64_t(seconds * 1e9);
    level->UpdateTimer();
  }

  EntityService* entityService = nullptr;
  AssetManager* assets = nullptr;
  AssetPackage* package = nullptr;
  std::unique_ptr<Level> level;
  EntityManager* entities_ = nullptr;
};

}  // namespace WorldTest
