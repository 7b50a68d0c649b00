#include <gtest/gtest.h>

#include <memory>

#include "engine/core/ServiceManager.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace Tamrin;
using namespace RenderTest;

namespace {

using Binding = MaterialParam::Binding;
using EnvFlag = MaterialGlobalEnvironment::Flag;

// Only the object type and the shadow answer vary, since those are the light's properties the key
// cases exercise; the remaining getters return fixed values.
class TestLight : public RenderLight {
 public:
  TestLight(uint32_t type, bool shadow) : m_type(type), m_shadow(shadow) {}
  uint32_t GetSceneObjectType() const override { return m_type; }
  bool HasShadowMap() const override { return m_shadow; }
  const Mat4F& GetWorldMatrix() const override { return m_world; }
  std::array<uint8_t, 3> GetDiffuseColor() const override { return {}; }
  std::array<uint8_t, 3> GetSpecularColor() const override { return {}; }
  float GetIntensity() const override { return 1; }
  float GetRadius() const override { return 1; }
  float GetFallOff() const override { return 0; }
  const RenderCamera* GetShadowCamera() const override { return nullptr; }
  Texture* GetShadowTexture() const override { return nullptr; }

 private:
  Mat4F m_world = Mat4F::Identity();
  uint32_t m_type;
  bool m_shadow;
};

class TestMeshObject : public RenderMeshObject {
 public:
  // The mesh may be null; the batching test relies on that to make an object that cannot be
  // queued.
  explicit TestMeshObject(RefPtr<Mesh> mesh) : m_mesh(std::move(mesh)) {}
  Mesh* GetMesh() const override { return m_mesh.Get(); }
  MaterialInstance& GetMaterialInstance() override { return instance; }
  // Public so that tests can assign materials and inspect the chosen variant directly.
  MaterialInstance instance;

 private:
  RefPtr<Mesh> m_mesh;
};

// The render service's material list, as far as materials see it.
class TestRegistry : public Service, public MaterialRegistry {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::RenderService;
  TestRegistry() : Service(kId, 0) {}
  // Keeps bare pointers in order of registration; it owns none of the materials, so an entry is
  // valid only until its material is destroyed and removes itself.
  void AddMaterial(Material* m) override { materials.push_back(m); }
  void RemoveMaterial(Material* m) override { std::erase(materials, m); }
  std::vector<Material*> materials;
};

// Builds a layout through VertexData so that the declaration is filled the way a real mesh fills
// it. A usage may be repeated, as the case with two TEXCOORD entries does.
MeshVertexDecl Decl(std::initializer_list<int32_t> usages, uint32_t cull = 0) {
  VertexData vd;
  for (int32_t u : usages)
    vd.AddElement(u, u == VertexUsage::TEXCOORD ? VertexFormat::Float2 : VertexFormat::Float3);
  vd.decl.cullMode = cull;
  return vd.decl;
}

// The group follows from the binding, so a World parameter lands in group 1 and a Float1 in group
// 0 without the caller saying so. The value goes into the first component and the other three are
// zero.
MaterialParam Param(const std::string& name, uint32_t binding, float value = 0) {
  MaterialParam p;
  p.name = name;
  p.binding = binding;
  p.group = Binding::GroupOf(binding);
  p.value = {value, 0, 0, 0};
  return p;
}

// Leaves the texture pointer null, so a key built from this parameter can depend only on the type
// of its texture location.
MaterialParam TextureParam(const std::string& name, uint32_t binding, uint32_t locationType) {
  MaterialParam p = Param(name, binding);
  p.textureLocation.type = locationType;
  return p;
}

// Tests here use a material whose effect has three variables: Diffuse and Shine in group 0, in
// that order, and World in group 1. Many checks index the groups directly and depend on this
// order.
class MaterialTest : public testing::Test {
 protected:
  void SetUp() override {
    // The working folder has to be set first, because the shader path on the next line is relative
    // to it.
    EnterExeFolder();
    TestSupport::WriteFile("../Data/Shader/DX11/Test.fx", "effect");
    renderer = new FakeRenderer;
    renderer->variables = {{"Diffuse", Binding::Float4, 1.0f},
                           {"World", Binding::World, 0.0f},
                           {"Shine", Binding::Float1, 8.0f}};
  }
  void TearDown() override { Log::Close(); }

  // Setting the path compiles the variant for key 0 and fills the table, so the material comes
  // back with one variant and three parameters. The location type 2 matches the one that clones
  // are checked for.
  std::unique_ptr<Material> NewMaterial() {
    auto m = std::make_unique<Material>(AssetLocation::MakeEmpty(2));
    m->SetShaderCodePath("Test.fx");
    return m;
  }
  size_t CountCalls(const std::string& call) const {
    return size_t(std::count(renderer->calls.begin(), renderer->calls.end(), call));
  }

  // Being a fixture member, the renderer outlives the materials local to a test body, which take
  // their device data off its list when they are destroyed.
  RefPtr<FakeRenderer> renderer;
};

}  // namespace

// Each case changes one input of the key and compares the whole number, so a bit that moves or
// leaks into a neighbouring field fails even when the expected bit is also set.
TEST(MaterialKey, BitsFromLayoutLightTexturesPassAndVersion) {
  RefPtr<FakeRenderer> renderer(new FakeRenderer);
  renderer->shaderVersion = 4;
  Material material(AssetLocation::MakeEmpty(2));
  TestLight point(7, false), directional(6, true), spot(5, false);
  RefPtr<Texture> someTexture = RenderTargetTexture::Create({4, 4, 0}, 1);

  const MeshVertexDecl plain = Decl({VertexUsage::POSITION});
  // A default environment has render flags 48, binary 110000, and those two flags show up as bits
  // 23 and 24. The shader version fills the four bits from 25 up, so version 4 adds 4 << 25.
  const uint32_t base = (1u << 23) | (1u << 24) | (4u << 25);  // flags 48, version 4
  // The setup function receives the environment, the material's table and the instance's table, in
  // that order; a null one leaves all three at their defaults. In the expected keys, bit 0 stands
  // for having a light, bit 1 for a type 7 light and bit 2 for type 6, so an unknown type gives 1
  // alone.
  struct Case {
    const char* what;
    MeshVertexDecl decl;
    std::function<void(MaterialGlobalEnvironment&, MaterialParamTable&, MaterialParamTable&)> setup;
    uint32_t key;
  } cases[] = {
      {"the documented example",
       Decl({VertexUsage::POSITION, VertexUsage::NORMAL, VertexUsage::TEXCOORD, VertexUsage::TEXCOORD}),
       nullptr, 0x108u | base},
      {"plain", plain, nullptr, base},
      {"frame, colour and bones",
       Decl({VertexUsage::POSITION, VertexUsage::NORMAL, VertexUsage::BINORMAL, VertexUsage::TANGENT,
             VertexUsage::COLOR, VertexUsage::BONE_INDEX, VertexUsage::BONE_WEIGHT}),
       nullptr, (7u << 3) | (1u << 6) | (1u << 21) | (1u << 22) | base},
      {"point light", plain, [&](auto& e, auto&, auto&) { e.light = &point; }, 0x3u | base},
      {"directional light with shadow", plain, [&](auto& e, auto&, auto&) { e.light = &directional; },
       0x5u | (1u << 14) | base},
      {"other light", plain, [&](auto& e, auto&, auto&) { e.light = &spot; }, 0x1u | base},
      {"cull mode 1", Decl({VertexUsage::POSITION}, 1), nullptr, (1u << 15) | base},
      {"cull mode 2", Decl({VertexUsage::POSITION}, 2), nullptr, (1u << 16) | base},
      {"all pass flags", plain,
       [&](auto& e, auto&, auto&) { e.renderFlags = 0x7F; },
       (1u << 13) | (1u << 17) | (1u << 20) | (1u << 29) | base},
      {"no pass flags", plain, [&](auto& e, auto&, auto&) { e.renderFlags = 0; }, 4u << 25},
      {"light and SSAO textures", plain,
       [&](auto& e, auto&, auto&) {
         // The textures of the pass count by being present: the same small texture serves for
         // both, and each sets its own bit.
         e.lightTexture = someTexture.Get();
         e.ssaoTexture = someTexture.Get();
       },
       (1u << 18) | (1u << 19) | base},
      {"diffuse location of type 4, no specular", plain,
       [&](auto&, auto& m, auto&) { m.SetParam(TextureParam("DiffuseTexture", Binding::DiffuseTexture, 4)); },
       (1u << 10) | base},
      {"diffuse location of another type", plain,
       [&](auto&, auto& m, auto&) { m.SetParam(TextureParam("DiffuseTexture", Binding::DiffuseTexture, 2)); },
       base},
      {"diffuse bound directly on the instance", plain,
       [&](auto&, auto& m, auto& i) {
         // The material's own entry has neither a usable location nor a texture, so bit 10 here
         // can come only from the texture on the instance.
         m.SetParam(TextureParam("DiffuseTexture", Binding::DiffuseTexture, 0));
         MaterialParam p = TextureParam("DiffuseTexture", Binding::DiffuseTexture, 0);
         p.texture = someTexture;
         i.SetParam(p);
       },
       (1u << 10) | base},
      {"specular and normal locations", plain,
       [&](auto&, auto& m, auto&) {
         // The parameter names differ from the semantics on purpose of the case: the key finds
         // these textures by binding, not by name.
         m.SetParam(TextureParam("Spec", Binding::SpecularTexture, 4));
         m.SetParam(TextureParam("Bump", Binding::NormalTexture, 4));
       },
       (1u << 11) | (1u << 12) | base},
      {"specular texture without a texture location", plain,
       [&](auto&, auto& m, auto&) {
         // Unlike diffuse, a specular texture does not count by its pointer: with location type 0
         // the bit stays clear. The next case shows that a specular entry on the instance is not
         // looked at either.
         MaterialParam p = TextureParam("Spec", Binding::SpecularTexture, 0);
         p.texture = someTexture;
         m.SetParam(p);
       },
       base},
      {"specular only on the instance", plain,
       [&](auto&, auto&, auto& i) { i.SetParam(TextureParam("Spec", Binding::SpecularTexture, 4)); },
       base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MaterialGlobalEnvironment environment;
    // One material serves all cases, so its table is emptied before each setup; otherwise a
    // texture from an earlier case would add its bit to later keys.
    material.params.Clear();
    MaterialParamTable instance;
    if (c.setup) c.setup(environment, material.params, instance);
    EXPECT_EQ(MakeCompiledMaterialKey(material, &instance, environment, c.decl), c.key);
  }
  // 0x12 is binary 10010, and its low four bits are 2. Without the mask the upper bit would run
  // into bit 29, which belongs to a pass flag. This call also shows that a null instance table is
  // accepted.
  renderer->shaderVersion = 0x12;  // only the low four bits count
  MaterialGlobalEnvironment environment;
  material.params.Clear();
  EXPECT_EQ(MakeCompiledMaterialKey(material, nullptr, environment, plain), (1u << 23) | (1u << 24) | (2u << 25));
}

// Writes one parameter in both layouts and compares it with bytes put together by hand. Streams up
// to version 25 carry an extra four-byte word after the value; from 26 on it is gone, and reading
// with the wrong version would shift all fields behind it.
TEST(MaterialParamRecord, FieldByFieldWithTheVersionGate) {
  MaterialParam p = Param("Tint", Binding::Float4, 0.5f);
  p.value[3] = -2.0f;
  p.flag = 3;
  p.textureLocation.type = 4;
  p.textureLocation.guid = Guid{};
  p.textureLocation.guid.Data1 = 0x01020304;
  p.textureLocation.index = 5;
  p.textureLocation.package = -100;
  for (uint32_t version : {25u, 26u}) {
    SCOPED_TRACE(version);
    ByteStream out;
    out.SetVersion(version);
    ASSERT_TRUE(p.Save(out));
    Bytes b;
    // Name, binding, group and the four floats come first. The group is written although it can be
    // derived from the binding.
    b.Str("Tint").U32(5).U32(0).F32(0.5f).F32(0).F32(0).F32(-2.0f);
    if (version <= 25) b.U32(0);
    // The flag is a single byte, followed by the 28-byte location: type, sixteen bytes of guid,
    // index and package. The closing zero byte says that no texture record follows.
    b.U8(3).U32(4).U32(0x01020304).Fill(12, 0).I32(5).I32(-100).U8(0);
    EXPECT_EQ(out.data, b.out);

    // A reader drops whatever the old word holds.
    std::vector<uint8_t> record = b.out;
    // The sum is the length word, the four letters of "Tint", binding, group and value: 32, the
    // offset of the old word's first byte.
    if (version <= 25) record[4 + 4 + 4 + 4 + 16] = 0x77;
    ByteStream in(record, version);
    MaterialParam loaded;
    ASSERT_TRUE(loaded.Load(in));
    EXPECT_EQ(in.Left(), 0u);
    EXPECT_EQ(loaded.name, "Tint");
    EXPECT_EQ(loaded.binding, 5u);
    EXPECT_EQ(loaded.value, p.value);
    EXPECT_EQ(loaded.flag, 3);
    EXPECT_EQ(loaded.textureLocation, p.textureLocation);
    EXPECT_FALSE(loaded.texture);
  }
}

// A texture record sits directly behind its marker byte with no length in front, so the texture's
// own reader decides where the parameter ends.
TEST(MaterialParamRecord, TextureRecordFollowsAndLoadsAsASourceTexture) {
  MaterialParam p = Param("Tex", Binding::Texture);
  RefPtr<SourceTexture> texture(new SourceTexture);
  texture->name = "t";
  texture->path = "a.png";
  texture->sourceKind = 1;
  texture->bytes = {9, 8};
  p.texture = texture;
  ByteStream out;
  out.SetVersion(26);
  ASSERT_TRUE(p.Save(out));
  ByteStream textureOnly;
  textureOnly.SetVersion(26);
  texture->Save(textureOnly);
  // Length word, the three letters of "Tex", binding, group, value, flag and location add up to
  // 60. Byte 60 is therefore the marker, and the texture record starts at 61.
  const size_t head = 4 + 3 + 4 + 4 + 16 + 1 + 28;
  ASSERT_EQ(out.data.size(), head + 1 + textureOnly.data.size());
  EXPECT_EQ(out.data[head], 1);
  EXPECT_TRUE(std::equal(textureOnly.data.begin(), textureOnly.data.end(), out.data.begin() + head + 1));

  ByteStream in(out.data, 26);
  MaterialParam loaded;
  ASSERT_TRUE(loaded.Load(in));
  ASSERT_TRUE(loaded.texture);
  ASSERT_EQ(loaded.texture->GetType(), Texture::Type::SourceTexture);
  auto* back = static_cast<SourceTexture*>(loaded.texture.Get());
  EXPECT_EQ(back->path, "a.png");
  EXPECT_EQ(back->bytes, texture->bytes);
}

// The full record is 62 bytes long, so the cuts at 0, 5 and so on up to 60 all leave it short, and
// Load has to report that rather than return a half-read parameter as good.
TEST(MaterialParamRecord, TruncatedOrDamagedParametersFail) {
  MaterialParam p = Param("Tint", Binding::Float4, 0.5f);
  ByteStream out;
  out.SetVersion(26);
  p.Save(out);
  for (size_t cut = 0; cut < out.data.size(); cut += 5) {
    ByteStream in(std::vector<uint8_t>(out.data.begin(), out.data.begin() + long(cut)), 26);
    MaterialParam loaded;
    EXPECT_FALSE(loaded.Load(in)) << cut;
  }
  std::vector<uint8_t> withTexture = out.data;
  withTexture.pop_back();
  withTexture.push_back(1);  // announces a texture record that is not there
  ByteStream in(withTexture, 26);
  MaterialParam loaded;
  EXPECT_FALSE(loaded.Load(in));
}

// The three words are the number of groups and then a count of zero for each of the two.
TEST(MaterialParamTableRecord, EmptyTableIsTwelveBytes) {
  MaterialParamTable table;
  ByteStream out;
  ASSERT_TRUE(table.Save(out));
  EXPECT_EQ(out.data, Bytes().U32(2).U32(0).U32(0).out);
}

// A table may state another number of groups than the two kept in memory. Surplus groups must
// still be read through, or the next record would be taken from the middle of this one, and absent
// groups must come out empty.
TEST(MaterialParamTableRecord, OtherGroupCountsReadAtMostTwoGroups) {
  auto paramBytes = [](const std::string& name) {
    ByteStream s;
    s.SetVersion(26);
    Param(name, Binding::Float1, 1).Save(s);
    return s.data;
  };
  Bytes three;
  // Group 2 holds two parameters, so skipping it has to follow its count. The last byte, 0xEE, is
  // the start of whatever comes next and must be the only byte left unread.
  three.U32(3).U32(1).Raw(paramBytes("a")).U32(1).Raw(paramBytes("b")).U32(2).Raw(paramBytes("c")).Raw(paramBytes("d")).U8(0xEE);
  Bytes one;
  one.U32(1).U32(1).Raw(paramBytes("a")).U8(0xEE);
  StartLog();
  for (Bytes* b : {&three, &one}) {
    ByteStream in(b->out, 26);
    MaterialParamTable table;
    // Loading replaces the contents: this entry has to vanish even in the case with one group,
    // where nothing is read for group 1.
    table.groups[1].push_back(Param("stale", 0));
    ASSERT_TRUE(table.Load(in));
    EXPECT_EQ(in.Left(), 1u) << "the record after the table starts in the right place";
    ASSERT_EQ(table.groups[0].size(), 1u);
    EXPECT_EQ(table.groups[0][0].name, "a");
    if (b == &three) {
      ASSERT_EQ(table.groups[1].size(), 1u);
      EXPECT_EQ(table.groups[1][0].name, "b");
    } else {
      EXPECT_TRUE(table.groups[1].empty());
    }
  }
  EXPECT_NE(LogText().find("[Assert] MaterialParam::Group::Max == NumGroups [Material.cpp,"),
            std::string::npos);
  // The count claims over four billion parameters with only four bytes behind it. Load has to fail
  // by running out of data, and an allocation sized from the count would not get that far.
  Bytes hugeCount;
  hugeCount.U32(2).U32(0xFFFFFFFFu).U32(0);
  ByteStream in(hugeCount.out, 26);
  MaterialParamTable table;
  EXPECT_FALSE(table.Load(in));
}

// A name identifies a parameter. Setting a known name overwrites its value and flag in place,
// while copying between tables touches only names that the target already has.
TEST(MaterialParamTableOps, FindSetAndCopyValues) {
  MaterialParamTable table;
  table.SetParam(Param("World", Binding::World));
  table.SetParam(Param("A", Binding::Float1, 1));
  table.SetParam(Param("B", Binding::Float2, 2));
  ASSERT_EQ(table.groups[0].size(), 2u);
  ASSERT_EQ(table.groups[1].size(), 1u);

  MaterialParam out;
  ASSERT_TRUE(table.FindByName("B", &out));
  EXPECT_EQ(out.value[0], 2.0f);
  ASSERT_TRUE(table.FindByBinding(Binding::World, &out));
  EXPECT_EQ(out.name, "World");
  // Marks the output so that the next check can tell that a failed search leaves it alone.
  out.name = "untouched";
  EXPECT_FALSE(table.FindByBinding(Binding::DiffuseTexture, &out));
  EXPECT_EQ(out.name, "untouched");
  EXPECT_FALSE(table.FindByName("b", &out)) << "names are case-sensitive";

  MaterialParam update = Param("A", Binding::Float4, 9);
  // Asks for another group and another binding than the stored entry has; neither may be taken
  // over, or the entry would end up in the wrong list for its group.
  update.group = 1;
  update.flag = 4;
  table.SetParam(update);
  ASSERT_EQ(table.groups[0].size(), 2u);
  EXPECT_EQ(table.groups[0][0].value[0], 9.0f);
  EXPECT_EQ(table.groups[0][0].flag, 4);
  EXPECT_EQ(table.groups[0][0].binding, Binding::Float1) << "binding and group stay";

  MaterialParamTable other;
  other.SetParam(Param("B", Binding::Float4, 7));
  other.SetParam(Param("C", Binding::Float1, 3));
  // B takes the value 7 but keeps its Float2 binding, and C is not added because this table has no
  // such name.
  table.CopyValuesFrom(other);
  ASSERT_TRUE(table.FindByName("B", &out));
  EXPECT_EQ(out.value[0], 7.0f);
  EXPECT_EQ(out.binding, Binding::Float2);
  EXPECT_FALSE(table.FindByName("C", &out));
}

// The numbers are written out because a saved parameter stores its binding as a plain number;
// renumbering the bindings would change the meaning of existing files. An unknown or null semantic
// gives 0.
TEST(MaterialParamBinding, SemanticsIgnoringCase) {
  EXPECT_EQ(Binding::FromSemantic("DiffuseTexture"), Binding::DiffuseTexture);
  EXPECT_EQ(Binding::FromSemantic("diffusetexture"), 21u);
  EXPECT_EQ(Binding::FromSemantic("NORMALTEXTURE"), 22u);
  EXPECT_EQ(Binding::FromSemantic("SpecularTexture"), 23u);
  EXPECT_EQ(Binding::FromSemantic("color"), 6u);
  EXPECT_EQ(Binding::FromSemantic("InvWorld"), 40u);
  EXPECT_EQ(Binding::FromSemantic("SceneFrustum2"), 38u);
  EXPECT_EQ(Binding::FromSemantic("Unknown"), 0u);
  EXPECT_EQ(Binding::FromSemantic(nullptr), 0u);
  EXPECT_EQ(Binding::GroupOf(Binding::World), 1);
  EXPECT_EQ(Binding::GroupOf(Binding::BoneMatrix), 1);
  EXPECT_EQ(Binding::GroupOf(Binding::InvWorld), 1);
  EXPECT_EQ(Binding::GroupOf(Binding::View), 0);
}

// Building the shader data again matches old parameters to new variables by name. A surviving name
// keeps its edited value but takes the binding the effect now declares, and names the effect no
// longer has disappear.
TEST_F(MaterialTest, CreateShaderDataBindsParametersByName) {
  auto m = NewMaterial();
  ASSERT_EQ(m->GetCompiledMaterials().size(), 1u);
  ASSERT_EQ(m->params.groups[0].size(), 2u);
  ASSERT_EQ(m->params.groups[1].size(), 1u);
  EXPECT_EQ(m->params.groups[1][0].name, "World");
  EXPECT_TRUE(m->GetCompiledMaterials()[0]->params.Empty()) << "moved into the material";

  m->params.groups[0][0].value[0] = 0.25f;  // Diffuse, edited
  m->params.groups[0][1].value[0] = 64.0f;  // Shine, edited
  // The effect renames Shine and gives Diffuse another binding.
  renderer->variables = {{"Diffuse", Binding::Color, 1.0f}, {"World", Binding::World, 0.0f},
                         {"Gloss", Binding::Float1, 8.0f}};
  ASSERT_TRUE(m->CreateShaderData());
  MaterialParam p;
  ASSERT_TRUE(m->params.FindByName("Diffuse", &p));
  EXPECT_EQ(p.value[0], 0.25f);
  EXPECT_EQ(p.binding, Binding::Color);
  ASSERT_TRUE(m->params.FindByName("Gloss", &p));
  // Shine was edited to 64, so an 8 here proves that the value was not carried over by position.
  EXPECT_EQ(p.value[0], 8.0f) << "the renamed variable starts from its default";
  EXPECT_FALSE(m->params.FindByName("Shine", &p));
}

// The second call must merge into the existing table: adding instead would give six parameters,
// and resetting would put Diffuse back to 1.
TEST_F(MaterialTest, SettingTheSamePathAgainKeepsTheValues) {
  auto m = NewMaterial();
  m->params.groups[0][0].value[0] = 0.25f;
  m->SetShaderCodePath("Test.fx");
  MaterialParam p;
  ASSERT_TRUE(m->params.FindByName("Diffuse", &p));
  EXPECT_EQ(p.value[0], 0.25f);
  EXPECT_EQ(m->params.groups[0].size() + m->params.groups[1].size(), 3u);
  EXPECT_EQ(m->GetCompiledMaterials().size(), 1u);
}

// No service manager exists in this test, so the missing render service is logged as an assert
// while the material goes on working.
TEST_F(MaterialTest, FailuresAreLoggedAndLeaveTheTableEmpty) {
  StartLog();
  Material m(AssetLocation::MakeEmpty(2));
  m.params.SetParam(Param("Old", Binding::Float1));
  m.SetShaderCodePath("Missing.fx");
  EXPECT_TRUE(m.params.Empty());
  std::string log = LogText();
  // One missing file is reported at each level it passes through, from the compile step up to the
  // setter, with the path in every message.
  EXPECT_NE(log.find("[Material::CreateCompiledMaterial] CreateShaderCode Failed[Missing.fx]"), std::string::npos);
  EXPECT_NE(log.find("[Material::CreateShaderData] CreateCompiledMaterial Failed[Missing.fx]"), std::string::npos);
  EXPECT_NE(log.find("[Material::SetShaderCodePath] CreateShaderData Failed[Missing.fx]"), std::string::npos);
  EXPECT_NE(log.find("[Assert] pRenderService [Material.cpp,"), std::string::npos);

  renderer->failInit = true;
  EXPECT_EQ(m.CreateCompiledMaterial(5), nullptr);
  // Assigned directly, without the setter, so that no compile runs here. The call before it still
  // had the missing path; with this one the source is found and the failure comes from the
  // renderer.
  m.shaderCodePath = "Test.fx";
  EXPECT_EQ(m.CreateCompiledMaterial(5), nullptr);
  // A variant that fails to initialise must not stay in the list, where a later request for key 5
  // would find it.
  EXPECT_TRUE(m.GetCompiledMaterials().empty());
  EXPECT_NE(LogText().find("[Material::CreateCompiledMaterial] pRenderer->InitCompiledMaterial Failed[Test.fx]"),
            std::string::npos);
}

// SetMaterial computes the key for the current pass and looks for an existing variant before
// compiling one, so switching between passes compiles only once per key.
TEST_F(MaterialTest, VariantsAreMadeOnceAndChosenPerKey) {
  auto m = NewMaterial();
  TestMeshObject object(Mesh::CreateSphere(true, false, 4));
  MaterialInstance& instance = object.instance;
  instance.AssignMaterial(m.get());
  EXPECT_EQ(instance.materialLocation, m->location);
  MaterialGlobalEnvironment environment;
  const MeshVertexDecl& decl = object.GetMesh()->vertexData.decl;

  instance.SetMaterial(environment, decl, &object);
  ASSERT_NE(instance.compiledMaterial, nullptr);
  CompiledMaterial* first = instance.compiledMaterial;
  EXPECT_EQ(first->key, MakeCompiledMaterialKey(*m, &instance.params, environment, decl));
  // Clears the record so that a repeated compile would show up as a new call.
  renderer->calls.clear();
  instance.SetMaterial(environment, decl, &object);
  EXPECT_EQ(instance.compiledMaterial, first);
  EXPECT_TRUE(renderer->calls.empty()) << "same key: nothing compiled";

  environment.renderFlags |= EnvFlag::GBuffer;
  instance.SetMaterial(environment, decl, &object);
  EXPECT_NE(instance.compiledMaterial, first);
  // The G-buffer flag is the only change, so the new key must differ from the first in bit 17
  // alone.
  EXPECT_EQ(instance.compiledMaterial->key, first->key | (1u << 17));
  environment.renderFlags &= ~uint32_t(EnvFlag::GBuffer);
  instance.SetMaterial(environment, decl, &object);
  EXPECT_EQ(instance.compiledMaterial, first) << "an existing variant is found again";
  EXPECT_EQ(m->GetCompiledMaterials().size(), 3u);  // key 0 and the two draws'
  EXPECT_EQ(m->FindCompiledMaterial(first->key), first);

  // Taking the material away must also drop the variant pointer, since the variant belongs to the
  // material and would dangle once that is destroyed.
  instance.AssignMaterial(nullptr);
  EXPECT_EQ(instance.compiledMaterial, nullptr);
  EXPECT_EQ(instance.materialLocation.type, 0u);
  EXPECT_EQ(instance.materialLocation.index, -1);
  instance.SetMaterial(environment, decl, &object);  // no material: nothing
  EXPECT_EQ(instance.compiledMaterial, nullptr);
}

// Objects are queued under the variant they use, and batches keep the order in which their
// variants first appeared: b comes first because o1 does. Objects that cannot share a batch are
// drawn during Add.
TEST_F(MaterialTest, BatchingQueuesByVariantInFirstUseOrder) {
  auto a = NewMaterial();
  auto b = NewMaterial();
  RefPtr<Mesh> mesh = Mesh::CreateQuad();
  TestMeshObject o1(mesh), o2(mesh), o3(mesh), perObject(mesh), noMesh(nullptr), noMaterial(mesh);
  o1.instance.AssignMaterial(b.get());
  o2.instance.AssignMaterial(a.get());
  o3.instance.AssignMaterial(b.get());
  perObject.instance.AssignMaterial(a.get());
  // A parameter of its own keeps this object out of the batch of a, although o2 uses the same
  // material, because a batch is drawn with one set of values.
  perObject.instance.params.SetParam(Param("Diffuse", Binding::Float4, 3));
  noMesh.instance.AssignMaterial(a.get());

  MaterialGlobalEnvironment environment;
  MeshMaterialSorterManager manager;
  for (TestMeshObject* o : {&o1, &o2, &perObject, &o3, &noMesh, &noMaterial})
    MeshMaterialSorterManager::Add(nullptr, o, manager, environment);
  ASSERT_EQ(manager.batches.size(), 2u);
  // The batch's owner is the variant, and the variant's owner is the material.
  EXPECT_EQ(manager.batches[0]->owner->owner, b.get());
  EXPECT_EQ(manager.batches[1]->owner->owner, a.get());
  EXPECT_EQ(renderer->drawn, (std::vector<RenderMeshObject*>{&perObject, &noMesh, &noMaterial}));

  // Rendering empties the queues but keeps the batches themselves, so the manager can be filled
  // again for the next frame.
  MeshMaterialSorterManager::Render(manager, environment);
  ASSERT_EQ(renderer->batchesDrawn.size(), 2u);
  EXPECT_EQ(renderer->batchesDrawn[0].second, (std::vector<RenderMeshObject*>{&o1, &o3}));
  EXPECT_EQ(renderer->batchesDrawn[1].second, (std::vector<RenderMeshObject*>{&o2}));
  EXPECT_TRUE(manager.batches[0]->objects.empty());
  EXPECT_TRUE(manager.batches[1]->objects.empty());
}

// An override chooses the variant for this one call only. The object's own material and location
// must be back afterwards, or later passes would draw it with the shadow material.
TEST_F(MaterialTest, OverrideMaterialIsUsedForTheBatchAndThenGivenBack) {
  auto own = NewMaterial();
  auto shadow = NewMaterial();
  TestMeshObject object(Mesh::CreateQuad());
  object.instance.AssignMaterial(own.get());
  MaterialGlobalEnvironment environment;
  MeshMaterialSorterManager manager;
  MeshMaterialSorterManager::Add(shadow.get(), &object, manager, environment);
  ASSERT_EQ(manager.batches.size(), 1u);
  EXPECT_EQ(manager.batches[0]->owner->owner, shadow.get());
  EXPECT_EQ(object.instance.material, own.get());
  EXPECT_EQ(object.instance.materialLocation, own->location);
}

// Reload compares the source's time stamp with the one the variant was built from and does nothing
// when they agree. The parameter count of three rules out a second merge of the same variables.
TEST_F(MaterialTest, ReloadOfAnUnchangedSourceKeepsValuesAndVariants) {
  auto m = NewMaterial();
  MaterialGlobalEnvironment environment;
  // Adds a second variant beside key 0, so the count of two below covers one made for drawing as
  // well.
  m->CreateCompiledMaterial(MakeCompiledMaterialKey(*m, nullptr, environment, Decl({VertexUsage::POSITION})));
  m->params.groups[0][0].value[0] = 0.75f;
  renderer->calls.clear();
  m->OnShaderReload();
  EXPECT_TRUE(renderer->calls.empty());
  EXPECT_EQ(m->GetCompiledMaterials().size(), 2u);
  EXPECT_EQ(m->params.groups[0][0].value[0], 0.75f);
  EXPECT_EQ(m->params.groups[0].size() + m->params.groups[1].size(), 3u);
}

TEST_F(MaterialTest, ReloadOfAChangedSourceRebuildsEveryVariant) {
  auto m = NewMaterial();
  MaterialGlobalEnvironment environment;
  // Kept to show that reloading rebuilds variants in place: the pointer is read again at the end
  // of the test.
  CompiledMaterial* lit = m->CreateCompiledMaterial(1234);
  ASSERT_NE(lit, nullptr);
  m->params.groups[0][0].value[0] = 0.75f;  // Diffuse
  ShaderCode* code = renderer->GetShaderCodeManager().CreateShaderCode("Test.fx");
  // Moves the time stamp forward by one second, ten million ticks of 100 nanoseconds, instead of
  // writing the file again. It works because asking for the same path returns the code object the
  // material already uses.
  code->time = FILETIME::FromTicks(code->time.Ticks() + 10000000);
  renderer->variables.push_back({"Added", Binding::Float1, 2.0f});
  renderer->calls.clear();
  m->OnShaderReload();
  // Variants are rebuilt in the order they were made, with key 0 first.
  EXPECT_EQ(renderer->calls, (std::vector<std::string>{"InitCompiledMaterial:0", "InitCompiledMaterial:1234"}));
  MaterialParam p;
  ASSERT_TRUE(m->params.FindByName("Diffuse", &p));
  EXPECT_EQ(p.value[0], 0.75f);
  EXPECT_TRUE(m->params.FindByName("Added", &p));
  EXPECT_EQ(lit->sourceTime, code->time);
}

// A reload that cannot be completed must not cost the user's edits: the table comes back with its
// three parameters and the edited 0.75.
TEST_F(MaterialTest, FailedReloadRestoresTheTable) {
  auto m = NewMaterial();
  m->params.groups[0][0].value[0] = 0.75f;
  ShaderCode* code = renderer->GetShaderCodeManager().CreateShaderCode("Test.fx");
  // A single tick is enough for the source to count as changed.
  code->time = FILETIME::FromTicks(code->time.Ticks() + 1);
  renderer->failInit = true;
  StartLog();
  m->OnShaderReload();
  EXPECT_EQ(m->params.groups[0].size() + m->params.groups[1].size(), 3u);
  EXPECT_EQ(m->params.groups[0][0].value[0], 0.75f);
  EXPECT_NE(LogText().find("[Material::OnShaderReload] pRenderer->InitCompiledMaterial Failed[Test.fx]"),
            std::string::npos);
}

// Saves a material with two variants, compares the bytes with a record assembled from its parts,
// and loads it again. Loading restores keys, tables and times but compiles nothing; that waits
// until a key is asked for.
TEST_F(MaterialTest, RecordRoundTripAndLoadedVariantsInitialiseOnFirstUse) {
  auto m = NewMaterial();
  m->flags = Material::kLightEnable | (1u << Material::kBlendingModeShift);
  m->location.index = 3;
  m->location.package = 1;
  CompiledMaterial* lit = m->CreateCompiledMaterial(0x108);
  ASSERT_NE(lit, nullptr);
  // The two halves differ, 0xA high and 0xB low, so the expected bytes show that the low word is
  // written first.
  lit->sourceTime = FILETIME::FromTicks(0x0000000A0000000Bull);
  lit->params.SetParam(Param("Extra", Binding::Float1, 5));
  ByteStream out;
  out.SetVersion(26);
  ASSERT_TRUE(m->Save(out));

  // Field by field: location, flags, table, path, count, then per variant.
  ByteStream tableBytes, variant0, variant1;
  tableBytes.SetVersion(26);
  variant0.SetVersion(26);
  variant1.SetVersion(26);
  m->params.Save(tableBytes);
  m->GetCompiledMaterials()[0]->params.Save(variant0);
  lit->params.Save(variant1);
  ByteStream location;
  m->location.Write(location);
  Bytes expected;
  // The flags come out as 5, the light bit plus the blending mode shifted into place. The 2 at the
  // end is the number of variants.
  expected.Raw(location.data).U32(5).Raw(tableBytes.data).Str("Test.fx").U32(2);
  expected.U32(0).Raw(variant0.data).U32(m->GetCompiledMaterials()[0]->sourceTime.dwLowDateTime)
      .U32(m->GetCompiledMaterials()[0]->sourceTime.dwHighDateTime);
  expected.U32(0x108).Raw(variant1.data).U32(0xB).U32(0xA);
  EXPECT_EQ(out.data, expected.out);

  Material loaded(AssetLocation::MakeEmpty(2));
  ByteStream in(out.data, 26);
  ASSERT_TRUE(loaded.Load(in));
  EXPECT_EQ(in.Left(), 0u);
  EXPECT_EQ(loaded.location, m->location);
  EXPECT_EQ(loaded.flags, m->flags);
  EXPECT_EQ(loaded.shaderCodePath, "Test.fx");
  ASSERT_EQ(loaded.GetCompiledMaterials().size(), 2u);
  CompiledMaterial* back = loaded.GetCompiledMaterials()[1];
  EXPECT_EQ(back->key, 0x108u);
  EXPECT_EQ(back->sourceTime.Ticks(), 0x0000000A0000000Bull);
  EXPECT_EQ(back->owner, &loaded);
  ASSERT_NE(back->shaderCode, nullptr);
  EXPECT_EQ(back->shaderCode->name, "Test.fx");
  // The variant is in the list but has no device data yet, so code that takes one from a loaded
  // material cannot assume it is ready to draw with.
  EXPECT_EQ(back->GetRendererData(), nullptr);
  renderer->calls.clear();
  // The request finds the loaded variant and initialises it where it is, rather than adding
  // another. 264 in the recorded call is 0x108 in decimal.
  EXPECT_EQ(loaded.CreateCompiledMaterial(0x108), back);
  EXPECT_EQ(renderer->calls, (std::vector<std::string>{"InitCompiledMaterial:264"}));
  EXPECT_NE(back->GetRendererData(), nullptr);

  // Damaged copies fail and leave the material as it was.
  for (size_t cut : {size_t(10), size_t(40), out.data.size() - 3}) {
    ByteStream damaged(std::vector<uint8_t>(out.data.begin(), out.data.begin() + long(cut)), 26);
    EXPECT_FALSE(loaded.Load(damaged)) << cut;
    EXPECT_EQ(loaded.GetCompiledMaterials().size(), 2u);
  }
}

TEST_F(MaterialTest, MaterialsRegisterWithTheRenderService) {
  ServiceManager services;
  auto registry = std::make_unique<TestRegistry>();
  // The service manager takes ownership on the next line; the object does not move in memory, so
  // this pointer stays good as long as services lives.
  TestRegistry* list = registry.get();
  ASSERT_TRUE(services.AddService(std::move(registry)));
  {
    Material a(AssetLocation::MakeEmpty(2));
    std::unique_ptr<Material> b(a.Clone());
    // A clone registers like any other material, and leaving the scope has to remove both entries,
    // or the list would hold pointers to destroyed materials.
    EXPECT_EQ(list->materials, (std::vector<Material*>{&a, b.get()}));
    EXPECT_EQ(b->location.type, 2u);
    EXPECT_NE(b->location.guid, a.location.guid);
  }
  EXPECT_TRUE(list->materials.empty());
}

// A clone is a new asset that shares only settings. It owns no variants, so they are compiled when
// it is first used, and its index and package of -1 say that it has no place in a package yet.
TEST_F(MaterialTest, CloneCopiesPathFlagsAndTableButNoVariants) {
  auto m = NewMaterial();
  m->flags = 3;
  std::unique_ptr<Material> copy(m->Clone());
  EXPECT_EQ(copy->shaderCodePath, "Test.fx");
  EXPECT_EQ(copy->flags, 3u);
  EXPECT_EQ(copy->params.groups[0].size(), m->params.groups[0].size());
  EXPECT_TRUE(copy->GetCompiledMaterials().empty());
  EXPECT_EQ(copy->location.index, -1);
  EXPECT_EQ(copy->location.package, -1);
}

TEST_F(MaterialTest, DestroyingAMaterialReleasesItsVariantsDeviceData) {
  auto m = NewMaterial();
  m->CreateCompiledMaterial(77);
  // One entry for key 0 and one for key 77; both must leave the renderer's list together with the
  // material.
  EXPECT_EQ(renderer->GetRendererDataList().size(), 2u);
  m.reset();
  EXPECT_TRUE(renderer->GetRendererDataList().empty());
}

namespace {

// The asset service's side of material look-ups.
class TestAssets : public Service, public MaterialAssetResolver {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::AssetService;
  TestAssets() : Service(kId, 0) {}
  // Matches by guid alone, so a location with an outdated index still resolves, and hands back the
  // current location through the second argument. On a miss that argument is left as it was.
  Material* ResolveMaterial(const AssetLocation& location, AssetLocation* current) override {
    ++lookups;
    if (!material || location.guid != material->location.guid) return nullptr;
    *current = material->location;
    return material;
  }
  // Null plays an asset that has left the manager.
  Material* material = nullptr;
  int lookups = 0;
};

}  // namespace

TEST_F(MaterialTest, InstanceResolvesItsLocationThroughTheAssetService) {
  ServiceManager services;
  auto assets = std::make_unique<TestAssets>();
  TestAssets* store = assets.get();
  ASSERT_TRUE(services.AddService(std::move(assets)));
  auto m = NewMaterial();
  m->location.index = 4;
  store->material = m.get();

  MaterialInstance instance;
  instance.materialLocation = m->location;
  instance.materialLocation.index = 1;  // stale position, same asset
  // Loading succeeds whether or not the asset is found. Here the guid matches, so the stale index
  // 1 is replaced by the current 4.
  EXPECT_TRUE(instance.OnPostLoad());
  EXPECT_EQ(instance.material, m.get());
  EXPECT_EQ(instance.materialLocation.index, 4);

  // A miss empties the location but keeps the pointer.
  MaterialInstance missing;
  Material* before = m.get();
  missing.material = before;
  EXPECT_TRUE(missing.OnPostLoad());
  EXPECT_EQ(missing.material, before);
  EXPECT_EQ(missing.materialLocation.index, -1);
  EXPECT_NE(missing.materialLocation.guid, m->location.guid);

  // Notices about other assets are not ours.
  instance.compiledMaterial = m->GetCompiledMaterials()[0];
  // The type is the same but the guid is another, so both notices return false and the variant
  // pointer stays.
  EXPECT_FALSE(instance.OnAssetModifyNotify(AssetLocation::MakeEmpty(2)));
  EXPECT_FALSE(instance.OnAssetRemoveNotify(AssetLocation::MakeEmpty(2)));
  EXPECT_NE(instance.compiledMaterial, nullptr);

  // With the asset still present, the material is resolved again and the variant pointer cleared,
  // so that the next SetMaterial chooses a variant afresh.
  EXPECT_TRUE(instance.OnAssetModifyNotify(m->location));
  EXPECT_EQ(instance.material, m.get());
  EXPECT_EQ(instance.compiledMaterial, nullptr);

  store->material = nullptr;  // gone from the manager: a modify notice clears it
  instance.compiledMaterial = m->GetCompiledMaterials()[0];
  EXPECT_TRUE(instance.OnAssetModifyNotify(m->location));
  EXPECT_EQ(instance.material, nullptr);
  EXPECT_EQ(instance.compiledMaterial, nullptr);

  // Assigning restores both pointer and location, which the remove notice needs in order to
  // recognise the asset as its own.
  instance.AssignMaterial(m.get());
  EXPECT_TRUE(instance.OnAssetRemoveNotify(m->location));
  EXPECT_EQ(instance.material, nullptr);
  EXPECT_EQ(instance.materialLocation.type, 0u);
  EXPECT_EQ(instance.materialLocation.index, -1);
}

// Unlike a reload, this throws the parameter values away: the table ends up empty, and edits do
// not survive it.
TEST_F(MaterialTest, RecompileAllEmptiesTheTableAndReinitialisesEveryVariant) {
  auto m = NewMaterial();
  m->CreateCompiledMaterial(9);
  renderer->calls.clear();
  EXPECT_TRUE(m->RecompileAll());
  EXPECT_TRUE(m->params.Empty());
  EXPECT_EQ(renderer->calls, (std::vector<std::string>{"InitCompiledMaterial:0", "InitCompiledMaterial:9"}));
  // Still two entries, not four: the data of the old builds has to leave the list when the
  // variants are initialised again.
  EXPECT_EQ(renderer->GetRendererDataList().size(), 2u) << "old device data unlisted";

  renderer->failInit = true;
  StartLog();
  EXPECT_FALSE(m->RecompileAll());
  EXPECT_NE(LogText().find("[Material::RecompileAll] pRenderer->InitCompiledMaterial Failed[Test.fx]"),
            std::string::npos);
}

// Valid groups are 0 and 1. The values 5 and -1 lie on either side of that range, and using them
// as an index would write outside the groups.
TEST(MaterialParamTableOps, AParameterNamingNoGroupIsNotStored) {
  MaterialParamTable table;
  MaterialParam p = Param("X", Binding::Float1);
  p.group = 5;
  table.SetParam(p);
  p.group = -1;
  table.SetParam(p);
  EXPECT_TRUE(table.Empty());
}

// The contents of a render target exist only on the device, so the parameter is written with a
// zero marker and loads without a texture.
TEST(MaterialParamRecord, ARenderTargetIsStoredAsNoTexture) {
  MaterialParam p = Param("Scene", Binding::Texture);
  p.texture = RenderTargetTexture::Create({8, 8, 0}, 2);
  ByteStream out;
  out.SetVersion(26);
  ASSERT_TRUE(p.Save(out));
  // The name "Scene" has five letters, which makes 63 bytes with nothing behind the marker. The
  // extra byte added below must stay unread, which shows that the reader expects no texture record
  // either.
  ASSERT_EQ(out.data.size(), 4 + 5 + 4 + 4 + 16 + 1 + 28 + 1u);
  EXPECT_EQ(out.data.back(), 0);
  out.data.push_back(0xEE);
  ByteStream in(out.data, 26);
  MaterialParam loaded;
  ASSERT_TRUE(loaded.Load(in));
  EXPECT_FALSE(loaded.texture);
  EXPECT_EQ(in.Left(), 1u);
}
