// Removing an asset or its package while everything that can hold it does: a level
// entity, its editor, a script holding the entity, a reload of the package in the
// same pass, a level being loaded. Nothing may reach what went; what stays keeps working.

#include <array>
#include <memory>
#include <utility>

#include <wx/propgrid/manager.h>
#include <wx/weakref.h>

#include "editor/properties/PropGridVariant.h"
#include "editor/assets/AssetEditors.h"
#include "editor/assets/EntityModelEditorFrame.h"
#include "editor/assets/MaterialEditor.h"
#include "editor/assets/SceneGraphEditor.h"
#include "editor/assets/TextureEditor.h"
#include "engine/asset/AssetMessages.h"
#include "engine/asset/AssetService.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/scene/Animation.h"
#include "engine/scene/MeshObject.h"
#include "engine/world/properties/AnimationProperty.h"
#include "game/ScriptProperty.h"
#include "game/lc/lcLevel.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace EditorTest {
namespace {

using PT = EntityModelProperty::Type;

// One of each kind, the model using the others: its graph is drawn with the
// material, which samples the texture, and it plays the clip.
struct AssetSet {
  AssetMaterial* material = nullptr;
  AssetTexture* texture = nullptr;
  AssetSceneGraph* graph = nullptr;
  AssetAnimation* clip = nullptr;
  AssetEntityModel* model = nullptr;

  AssetBase* Of(uint32_t type) const {
    switch (type) {
      case AssetType::Material: return material;
      case AssetType::Texture: return texture;
      case AssetType::SceneGraph: return graph;
      case AssetType::Animation: return clip;
      default: return model;
    }
  }
};

struct RemovalCase {
  const char* name;
  uint32_t kind;
  bool wholePackage;
  bool reloadInSamePass;  // the package file is loaded again before the next pass
  bool duringLevelLoad;   // made from a script hook while another level's entities are read
};

constexpr RemovalCase kCases[] = {
    {"Material", AssetType::Material, false, false, false},
    {"MaterialPackage", AssetType::Material, true, false, false},
    {"MaterialPackageReloaded", AssetType::Material, true, true, false},
    {"MaterialInLevelLoad", AssetType::Material, false, false, true},
    {"MaterialPackageInLevelLoad", AssetType::Material, true, false, true},
    {"Texture", AssetType::Texture, false, false, false},
    {"TexturePackage", AssetType::Texture, true, false, false},
    {"TexturePackageReloaded", AssetType::Texture, true, true, false},
    {"TextureInLevelLoad", AssetType::Texture, false, false, true},
    {"TexturePackageInLevelLoad", AssetType::Texture, true, false, true},
    {"SceneGraph", AssetType::SceneGraph, false, false, false},
    {"SceneGraphPackage", AssetType::SceneGraph, true, false, false},
    {"SceneGraphPackageReloaded", AssetType::SceneGraph, true, true, false},
    {"SceneGraphInLevelLoad", AssetType::SceneGraph, false, false, true},
    {"SceneGraphPackageInLevelLoad", AssetType::SceneGraph, true, false, true},
    {"Animation", AssetType::Animation, false, false, false},
    {"AnimationPackage", AssetType::Animation, true, false, false},
    {"AnimationPackageReloaded", AssetType::Animation, true, true, false},
    {"AnimationInLevelLoad", AssetType::Animation, false, false, true},
    {"AnimationPackageInLevelLoad", AssetType::Animation, true, false, true},
    {"EntityModel", AssetType::EntityModel, false, false, false},
    {"EntityModelPackage", AssetType::EntityModel, true, false, false},
    {"EntityModelPackageReloaded", AssetType::EntityModel, true, true, false},
    {"EntityModelInLevelLoad", AssetType::EntityModel, false, false, true},
    {"EntityModelPackageInLevelLoad", AssetType::EntityModel, true, false, true},
};

// The script keeps the entity it found while it was there and asks for its name on
// every pass after.
constexpr const char* kHolderScript =
    "function OnEntityAdded(t, dt, e) level = lcEntity.get_level(e) end\n"
    "function OnEntityUpdate(t, dt, e)\n"
    "  local found, user = lcLevel.find_entity('User', level)\n"
    "  if found then held = user end\n"
    "  if held then lcEntity.get_name(held) end\n"
    "end\n";

// An entity script's added hook runs inside EntityManager::Load, between one entity
// read and the next (a level's own init hook only runs once the load is done). Its
// segment asks for random numbers: the one place native code runs inside the hook.
constexpr const char* kLoaderScript =
    "function OnEntityAdded(t, dt, e) lcLevel.create_segment(nil, 2, lcEntity.get_level(e)) end\n";

class RemovalTest : public EditorFixture, public testing::WithParamInterface<RemovalCase> {
 protected:
  static constexpr const char* kTargetPath = "../Data/Package/Target.apg";
  static constexpr const char* kLoadingPath = "../Data/Level/Loading.lvl";

  void SetUp() override {
    EditorFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OpenFrame();
    if (HasFatalFailure()) return;
    TestSupport::WriteFile("../Data/Texture/Plain.bmp", RenderTest::SolidBitmap(200, 40, 40));
    TestSupport::WriteFile("../Data/Script/Holder.lua", kHolderScript);
    TestSupport::WriteFile("../Data/Script/Loader.lua", kLoaderScript);
    // The target in the first package, so that removing it re-indexes the second.
    target = AddSet(package, "Target");
    ASSERT_TRUE(package->Save(kTargetPath));
    Manager()->CreatePackage("Other");
    other = AddSet(Manager()->GetPackage(1), "Other");
    // The holder's model is edited by nobody, so the script stays the holder's own.
    AssetEntityModel* keeper = AssetEntityModel::CreateNew("Keeper");
    ModelOf(keeper)->SetProperty(new EntityModelTransformProperty);
    Manager()->GetPackage(1)->AddAsset(keeper);
    Pass();
    Current()->SetFrozen(false);  // the scripts' hooks run
    user = Entities()->AddEntity(ModelOf(target.model), "User");
    holder = Entities()->AddEntity(ModelOf(keeper), "Holder");
    auto* script = EntityModelScriptProperty::Create(Current());
    const std::string name = "Holder";
    script->SetValueString(0, &name);
    holder->GetModel()->SetProperty(script);
    script->OnEntityAdded();
    Pass();
    if (GetParam().duringLevelLoad) SaveLoadingLevel();
  }
  // A level of one scripted entity after the loader, so the load goes on past the hook.
  void SaveLoadingLevel() {
    AssetEntityModel* loader = AssetEntityModel::CreateNew("Loader");
    ModelOf(loader)->SetProperty(new EntityModelTransformProperty);
    auto* script = EntityModelScriptProperty::Create(nullptr);
    const std::string name = "Loader";
    script->SetValueString(0, &name);
    ModelOf(loader)->SetProperty(script);
    Manager()->GetPackage(1)->AddAsset(loader);
    const Guid guid = NewGuid();
    Level* loading = levels->CreateEmptyLevel(guid, "Loading");
    ASSERT_NE(loading, nullptr);
    loading->SetFrozen(true);  // nothing runs until it is loaded again
    auto* entities = dynamic_cast<EntityManager*>(loading->GetComponent(LevelComponent::Type::EntityManager));
    ASSERT_NE(entities, nullptr);
    entities->AddEntity(ModelOf(loader), "Loader");
    entities->AddEntity(ModelOf(other.model), "After");
    TestSupport::WriteFile(kLoadingPath, "");
    ASSERT_TRUE(loading->Save(kLoadingPath));
    levels->DestroyLevel(guid);
    Pass();
  }
  void TearDown() override {
    for (wxWeakRef<wxFrame>* editor : {&targetEditor, &otherEditor})
      if (*editor) (*editor)->Destroy();
    wxTheApp->Yield(true);
    EditorFixture::TearDown();
  }

  AssetManager* Manager() const { return assets->GetManager(); }
  static EntityModel* ModelOf(AssetBase* asset) {
    return static_cast<EntityModel*>(static_cast<AssetEntityModel*>(asset)->GetEntityModel());
  }

  AssetSet AddSet(AssetPackage* into, const std::string& prefix) {
    AssetSet set;
    set.texture = new AssetTexture;
    set.texture->name = prefix + "Texture";
    set.texture->SetSourceTexture(RefPtr<SourceTexture>(SourceTexture::Create("../Data/Texture/Plain.bmp")));
    into->AddAsset(set.texture);

    set.material = AssetMaterial::CreateNew(prefix + "Material");
    MaterialParam diffuse;
    diffuse.name = "Diffuse";
    diffuse.binding = MaterialParam::Binding::Float4;
    diffuse.value = {0.5f, 0.5f, 0.5f, 1.0f};
    MaterialParam sampled;
    sampled.name = "DiffuseTexture";
    sampled.binding = MaterialParam::Binding::Texture;
    sampled.textureLocation = set.texture->GetLocation();
    set.material->GetMaterial()->shaderCodePath = "Default.fx";
    set.material->GetMaterial()->params.groups[0] = {diffuse, sampled};
    into->AddAsset(set.material);

    set.graph = new AssetSceneGraph;
    set.graph->name = prefix + "Graph";
    RefPtr<TopSceneNode> root(new TopSceneNode);
    RefPtr<MeshObject> sphere(new MeshObject(Mesh::CreateSphere(true, false, 8)));
    sphere->materialInstance.AssignMaterial(set.material->GetMaterial());
    sphere->materialInstance.materialLocation = set.material->GetLocation();
    root->AddChild(RefPtr<SceneObject>(sphere.Get()));
    root->Update();
    set.graph->SetSceneGraph(root);
    into->AddAsset(set.graph);

    auto* sequences = new AnimManager;
    auto swing = std::make_unique<TopAnimSequenceNode>();
    swing->name = "Swing";
    swing->duration = 1.0f;
    sequences->sequences.push_back(std::move(swing));
    set.clip = new AssetAnimation;
    set.clip->name = prefix + "Clip";
    set.clip->SetAnimManager(sequences);
    into->AddAsset(set.clip);

    set.model = AssetEntityModel::CreateNew(prefix + "Model");
    EntityModel* model = ModelOf(set.model);
    model->SetProperty(new EntityModelTransformProperty);
    model->SetProperty(EntityModelSceneGraphProperty::Create(set.graph, nullptr));
    auto* animation = new EntityModelAnimationProperty;
    const AssetLocation clip = set.clip->GetLocation();
    animation->SetValueAssetLocation(0, &clip);
    const std::string sequence = "Swing";
    animation->SetValueString(1, &sequence);
    animation->SetValueBool(3, &kLoop);
    model->SetProperty(animation);
    into->AddAsset(set.model);
    return set;
  }

  wxFrame* OpenEditor(AssetBase* asset) {
    if (!OpenAssetEditor(asset, frame)) return nullptr;
    wxFrame* opened = nullptr;
    for (wxWindow* window : wxTopLevelWindows)
      if (auto* editor = dynamic_cast<wxFrame*>(window); editor && editor != frame && editor != targetEditor.get() &&
                                                         editor != otherEditor.get())
        opened = editor;
    return opened;
  }

  // One edit through the editor's panes, not yet saved.
  static void Edit(wxFrame* editor, uint32_t kind) {
    switch (kind) {
      case AssetType::Texture: {
        auto* texture = static_cast<TextureEditor*>(editor);
        ASSERT_TRUE(texture->GetPropertyGridManager()->GetGrid()->ChangePropertyValue(
            texture->GetPage()->GetProperty("Surface Type"), 2));
        break;
      }
      case AssetType::Material: {
        const AssetEditorGrid& grid = static_cast<MaterialEditor*>(editor)->GetParameterGrid();
        wxVariant value;
        value << Vec4F(0.25f, 0.5f, 0.75f, 1.0f);
        ASSERT_TRUE(grid.grid->ChangePropertyValue(grid.page->GetPropertyByName("Diffuse"), value));
        break;
      }
      case AssetType::SceneGraph: {
        wxPropertyGridManager* general = static_cast<SceneGraphEditor*>(editor)->GetGeneralSettingManager();
        ASSERT_TRUE(general->GetGrid()->ChangePropertyValue(general->GetPage(0)->GetPropertyByName("Cull Mode"), 2L));
        break;
      }
      case AssetType::EntityModel:
        SendMenu(*editor, EntityModelEditorFrame::kFirstPropertyId + 2);  // adds a point light
        break;
    }
    wxTheApp->Yield(true);
  }
  static void Save(wxFrame* editor, uint32_t kind) {
    switch (kind) {
      case AssetType::Texture: SendMenu(*editor, TextureEditor::kSaveAsset); break;
      case AssetType::Material: SendMenu(*editor, MaterialEditor::kSaveAssetId); break;
      case AssetType::SceneGraph: SendMenu(*editor, SceneGraphEditor::kSaveAssetId); break;
      case AssetType::EntityModel: SendMenu(*editor, EntityModelEditorFrame::kSaveId); break;
    }
  }
  // The edit reached the asset of that name.
  void ExpectSaved(uint32_t kind, const std::string& name) {
    SCOPED_TRACE(name);
    AssetBase* asset = Manager()->FindAssetByName(kind, name);
    ASSERT_NE(asset, nullptr);
    switch (kind) {
      case AssetType::Texture:
        EXPECT_EQ(static_cast<AssetTexture*>(asset)->GetSourceTexture()->surfaceType, 2u);
        break;
      case AssetType::Material:
        EXPECT_EQ(static_cast<AssetMaterial*>(asset)->GetMaterial()->params.groups[0][0].value,
                  (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
        break;
      case AssetType::SceneGraph: {
        auto* mesh = static_cast<MeshObject*>(static_cast<AssetSceneGraph*>(asset)->GetSceneGraph()->children[0].Get());
        EXPECT_EQ(mesh->GetMesh()->vertexData.decl.cullMode, 2u);
        break;
      }
      case AssetType::EntityModel:
        EXPECT_NE(ModelOf(asset)->GetProperty(PT::PointLight), nullptr);
        break;
    }
  }
  static const char* Suffix(uint32_t kind) {
    switch (kind) {
      case AssetType::Texture: return "Texture";
      case AssetType::Material: return "Material";
      case AssetType::SceneGraph: return "Graph";
      case AssetType::Animation: return "Clip";
      default: return "Model";
    }
  }
  static bool HasEditor(uint32_t kind) { return kind != AssetType::Animation; }
  static const MeshObject* MeshOf(const Entity* entity) {
    const TopSceneNode* node = entity ? entity->GetSceneNode() : nullptr;
    return node && !node->children.empty() ? dynamic_cast<const MeshObject*>(node->children[0].Get()) : nullptr;
  }

  static constexpr bool kLoop = true;
  AssetSet target, other;
  Entity* user = nullptr;
  Entity* holder = nullptr;
  wxWeakRef<wxFrame> targetEditor, otherEditor;
};

TEST_P(RemovalTest, NothingReachesWhatWentAndWhatStaysKeepsWorking) {
  const RemovalCase& c = GetParam();
  const bool stays = c.reloadInSamePass;  // the removed asset comes back from its file
  if (HasEditor(c.kind)) {
    targetEditor = OpenEditor(target.Of(c.kind));
    ASSERT_TRUE(targetEditor);
    otherEditor = OpenEditor(other.Of(c.kind));
    ASSERT_TRUE(otherEditor);
    Edit(targetEditor, c.kind);
    Edit(otherEditor, c.kind);
    ASSERT_FALSE(HasFatalFailure());
  }
  // The entity page shows the user, as after a click on it.
  PostMsg(EntityMsg::Create(MessageType::EntitySelected, user->GetGuid(), Current()->GetGuid()));
  Pass();

  Entity* late = nullptr;
  auto remove = [&] {
    if (c.wholePackage) Manager()->RemovePackage(0);
    else package->RemoveAsset(target.Of(c.kind)->GetLocation());
  };
  if (c.duringLevelLoad) {
    bool removed = false;
    lcLevel::SetRandomSource([&] {
      if (!std::exchange(removed, true)) remove();
      return 0;
    });
    Level* loaded = levels->CreateLevel(NewGuid(), kLoadingPath, false);
    lcLevel::SetRandomSource({});
    ASSERT_TRUE(removed) << "the loader's hook did not run while the level loaded";
    ASSERT_NE(loaded, nullptr);
    auto* entities = dynamic_cast<EntityManager*>(loaded->GetComponent(LevelComponent::Type::EntityManager));
    ASSERT_NE(entities, nullptr);
    EXPECT_NE(entities->FindEntityByName("After"), nullptr) << "the load stopped at the removal";
  } else {
    remove();
    if (c.wholePackage && c.reloadInSamePass) {
      // As a script asks for it.
      assets->OnAssetPackageLoadRequest(LoadAssetPackageRequest::Create(kTargetPath).Get());
      ASSERT_NE(Manager()->FindPackageByPath(kTargetPath), nullptr);
      late = Entities()->CreateEntity("TargetModel", Vec3F(3, 0, 0), Vec3F(1, 1, 1), Vec3F());
      ASSERT_NE(late, nullptr);
    }
  }
  // The passes after, with the entity page, the script and the level all running.
  for (int i = 0; i < 5; ++i) Pass();

  if (HasEditor(c.kind)) {
    // Loading a level tells every Temporary copy it is gone, so an editor working on
    // one closes with the load; one that stays open still holds its edit.
    if (!c.duringLevelLoad) {
      EXPECT_TRUE(otherEditor) << "an editor of something else closed";
    }
    if (stays) EXPECT_TRUE(targetEditor) << "the editor closed though its asset came back";
    else EXPECT_TRUE(PassUntilGone(targetEditor)) << "the editor of the removed asset stayed";
    const bool otherOpen = otherEditor;
    if (otherEditor) Save(otherEditor, c.kind);
    if (targetEditor) Save(targetEditor, c.kind);
    Pass();
    if (otherOpen) ExpectSaved(c.kind, std::string("Other") + Suffix(c.kind));
    if (stays) ExpectSaved(c.kind, std::string("Target") + Suffix(c.kind));
  }
  // The other set is untouched and drawn as before.
  Entity* bystander = Entities()->AddEntity(ModelOf(Manager()->FindAssetByName(AssetType::EntityModel, "OtherModel")),
                                            "Bystander");
  Pass();
  ASSERT_NE(MeshOf(bystander), nullptr);
  EXPECT_NE(MeshOf(bystander)->materialInstance.GetMaterial(), nullptr);
  if (late) {
    ASSERT_NE(MeshOf(late), nullptr) << "made from the reloaded package in the same pass";
    EXPECT_NE(MeshOf(late)->materialInstance.GetMaterial(), nullptr) << "made in the same pass, it keeps its material";
  }
  // The holder's script still runs and asks after the user, gone or not.
  EXPECT_TRUE(static_cast<EntityModelScriptProperty*>(holder->GetModel()->GetProperty(PT::Script))->IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemovalTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace EditorTest
