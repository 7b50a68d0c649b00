/*
 * Sets up CPU-side scene objects with hand-picked numbers and states what an effect must hold once
 * a back end has bound them. SceneEffect declares variables whose semantics ask for those numbers,
 * Scene builds the objects in its constructor, and the Expect functions compare through an
 * EffectReader, so they depend on no graphics API. The bone palette is worked out from the nodes'
 * world matrices, so a test that moves a node has to update the root before asking for it. The
 * skinned square stands apart from the scene and packs its own vertex bytes.
 */
#pragma once

// Scenes of known values for the tests of both back ends: a point light, a shadowing
// sun, a camera and a two-bone skinned mesh; and a square skinned to one bone.

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/Skinning.h"

namespace BindingTest {

using namespace Tamrin;

// Every scene row of the binding table, as one effect declares it.
inline std::string SceneEffect(const char* technique) {
  // The argument is the technique keyword itself, pasted in front of " T {", so one body serves
  // effects that spell that keyword differently. BoneMatrix has two elements to match the two
  // bones that Scene creates.
  return std::string(R"(
float3 LightPos : LightPos;
float3 LightDirection : LightDirection;
float3 LightDiffuse : LightDiffuse;
float3 LightSpecular : LightSpecular;
float LightDimmer : LightDimmer;
float PointLightRadius : PointLightRadius;
float PointLightFalloff : PointLightFalloff;
float3 CameraPos : CameraPos;
float4 SceneFrustum : SceneFrustum;
float4 SceneFrustum2 : SceneFrustum2;
float4x4 SceneView : SceneView;
float4x4 SceneProj : SceneProj;
float4x4 InvSceneView : InvSceneView;
float4x4 ShadowMapView : ShadowMapView;
float4x4 ShadowMapProj : ShadowMapProj;
float4x4 BoneMatrix[2] : BoneMatrix;
float WorldTime : WorldTime;
float4 Shade : Color = {0.5, 0.5, 0.5, 0.5};

VertexShader VS(float3 Position : POSITION) {
  void main() { gl_Position = SceneProj * (SceneView * (BoneMatrix[0] * vec4(Position + LightPos, 1.0))); }
}
PixelShader PS {
  layout(location = 0) out vec4 Target;
  void main() { Target = vec4(LightDiffuse * LightDimmer, 1.0) * Shade; }
}
)") + technique + " T { pass P { VertexShader = VS; PixelShader = PS; } }\n";
}

struct Scene {
  RefPtr<PointLight> lamp{new PointLight};
  RefPtr<DirectionalLight> sun{new DirectionalLight};
  RefPtr<Camera> camera{new Camera};
  RefPtr<SceneNode> root{new SceneNode};
  RefPtr<SceneObject> upper{new SceneObject};
  RefPtr<SceneObject> lower{new SceneObject};
  // Stays null until the constructor body makes the mesh; the pointers above are already filled by
  // their initialisers when that body starts.
  RefPtr<MeshObject> body;

  Scene() {
    // LookAt takes the target first and the eye second: the lamp stands at (3, 4, 5) and looks at
    // (3, 4, 15), hence the +z direction expected below.
    lamp->LookAt(Vec3F(3, 4, 15), Vec3F(3, 4, 5), Vec3F(0, 1, 0));
    lamp->Update();
    lamp->diffuseColor = {10, 20, 200};  // blue, green, red
    lamp->specularColor = {255, 0, 51};
    lamp->intensity = 0.7f;
    lamp->radius = 12.0f;
    lamp->fallOff = 2.5f;

    // The switch and the map size are set before PrepareShadowMap, and FitCamera is called through
    // m_spShadowMap, so it has to follow that call.
    sun->castShadow = true;
    sun->shadowMapWidth = sun->shadowMapHeight = 64;
    sun->LookAt(Vec3F(0, -1, 1), Vec3F(0, 0, 0), Vec3F(0, 1, 0));
    sun->Update();
    sun->PrepareShadowMap();
    AABBSphereBound casters;
    casters.SetFromPoints(Vec3F(-3, 1, 0), Vec3F(3, 9, 0));
    sun->m_spShadowMap->FitCamera(casters, *sun);

    // SceneFrustum is expected to return the first, second, fifth and sixth of these numbers,
    // SceneFrustum2 the third and fourth followed by two zeros.
    camera->params = {1.0f, 200.0f, 30.0f, 20.0f, 1.2f, 0.75f, 0};
    camera->UpdateProjection();
    camera->LookAt(Vec3F(0, 0, 0), Vec3F(0, 2, -20), Vec3F(0, 1, 0));
    camera->Update();

    upper->name = "upper";
    lower->name = "lower";
    upper->transform.position = Vec3F(0, 2, 0);
    lower->transform.position = Vec3F(5, 0, 0);
    root->AddChild(upper);
    root->AddChild(lower);
    body = RefPtr<MeshObject>(new MeshObject(Mesh::CreateSphere(false, false, 4)));
    auto* skin = new SkinningData;
    Mat4F offset = Mat4F::Identity();
    // Translation sits in the last row of a matrix, so this shifts by 1 along z and lets a test
    // tell an applied offset from a dropped one.
    offset.m[3][2] = 1.0f;
    // Bone names must equal the node names set above, and the order of the bones is the order of
    // the matrices in Palette.
    skin->bones.push_back({"upper", nullptr, offset});
    skin->bones.push_back({"lower", nullptr, Mat4F::Identity()});
    body->SetSkinningData(skin);
    root->AddChild(body);
    // Comes after all positions are set and children added, because Palette reads the world
    // matrices this call computes.
    root->Update();
  }

  // The palette the skinned mesh must send: offset x node world, per bone.
  std::vector<float> Palette() const {
    // Repeats the first bone's offset from the constructor; the two must change together. The
    // second bone's offset is the identity, so its world matrix goes in unmultiplied.
    Mat4F offset = Mat4F::Identity(), first;
    offset.m[3][2] = 1.0f;
    Mat4Multiply(first, offset, upper->worldMatrix);
    std::vector<float> out(&first.m[0][0], &first.m[0][0] + 16);
    out.insert(out.end(), &lower->worldMatrix.m[0][0], &lower->worldMatrix.m[0][0] + 16);
    return out;
  }
};

// A unit square facing -z whose every vertex follows one bone alone.
inline RefPtr<Mesh> MakeSkinnedSquare(uint8_t bone) {
  RefPtr<Mesh> mesh(new Mesh);
  mesh->primitiveType = PrimitiveType::TriangleList;
  mesh->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  mesh->vertexData.AddElement(VertexUsage::NORMAL, VertexFormat::Float3);
  mesh->vertexData.AddElement(VertexUsage::BONE_INDEX, VertexFormat::UByte4);
  mesh->vertexData.AddElement(VertexUsage::BONE_WEIGHT, VertexFormat::Float4);
  // Two triangles that share the diagonal from the upper left to the lower right corner, six
  // vertices without an index buffer.
  const float corners[6][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
  std::vector<uint8_t> bytes;
  for (const auto& c : corners) {
    const float place[6] = {c[0], c[1], 0, 0, 0, -1};
    const uint8_t bones[4] = {bone, 0, 0, 0};
    const float weights[4] = {1, 0, 0, 0};
    // 44 bytes is the sum of the four elements declared above: 12 for position, 12 for normal, 4
    // for bone indices and 16 for weights. The copies below start at 0, 24 and 28 and must follow
    // any change to the declaration.
    uint8_t raw[44];
    std::memcpy(raw, place, 24);
    std::memcpy(raw + 24, bones, 4);
    std::memcpy(raw + 28, weights, 16);
    bytes.insert(bytes.end(), raw, raw + 44);
  }
  mesh->vertexData.SetData(std::move(bytes));
  return mesh;
}

inline std::vector<float> Floats(const Mat4F& m) { return std::vector<float>(&m.m[0][0], &m.m[0][0] + 16); }

// Reads `count` floats of a variable from a back end's effect after a bind.
using EffectReader = std::function<std::vector<float>(const char* name, int count)>;

// The values both back ends give the scene's point light and camera.
inline void ExpectPointLightAndCamera(const EffectReader& get) {
  EXPECT_EQ(get("LightPos", 3), (std::vector<float>{3, 4, 5}));
  EXPECT_NEAR(get("LightDirection", 3)[2], 1.0f, 1e-5);
  // The scene stores colours as blue, green, red bytes, while the effect receives red, green, blue
  // divided by 255: {10, 20, 200} arrives as 200/255, 20/255, 10/255.
  EXPECT_EQ(get("LightDiffuse", 3), (std::vector<float>{200 / 255.0f, 20 / 255.0f, 10 / 255.0f}));
  EXPECT_EQ(get("LightSpecular", 3), (std::vector<float>{51 / 255.0f, 0, 1}));
  EXPECT_EQ(get("LightDimmer", 1), std::vector<float>{0.7f});
  EXPECT_EQ(get("PointLightRadius", 1), std::vector<float>{12.0f});
  EXPECT_EQ(get("PointLightFalloff", 1), std::vector<float>{2.5f});
  EXPECT_EQ(get("CameraPos", 3), (std::vector<float>{0, 2, -20}));
  EXPECT_EQ(get("SceneFrustum", 4), (std::vector<float>{1.0f, 200.0f, 1.2f, 0.75f}));
  EXPECT_EQ(get("SceneFrustum2", 4), (std::vector<float>{30, 20, 0, 0}));
}

// A sun has no reach, and shines along its direction.
inline void ExpectSunWithoutReach(const EffectReader& get) {
  // Zero has to be written, not just left out: an effect bound to the lamp before would otherwise
  // still hold 12 and 2.5.
  EXPECT_EQ(get("PointLightRadius", 1), std::vector<float>{0.0f});
  EXPECT_EQ(get("PointLightFalloff", 1), std::vector<float>{0.0f});
  const std::vector<float> d = get("LightDirection", 3);
  // The sun looks from the origin to (0, -1, 1), which normalises to about (0, -0.7071, 0.7071).
  EXPECT_NEAR(d[1], -std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(d[2], std::sqrt(0.5f), 1e-5);
}

}  // namespace BindingTest
