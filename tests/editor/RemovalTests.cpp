// Removing an asset or its package while everything that can hold it does: a level
// entity, its editor, a script holding the entity, a reload of the package in the
// same pass, a level being loaded, a level that no longer lists the package. Nothing
// may reach what went; what stays keeps working, through Play and level loads too.

#include <array>
#include <cstring>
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
#include "engine/core/Stream.h"
#include "engine/asset/AssetMessages.h"
#include "engine/asset/AssetService.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/scene/Animation.h"
#include "engine/scene/MeshObject.h"
#include "engine/world/properties/AnimationProperty.h"
#include "game/PlayFrame.h"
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
  bool levelDropsPackage;  // a level is loaded that lists only the other package
};

constexpr RemovalCase kCases[] = {
    {"Material", AssetType::Material, false, false, false, false},
    {"MaterialPackage", AssetType::Material, true, false, false, false},
    {"MaterialPackageReloaded", AssetType::Material, true, true, false, false},
    {"MaterialInLevelLoad", AssetType::Material, false, false, true, false},
    {"MaterialPackageInLevelLoad", AssetType::Material, true, false, true, false},
    {"MaterialPackageLeftOutByALevel", AssetType::Material, true, false, false, true},
    {"Texture", AssetType::Texture, false, false, false, false},
    {"TexturePackage", AssetType::Texture, true, false, false, false},
    {"TexturePackageReloaded", AssetType::Texture, true, true, false, false},
    {"TextureInLevelLoad", AssetType::Texture, false, false, true, false},
    {"TexturePackageInLevelLoad", AssetType::Texture, true, false, true, false},
    {"TexturePackageLeftOutByALevel", AssetType::Texture, true, false, false, true},
    {"SceneGraph", AssetType::SceneGraph, false, false, false, false},
    {"SceneGraphPackage", AssetType::SceneGraph, true, false, false, false},
    {"SceneGraphPackageReloaded", AssetType::SceneGraph, true, true, false, false},
    {"SceneGraphInLevelLoad", AssetType::SceneGraph, false, false, true, false},
    {"SceneGraphPackageInLevelLoad", AssetType::SceneGraph, true, false, true, false},
    {"SceneGraphPackageLeftOutByALevel", AssetType::SceneGraph, true, false, false, true},
    {"Animation", AssetType::Animation, false, false, false, false},
    {"AnimationPackage", AssetType::Animation, true, false, false, false},
    {"AnimationPackageReloaded", AssetType::Animation, true, true, false, false},
    {"AnimationInLevelLoad", AssetType::Animation, false, false, true, false},
    {"AnimationPackageInLevelLoad", AssetType::Animation, true, false, true, false},
    {"AnimationPackageLeftOutByALevel", AssetType::Animation, true, false, false, true},
    {"EntityModel", AssetType::EntityModel, false, false, false, false},
    {"EntityModelPackage", AssetType::EntityModel, true, false, false, false},
    {"EntityModelPackageReloaded", AssetType::EntityModel, true, true, false, false},
    {"EntityModelInLevelLoad", AssetType::EntityModel, false, false, true, false},
    {"EntityModelPackageInLevelLoad", AssetType::EntityModel, true, false, true, false},
    {"EntityModelPackageLeftOutByALevel", AssetType::EntityModel, true, false, false, true},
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
  static constexpr const char* kOtherPath = "../Data/Package/Other.apg";
  static constexpr const char* kLoadingPath = "../Data/Level/Loading.lvl";
  static constexpr const char* kOtherOnlyPath = "../Data/Level/OtherOnly.lvl";
  static constexpr const char* kPlayedPath = "../Data/Level/Played.lvl";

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
    ASSERT_TRUE(Manager()->GetPackage(1)->Save(kOtherPath));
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
    if (GetParam().levelDropsPackage) SaveOtherOnlyLevel();
  }
  // An empty level whose package list names only the other package.
  void SaveOtherOnlyLevel() {
    const Guid guid = NewGuid();
    Level* empty = levels->CreateEmptyLevel(guid, "OtherOnly");
    ASSERT_NE(empty, nullptr);
    TestSupport::WriteFile(kOtherOnlyPath, "");
    ASSERT_TRUE(empty->Save(kOtherOnlyPath));
    levels->DestroyLevel(guid);
    // The file lists every loaded package: its version, then the list, then the rest.
    const std::string saved = TestSupport::ReadFile(kOtherOnlyPath);
    auto word = [&](size_t at) {
      uint32_t value = 0;
      std::memcpy(&value, saved.data() + at, sizeof value);
      return value;
    };
    ASSERT_GE(saved.size(), 8u);
    size_t end = 8;
    for (uint32_t i = 0, count = word(4); i < count; ++i) {
      ASSERT_LE(end + 4, saved.size());
      end += 4 + word(end);
    }
    const std::string other = kOtherPath;
    std::string list(8, '\0');
    const uint32_t one = 1, length = uint32_t(other.size());
    std::memcpy(list.data(), &one, 4);
    std::memcpy(list.data() + 4, &length, 4);
    TestSupport::WriteFile(kOtherOnlyPath, saved.substr(0, 4) + list + other + saved.substr(end));
    Pass();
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
    if (wxTheApp) wxTheApp->Yield(true);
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

  // The values of the first and the second edit of each kind, none of them the value
  // the assets start with.
  static constexpr long kSurfaces[] = {2, 0};
  static constexpr long kCullModes[] = {2, 1};
  static constexpr std::array<float, 4> kDiffuse[] = {{0.25f, 0.5f, 0.75f, 1.0f}, {0.125f, 0.25f, 0.375f, 1.0f}};

  // One edit through the editor's panes, not yet saved: the first (round 0) or the
  // second one.
  static void Edit(wxFrame* editor, uint32_t kind, int round) {
    switch (kind) {
      case AssetType::Texture: {
        auto* texture = static_cast<TextureEditor*>(editor);
        ASSERT_TRUE(texture->GetPropertyGridManager()->GetGrid()->ChangePropertyValue(
            texture->GetPage()->GetProperty("Surface Type"), int(kSurfaces[round])));
        break;
      }
      case AssetType::Material: {
        const AssetEditorGrid& grid = static_cast<MaterialEditor*>(editor)->GetParameterGrid();
        const std::array<float, 4>& v = kDiffuse[round];
        wxVariant value;
        value << Vec4F(v[0], v[1], v[2], v[3]);
        ASSERT_TRUE(grid.grid->ChangePropertyValue(grid.page->GetPropertyByName("Diffuse"), value));
        break;
      }
      case AssetType::SceneGraph: {
        wxPropertyGridManager* general = static_cast<SceneGraphEditor*>(editor)->GetGeneralSettingManager();
        ASSERT_TRUE(general->GetGrid()->ChangePropertyValue(general->GetPage(0)->GetPropertyByName("Cull Mode"),
                                                            kCullModes[round]));
        break;
      }
      case AssetType::EntityModel:
        // Adds a point light, then a hiding spot.
        SendMenu(*editor, EntityModelEditorFrame::kFirstPropertyId + (round == 0 ? 2 : 7));
        break;
    }
    wxTheApp->Yield(true);
  }
  static AssetBase* WorkingCopyOf(wxFrame* editor, uint32_t kind) {
    switch (kind) {
      case AssetType::Texture: return static_cast<TextureEditor*>(editor)->GetClonedTextureAsset();
      case AssetType::Material: return static_cast<MaterialEditor*>(editor)->GetWorkingCopy();
      case AssetType::SceneGraph: return static_cast<SceneGraphEditor*>(editor)->GetWorkingCopy();
      default: return static_cast<EntityModelEditorFrame*>(editor)->GetTemporaryModelAsset();
    }
  }
  static void Save(wxFrame* editor, uint32_t kind) {
    switch (kind) {
      case AssetType::Texture: SendMenu(*editor, TextureEditor::kSaveAsset); break;
      case AssetType::Material: SendMenu(*editor, MaterialEditor::kSaveAssetId); break;
      case AssetType::SceneGraph: SendMenu(*editor, SceneGraphEditor::kSaveAssetId); break;
      case AssetType::EntityModel: SendMenu(*editor, EntityModelEditorFrame::kSaveId); break;
    }
  }
  // The asset holds the edits up to that round.
  static void ExpectEdited(const AssetBase* asset, uint32_t kind, int round) {
    ASSERT_NE(asset, nullptr);
    switch (kind) {
      case AssetType::Texture:
        EXPECT_EQ(static_cast<const AssetTexture*>(asset)->GetSourceTexture()->surfaceType,
                  uint32_t(kSurfaces[round]));
        break;
      case AssetType::Material:
        EXPECT_EQ(static_cast<const AssetMaterial*>(asset)->GetMaterial()->params.groups[0][0].value, kDiffuse[round]);
        break;
      case AssetType::SceneGraph: {
        auto* graph = static_cast<const AssetSceneGraph*>(asset);
        auto* mesh = static_cast<MeshObject*>(graph->GetSceneGraph()->children[0].Get());
        EXPECT_EQ(mesh->GetMesh()->vertexData.decl.cullMode, uint32_t(kCullModes[round]));
        break;
      }
      case AssetType::EntityModel: {
        auto* model = static_cast<EntityModel*>(static_cast<const AssetEntityModel*>(asset)->GetEntityModel());
        EXPECT_NE(model->GetProperty(PT::PointLight), nullptr);
        if (round > 0) EXPECT_NE(model->GetProperty(PT::HidingSpot), nullptr);
        break;
      }
    }
  }
  // The edits reached the asset of that name.
  void ExpectSaved(uint32_t kind, const std::string& name, int round) {
    SCOPED_TRACE(name);
    ExpectEdited(Manager()->FindAssetByName(kind, name), kind, round);
  }
  // Play, and in the Play window a level load of the edited level as it stands (as its
  // script or menu would ask for one), then the Play window is closed.
  void PlayAndLoadALevel() {
    ASSERT_TRUE(Current()->Save(kPlayedPath));
    Command(EditorFrame::kPlay);
    wxWeakRef<PlayFrame> play;
    for (wxWindow* window : wxTopLevelWindows)
      if (auto* found = dynamic_cast<PlayFrame*>(window)) play = found;
    ASSERT_TRUE(play) << "Play opened no window";
    Level* clone = play->GetLevel();
    Pass();
    PostMsg(SimpleMsg1<std::string>::Create(MessageType::LoadLevelRequest, std::string(kPlayedPath)));
    ASSERT_TRUE(PumpUntil([&] {
      Pass();
      return play && play->GetLevel() && play->GetLevel() != clone;
    }, 10000)) << "the Play window loaded no level";
    for (int i = 0; i < 3; ++i) Pass();
    play->Close(true);
    ASSERT_TRUE(PassUntilGone(play));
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
    Edit(targetEditor, c.kind, 0);
    Edit(otherEditor, c.kind, 0);
    ASSERT_FALSE(HasFatalFailure());
  }
  // The entity page shows the user, as after a click on it.
  PostMsg(EntityMsg::Create(MessageType::EntitySelected, user->GetGuid(), Current()->GetGuid()));
  Pass();
  const size_t logBefore = RenderTest::LogText().size();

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
  } else if (c.levelDropsPackage) {
    // The target's package goes and the other one moves into its place.
    ASSERT_NE(levels->CreateLevel(NewGuid(), kOtherOnlyPath, false), nullptr);
    ASSERT_EQ(Manager()->m_AssetPackageCont.size(), 1u);
    ASSERT_EQ(Manager()->m_AssetPackageCont[0]->path, kOtherPath);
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
    // A level load keeps every editor whose asset is still there, with its edit.
    EXPECT_TRUE(otherEditor) << "an editor of something else closed";
    if (stays) {
      EXPECT_TRUE(targetEditor) << "the editor closed though its asset came back";
    } else {
      EXPECT_TRUE(PassUntilGone(targetEditor)) << "the editor of the removed asset stayed";
      EXPECT_NE(RenderTest::LogText().find("; the editor closes", logBefore), std::string::npos)
          << "the editor closed without saying why";
    }
    ASSERT_TRUE(otherEditor);
    PlayAndLoadALevel();
    ASSERT_FALSE(HasFatalFailure());
    for (wxWeakRef<wxFrame>* editor : {&otherEditor, &targetEditor}) {
      if (editor == &targetEditor && !stays) continue;
      SCOPED_TRACE(editor == &otherEditor ? "the other editor" : "the target's editor");
      ASSERT_TRUE(*editor) << "closed by Play or by the level load inside it";
      ExpectEdited(WorkingCopyOf(*editor, c.kind), c.kind, 0);
      Edit(*editor, c.kind, 1);
      Save(*editor, c.kind);
    }
    Pass();
    ExpectSaved(c.kind, std::string("Other") + Suffix(c.kind), 1);
    if (stays) ExpectSaved(c.kind, std::string("Target") + Suffix(c.kind), 1);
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
