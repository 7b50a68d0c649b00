/*
 * Checks the light classes: their defaults, which objects they reach, when they make a shadow map,
 * what cloning and copying carry over, and how they are read from and written to binary records.
 * Reach tests use bare objects that have nothing but a world bound. Record tests put the bytes
 * together by hand, load them under a chosen version and compare the fields, the leftover bytes
 * and, in places, the bytes saved again. The last test loads a whole node, so its children come
 * from the object factory that the fixture registers first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/Light.h"
#include "tests/engine/scene/SceneTestSupport.h"

using namespace SceneTest;

namespace {

RefPtr<SceneObject> Target(Vec3F centre, float radius) {
  RefPtr<SceneObject> o(new SceneObject);
  o->worldBound = MakeBound(centre, Vec3F(radius, radius, radius));
  return o;
}

// The light part after the object part, in the newest layout.
void AddLightPart(Bytes& b, float intensity, float radius, bool newLayout) {
  // The part takes 15 bytes with the radius (4 + 4 + 3 + 3 + 1) and 11 without it. CutRecordsFail
  // counts on the 15.
  b.F32(intensity);
  if (newLayout) b.F32(radius);
  b.U8(0x30).U8(0x20).U8(0x10);  // diffuse
  b.U8(3).U8(2).U8(1);           // specular
  b.U8(1);                       // cast shadow
}

// Registers the object factory before each test. Loading a node needs it to turn the kind numbers
// in the record into child objects.
class LightRecord : public testing::Test {
 protected:
  void SetUp() override { RegisterSceneObjectFactory(); }
};

}  // namespace

TEST(Light, DefaultsPerKind) {
  PointLight point;
  DirectionalLight directional;
  AmbientLight ambient;
  EXPECT_EQ(point.radius, 1.0f);
  EXPECT_EQ(point.fallOff, 1.0f);
  EXPECT_EQ(directional.radius, -1.0f);
  EXPECT_FALSE(directional.useToonShader);
  EXPECT_EQ(ambient.intensity, 1.0f);
  EXPECT_EQ(ambient.shadowMapWidth, 1024u);
  EXPECT_EQ(ambient.shadowMapHeight, 1024u);
  EXPECT_FALSE(ambient.castShadow);
  EXPECT_EQ(ambient.m_spShadowMap, nullptr);
  // Each light must answer to its own kind and also to 4 and 0, but to no other number up to 10.
  // The point light says yes to 7, 4 and 0 and no to 5 and 6.
  const std::pair<Light*, uint32_t> kinds[] = {{&ambient, 5}, {&directional, 6}, {&point, 7}};
  for (auto [light, kind] : kinds) {
    EXPECT_EQ(light->GetType(), kind);
    EXPECT_EQ(light->GetSceneObjectType(), kind);
    for (uint32_t k = 0; k <= 10; ++k)
      EXPECT_EQ(light->IsKindOf(k), k == kind || k == 4 || k == 0) << kind << " " << k;
  }
}

TEST(Light, PointLightReachIsStrict) {
  RefPtr<PointLight> light(new PointLight);
  light->Update();
  struct Case {
    Vec3F centre;
    float radius;
    bool reached;
  };
  // An object is reached while the distance between the centres is less than the sum of the two
  // radii. With the light's default 1 and a target of 1 the sum is 2, so 1.9 is inside and exactly
  // 2 is not. A target of radius 0 at the light's centre passes because 0 < 1, and 3 < 1 + 2.5
  // passes as well.
  const Case cases[] = {
      {{1.9f, 0, 0}, 1, true}, {{2, 0, 0}, 1, false}, {{0, 0, 0}, 0, true}, {{0, 3, 0}, 2.5f, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(light->Illuminates(Target(c.centre, c.radius).Get()), c.reached) << c.centre.x << "," << c.centre.y;
  // The light's world position counts, not its position field.
  RefPtr<SceneNode> parent(new SceneNode);
  parent->transform.position = Vec3F(10, 0, 0);
  parent->AddChild(light);
  // Must run after the light is attached, so that its world position becomes 10. The target at 1.9
  // is then 8.1 away and out of reach, while the one at 11.9 is 1.9 away.
  parent->Update();
  EXPECT_FALSE(light->Illuminates(Target(Vec3F(1.9f, 0, 0), 1).Get()));
  EXPECT_TRUE(light->Illuminates(Target(Vec3F(11.9f, 0, 0), 1).Get()));
}

TEST(Light, OnlyDirectionalAndPointLightsReachAnything) {
  RefPtr<SceneObject> near = Target(Vec3F(), 1), far = Target(Vec3F(1e6f, 0, 0), 1);
  Light plain;
  AmbientLight ambient;
  SpotLight spot;
  DirectionalLight directional;
  for (Light* l : std::vector<Light*>{&plain, &ambient, &spot}) {
    EXPECT_FALSE(l->Illuminates(near.Get()));
    // True means that nothing failed, not that a map exists: these kinds report success and still
    // have no shadow map.
    EXPECT_TRUE(l->PrepareShadowMap());
    EXPECT_FALSE(l->HasShadowMap());
  }
  // Distance does not count for a directional light, and neither does its default radius of -1.
  EXPECT_TRUE(directional.Illuminates(far.Get()));
}

TEST(Light, ShadowMapIsRemadeOnlyWhenItsSizeChanges) {
  DirectionalLight light;
  ASSERT_TRUE(light.PrepareShadowMap());
  ShadowMap* first = light.m_spShadowMap;
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(light.HasShadowMap());
  EXPECT_EQ(first->width, 1024u);
  ASSERT_TRUE(first->renderTargetTexture);
  EXPECT_EQ(first->renderTargetTexture->width, 1024u);
  EXPECT_EQ(first->renderTargetTexture->format, TextureFormat::R16F);
  ASSERT_TRUE(first->renderTargetGroup);
  EXPECT_TRUE(first->renderTargetGroup->useDepthStencil);
  EXPECT_FALSE(first->renderTargetGroup->depthStencilSupplied);
  // The group has to draw into the very texture that the map exposes, so the pointers are
  // compared.
  EXPECT_EQ(first->renderTargetGroup->GetRenderTarget(0).Get(), first->renderTargetTexture.Get());
  ASSERT_TRUE(first->shadowCamera && first->secondCamera);
  EXPECT_FLOAT_EQ(first->secondCamera->projection.m[0][0], 0.002f);

  light.PrepareShadowMap();
  EXPECT_EQ(light.m_spShadowMap, first);
  // Changing one side is enough for a remake. The pointer in first must not be followed from here
  // on, as the remake may have freed that map.
  light.shadowMapWidth = 2048;
  light.PrepareShadowMap();
  ASSERT_NE(light.m_spShadowMap, nullptr);
  EXPECT_EQ(light.m_spShadowMap->width, 2048u);
  EXPECT_EQ(light.m_spShadowMap->height, 1024u);
  EXPECT_EQ(light.m_spShadowMap->renderTargetTexture->width, 2048u);
}

TEST(Light, ClonesAndCopies) {
  RefPtr<AmbientLight> ambient(new AmbientLight);
  RefPtr<SpotLight> spot(new SpotLight);
  ambient->intensity = 3;
  // Cloning an ambient or spot light gives a plain Light: the kind is lost, but the ambient
  // light's intensity of 3 survives a deep clone.
  EXPECT_EQ(ambient->Clone()->GetType(), SceneObject::Type::Light);
  EXPECT_EQ(spot->Clone()->GetType(), SceneObject::Type::Light);
  EXPECT_EQ(static_cast<Light*>(ambient->DeepClone().Get())->intensity, 3.0f);

  RefPtr<PointLight> point(new PointLight);
  point->name = "p";
  point->radius = 7;
  point->intensity = 2;
  point->diffuseColor = {1, 2, 3};
  point->specularColor = {4, 5, 6};
  point->castShadow = true;
  point->fallOff = 0.25f;
  RefPtr<SceneObject> copy = point->Clone();
  ASSERT_EQ(copy->GetType(), SceneObject::Type::PointLight);
  auto* p = static_cast<PointLight*>(copy.Get());
  EXPECT_EQ(p->name, "p");
  EXPECT_EQ(p->radius, 7.0f);
  EXPECT_EQ(p->intensity, 2.0f);
  EXPECT_EQ(p->diffuseColor, (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(p->specularColor, (std::array<uint8_t, 3>{4, 5, 6}));
  EXPECT_TRUE(p->castShadow);
  EXPECT_EQ(p->fallOff, 0.25f);

  RefPtr<DirectionalLight> source(new DirectionalLight), target(new DirectionalLight);
  source->useToonShader = true;
  source->shadowMapWidth = 512;
  source->PrepareShadowMap();
  // Both lights own a map before the copy. CopyTo takes over the toon flag but leaves the target's
  // map and map sizes alone, so the width stays 1024 rather than 512 and the height stays 256.
  target->shadowMapHeight = 256;
  target->PrepareShadowMap();
  ShadowMap* targetMap = target->m_spShadowMap;
  source->CopyTo(target);
  EXPECT_TRUE(target->useToonShader);
  EXPECT_EQ(target->m_spShadowMap, targetMap);
  EXPECT_EQ(target->shadowMapWidth, 1024u);
  EXPECT_EQ(target->shadowMapHeight, 256u);
  EXPECT_FALSE(static_cast<Light*>(source->Clone().Get())->HasShadowMap());
}

TEST_F(LightRecord, PointLightRecordsOfBothLayouts) {
  struct Case {
    uint32_t version;
    bool newLayout;
  };
  // Versions 23 and 24 sit on either side of the layout change. After the object part both records
  // are 19 bytes long (11 + 4 + 4 and 15 + 4), so the leftover check could not tell a mix-up; the
  // field checks can.
  for (Case c : {Case{23, false}, Case{24, true}, Case{34, true}}) {
    SCOPED_TRACE(c.version);
    Bytes in;
    AddObjectPart(in, "bulb");
    AddLightPart(in, 2.5f, 6, c.newLayout);
    // In the old layout the radius comes after the shadow flag, just before the fall-off.
    if (!c.newLayout) in.F32(6);
    in.F32(0.5f);
    ByteStream stream(in.out, c.version);
    PointLight light;
    ASSERT_TRUE(light.Load(stream));
    EXPECT_EQ(stream.Left(), 0u);
    EXPECT_EQ(light.name, "bulb");
    EXPECT_EQ(light.intensity, 2.5f);
    EXPECT_EQ(light.radius, 6.0f);
    EXPECT_EQ(light.diffuseColor, (std::array<uint8_t, 3>{0x30, 0x20, 0x10}));
    EXPECT_EQ(light.specularColor, (std::array<uint8_t, 3>{3, 2, 1}));
    EXPECT_TRUE(light.castShadow);
    EXPECT_EQ(light.fallOff, 0.5f);

    // Saved again: always the newest layout.
    ByteStream out;
    ASSERT_TRUE(light.Save(out));
    Bytes want;
    AddObjectPart(want, "bulb");
    AddLightPart(want, 2.5f, 6, true);
    want.F32(0.5f);
    EXPECT_EQ(out.data, want.out);
  }
}

TEST_F(LightRecord, OtherLightsFromOldRecordsKeepTheirRadius) {
  Bytes in;
  AddObjectPart(in, "sun");
  AddLightPart(in, 1, 0, false);
  in.U32(0x77777777);  // not read
  ByteStream stream(in.out, 23);
  DirectionalLight light;
  ASSERT_TRUE(light.Load(stream));
  // The four bytes left over show that a directional light does not look for a radius where an old
  // point light record has one.
  EXPECT_EQ(stream.Left(), 4u);
  EXPECT_EQ(light.radius, -1.0f);
  EXPECT_TRUE(light.castShadow);
  ByteStream out;
  ASSERT_TRUE(light.Save(out));
  // Written in the newest layout: the radius joins, the trailing word was never read.
  EXPECT_EQ(out.data.size(), in.out.size());
}

TEST_F(LightRecord, CutRecordsFail) {
  Bytes in;
  AddObjectPart(in, "bulb");
  AddLightPart(in, 1, 2, true);
  in.F32(1);
  // Taking off the 15-byte light part and the 4-byte fall-off leaves the offset at which the light
  // part begins.
  const size_t objectPart = in.out.size() - 15 - 4;
  // The cuts fall before the intensity, inside it, before the diffuse colour, before the shadow
  // flag, and inside the fall-off.
  for (size_t cut : {objectPart, objectPart + 2, objectPart + 8, objectPart + 14, in.out.size() - 1}) {
    ByteStream stream(std::vector<uint8_t>(in.out.begin(), in.out.begin() + cut), 34);
    PointLight light;
    EXPECT_FALSE(light.Load(stream)) << cut;
  }
}

TEST_F(LightRecord, NodesMakeLightsThroughTheFactory) {
  Bytes in;
  AddObjectPart(in, "root");
  // The child count, followed by a kind number and a full record for each child. Of these four
  // only the point light has data after its light part, so reading too much or too little there
  // would spoil the spot light behind it.
  in.U32(4);
  in.U32(5);
  AddObjectPart(in, "ambient");
  AddLightPart(in, 1, 1, true);
  in.U32(6);
  AddObjectPart(in, "sun");
  AddLightPart(in, 1, -1, true);
  in.U32(7);
  AddObjectPart(in, "bulb");
  AddLightPart(in, 1, 3, true);
  in.F32(2);
  in.U32(8);
  AddObjectPart(in, "spot");
  AddLightPart(in, 1, 1, true);
  ByteStream stream(in.out, 34);
  RefPtr<SceneNode> root(new SceneNode);
  ASSERT_TRUE(root->Load(stream));
  EXPECT_EQ(stream.Left(), 0u);
  ASSERT_EQ(root->GetChildCount(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(root->GetChild(i)->GetType(), 5 + i);
  EXPECT_EQ(static_cast<PointLight*>(root->GetChild(2).Get())->fallOff, 2.0f);
}
