#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset/AssetPackage.h"
#include "engine/core/Matrix.h"
#include "platform/fbx/Fbx.h"

namespace Tamrin {

class AnimManager;
class AnimSequenceNode;
class MeshObject;
class SceneNode;

// Turns an FBX scene into a scene-graph asset and, from its "@" sibling files, an
// animation asset. Main thread only.
class FBXAssetImporter : public AssetImporter {
 public:
  bool Import(const std::string& path) override;

 private:
  // One per polygon corner while a mesh is built.
  struct Vertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float binormal[3] = {0, 0, 0};
    float tangent[3] = {0, 0, 0};
    uint8_t boneIndices[4] = {0, 0, 0, 0};
    float boneWeights[4] = {0, 0, 0, 0};
    std::vector<float> texCoords;  // pairs, one per UV element
  };
  struct RawFlags {
    bool normal = false, binormal = false, tangent = false, skinned = false;
  };

  static void CreateVertexRawData(fbx::FbxMesh* mesh, std::vector<Vertex>& vertices,
                                  std::vector<uint32_t>& indices, RawFlags& flags);
  bool InitializeSdkObjects(fbx::FbxManager*& manager);
  bool LoadScene(fbx::FbxManager* manager, fbx::FbxScene* scene, const std::string& path,
                 fbx::FbxTime& start, fbx::FbxTime& stop);
  using SceneHandle = std::unique_ptr<fbx::FbxScene, void (*)(fbx::FbxScene*)>;
  // The file's scene, loaded and converted to the engine's axes; null once logged.
  SceneHandle OpenScene(fbx::FbxManager* manager, const std::string& path, const char* caller,
                        fbx::FbxTime& start, fbx::FbxTime& stop);
  bool ImportSceneGraph(fbx::FbxManager* manager, const std::string& path);
  bool GenerateAssets(fbx::FbxNode* node, SceneNode* parent);
  MeshObject* GenerateMesh(const Mat4F& geometry, fbx::FbxMesh* mesh, SceneNode* parent);
  bool CreateSkinningData(fbx::FbxMesh* mesh, MeshObject* object);
  bool ImportAnimations(fbx::FbxManager* manager, const std::string& path);
  bool ImportSequence(fbx::FbxManager* manager, AnimManager& animManager, const std::string& path);
  bool GenerateAnimationAssets(fbx::FbxNode* node, AnimSequenceNode* parent, fbx::FbxTime start,
                               fbx::FbxTime stop);
};

}  // namespace Tamrin
