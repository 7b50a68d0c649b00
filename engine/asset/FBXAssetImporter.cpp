#include "engine/asset/FBXAssetImporter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/asset/Asset.h"
#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/render/Mesh.h"
#include "engine/scene/Animation.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Skinning.h"

namespace Tamrin {

using namespace fbx;

namespace {

Mat4F ToMat4F(const FbxAMatrix& m) {
  Mat4F r;
  for (int i = 0; i < 4; ++i) {
    FbxVector4 row = m.GetRow(i);
    for (int j = 0; j < 4; ++j) r.m[i][j] = float(row[j]);
  }
  return r;
}

FbxAMatrix GeometryMatrix(const FbxNode* node) {
  return FbxAMatrix(node->GetGeometricTranslation(FbxNode::eSourcePivot),
                    node->GetGeometricRotation(FbxNode::eSourcePivot),
                    node->GetGeometricScaling(FbxNode::eSourcePivot));
}

void ConvertScene(FbxScene* scene) {
  scene->ConvertAxisSystem(FbxAxisSystem::eMax);
  scene->ConvertSystemUnit(FbxSystemUnit::m);
}

template <typename Element>
bool ReadCorner(const Element* e, int k, FbxVector4& out) {
  if (e->GetMappingMode() != FbxLayerElement::eByPolygonVertex) return false;
  int index = -1;
  if (e->GetReferenceMode() == FbxLayerElement::eDirect) index = k;
  else if (e->GetReferenceMode() == FbxLayerElement::eIndexToDirect && size_t(k) < e->GetIndexArray().size())
    index = e->GetIndexArray()[size_t(k)];
  if (index < 0 || size_t(index) >= e->GetDirectArray().size()) return false;
  out = e->GetDirectArray()[size_t(index)];
  return true;
}

}  // namespace

bool FBXAssetImporter::Import(const std::string& path) {
  FbxManager* manager = nullptr;
  if (!InitializeSdkObjects(manager)) {
    Log::Error("[FBXAssetImporter::Import] InitializeSdkObjects Failed while import [%s]", path.c_str());
    return false;
  }
  if (!ImportSceneGraph(manager, path)) {
    Log::Error("[FBXAssetImporter::Import] Import Scene Graph Failed [%s]", path.c_str());
    manager->Destroy();
    return false;
  }
  if (!ImportAnimations(manager, path)) {
    Log::Error("[FBXAssetImporter::Import] Import Animation Failed [%s]", path.c_str());
    manager->Destroy();
    return false;
  }
  manager->Destroy();
  return true;
}

bool FBXAssetImporter::InitializeSdkObjects(FbxManager*& manager) {
  manager = FbxManager::Create();
  if (!manager) {
    Log::Error("[FBXAssetImporter::InitializeSdkObjects] FbxManager::Create Failed");
    return false;
  }
  Log::Info("[FBXAssetImporter::InitializeSdkObjects] Importer Version : %s", manager->GetVersion());
  manager->SetIOSettings(new FbxIOSettings("IOSRoot"));
  manager->LoadPluginsDirectory(FileUtil::GetExcutablePath());
  return true;
}

bool FBXAssetImporter::LoadScene(FbxManager* manager, FbxScene* scene, const std::string& path,
                                 FbxTime& start, FbxTime& stop) {
  FbxImporter* importer = FbxImporter::Create(manager, "");
  if (!importer->Initialize(path, -1, manager->GetIOSettings())) {
    Log::Error("[FBXAssetImporter::LoadScene,%s] lImporter->Initialize failed. err:%s", path.c_str(),
               importer->GetStatus().GetErrorString());
    importer->Destroy();
    return false;
  }
  if (importer->IsFBX()) {
    std::printf("Animation Stack Information\n");
    std::printf("    Number of Animation Stacks: %d\n", importer->GetAnimStackCount());
    std::printf("    Current Animation Stack: \"%s\"\n", importer->GetActiveAnimStackName().c_str());
    std::printf("\n");
    for (int i = 0; i < importer->GetAnimStackCount(); ++i) {
      const FbxTakeInfo* take = importer->GetTakeInfo(i);
      if (!take) continue;
      start = take->mLocalTimeSpan.GetStart();
      stop = take->mLocalTimeSpan.GetStop();
      std::printf("    Animation Stack %d\n", i);
      std::printf("         Name: \"%s\"\n", take->mName.c_str());
      std::printf("         Description: \"%s\"\n", take->mDescription.c_str());
      std::printf("         Import Name: \"%s\"\n", take->mImportName.c_str());
      std::printf("         Import State: %s\n", take->mSelect ? "true" : "false");
      std::printf("\n");
    }
    FbxIOSettings* settings = manager->GetIOSettings();
    for (const char* name : {"Material", "Texture", "Link", "Shape", "Gobo", "Animation", "Global_Settings"})
      settings->SetBoolProp(std::string("Import|AdvOptGrp|FileFormat|Fbx|") + name, true);
  }
  if (!importer->Import(scene)) {
    Log::Error("[FBXAssetImporter::LoadScene,%s] lImporter->Import failed. err:%s", path.c_str(),
               importer->GetStatus().GetErrorString());
    importer->Destroy();
    return false;
  }
  importer->Destroy();
  return true;
}

FBXAssetImporter::SceneHandle FBXAssetImporter::OpenScene(FbxManager* manager, const std::string& path,
                                                         const char* caller, FbxTime& start, FbxTime& stop) {
  SceneHandle scene(FbxScene::Create(manager, "SceneRoot"), [](FbxScene* s) { s->Destroy(); });
  if (!scene) {
    Log::Error("[FBXAssetImporter::%s] Unable to create FbxScene", caller);
    return scene;
  }
  if (!LoadScene(manager, scene.get(), path, start, stop)) {
    Log::Error("[FBXAssetImporter::ImportSceneGraph] LoadScene Failed while import [%s]", path.c_str());
    scene.reset();
    return scene;
  }
  ConvertScene(scene.get());
  return scene;
}

bool FBXAssetImporter::ImportSceneGraph(FbxManager* manager, const std::string& path) {
  FbxTime start, stop;
  SceneHandle scene = OpenScene(manager, path, "ImportSceneGraph", start, stop);
  if (!scene) return false;

  RefPtr<TopSceneNode> top(new TopSceneNode);
  // Z up, right-handed into the engine's Y up, left-handed space.
  RefPtr<SceneNode> axes(new SceneNode);
  axes->transform.rotation = Mat3F::Identity();
  axes->transform.rotation.m[1][1] = 0.0f;
  axes->transform.rotation.m[1][2] = 1.0f;
  axes->transform.rotation.m[2][1] = 1.0f;
  axes->transform.rotation.m[2][2] = 0.0f;
  ComposeTransformMatrix(axes->transform);
  top->AddChild(axes);
  FbxNode* root = scene->GetRootNode();
  for (int i = 0; i < root->GetChildCount(); ++i) {
    if (!GenerateAssets(root->GetChild(i), axes.Get())) {
      Log::Error("[FBXAssetImporter::ImportSceneGraph] GenerateAssets[%d] Failed while import [%s]", i,
                 path.c_str());
      return false;
    }
  }
  top->Update();
  auto* asset = new AssetSceneGraph;
  asset->name = path;
  asset->SetSceneGraph(top);
  assets.push_back(asset);
  return true;
}

bool FBXAssetImporter::GenerateAssets(FbxNode* node, SceneNode* parent) {
  RefPtr<SceneObject> object;
  if (node->GetAttributeType() == FbxNodeAttribute::eMesh && node->GetMesh()) {
    MeshObject* mesh = GenerateMesh(ToMat4F(GeometryMatrix(node)), node->GetMesh(), parent);
    if (!mesh) return false;
    object = mesh;
  } else {
    object = new SceneNode;
  }
  bool hasChildren = node->GetChildCount() > 0;
  RefPtr<SceneObject> holder = object;
  SceneNode* below = parent;
  RefPtr<SceneNode> group;
  if (hasChildren) {
    group = new SceneNode;
    parent->AddChild(group);
    holder = group;
    below = group.Get();
  }
  if (node->GetShow()) holder->flags &= uint8_t(~SceneObject::Flag::Hidden);
  else holder->flags |= SceneObject::Flag::Hidden;
  Mat4F local = ToMat4F(node->EvaluateLocalTransform(FbxTime()));
  holder->transform.local = local;
  DecomposeMatrix(local, holder->transform.position, holder->transform.scale, holder->transform.rotation);
  holder->name = node->GetName();
  object->name = node->GetName();
  for (int i = 0; i < node->GetChildCount(); ++i)
    if (!GenerateAssets(node->GetChild(i), below)) return false;
  // A mesh object was attached when made; move it last under its holder.
  if (object->parent) object->parent->RemoveChild(object.Get());
  below->AddChild(object);
  return true;
}

void FBXAssetImporter::CreateVertexRawData(FbxMesh* mesh, std::vector<Vertex>& vertices,
                                           std::vector<uint32_t>& indices, RawFlags& flags) {
  struct Influence {
    uint8_t bones[4] = {255, 255, 255, 255};
    float weights[4] = {0, 0, 0, 0};
  };
  const int pointCount = mesh->GetControlPointsCount();
  std::vector<Influence> influences;
  int skins = mesh->GetDeformerCount(FbxMesh::eSkin);
  if (skins == 1) {
    flags.skinned = true;
    influences.resize(size_t(pointCount));
    FbxSkin* skin = mesh->GetSkin(0);
    // A byte names the bone and 255 marks an empty slot: clusters from 255 on cannot be named.
    for (int c = 0; c < skin->GetClusterCount() && c < 255; ++c) {
      FbxCluster* cluster = skin->GetCluster(c);
      if (!cluster->GetLink()) continue;
      for (int i = 0; i < cluster->GetControlPointIndicesCount(); ++i) {
        int p = cluster->GetControlPointIndices()[i];
        float w = float(cluster->GetControlPointWeights()[i]);
        if (p < 0 || p >= pointCount || w == 0.0f) continue;
        Influence& inf = influences[size_t(p)];
        for (int s = 0; s < 4; ++s)
          if (inf.bones[s] == 255) {
            inf.bones[s] = uint8_t(c);
            inf.weights[s] = w;
            break;
          }
      }
    }
    for (Influence& inf : influences) {
      float len = std::sqrt(inf.weights[0] * inf.weights[0] + inf.weights[1] * inf.weights[1] +
                            inf.weights[2] * inf.weights[2] + inf.weights[3] * inf.weights[3]);
      if (len != 0.0f)
        for (float& w : inf.weights) w /= len;
    }
  } else {
    Log::Warning("[FBXAssetImporter::CreateSkinningData] NumSkinDeformers:%d (must be 1)", skins);
  }

  int k = 0;
  for (int poly = 0; poly < mesh->GetPolygonCount(); ++poly) {
    int size = mesh->GetPolygonSize(poly);
    bool valid = size >= 3;
    for (int j = 0; valid && j < size; ++j) {
      int p = mesh->GetPolygonVertex(poly, j);
      valid = p >= 0 && p < pointCount;
    }
    if (!valid) {
      // Lines, points and broken corners would shift every later triangle.
      k += size > 0 ? size : 0;
      continue;
    }
    uint32_t first = uint32_t(vertices.size());
    for (int j = 0; j < size; ++j, ++k) {
      int p = mesh->GetPolygonVertex(poly, j);
      Vertex v;
      const FbxVector4& cp = mesh->GetControlPoints()[p];
      for (int i = 0; i < 3; ++i) v.position[i] = float(cp[i]);
      if (flags.skinned) {
        std::memcpy(v.boneIndices, influences[size_t(p)].bones, 4);
        std::memcpy(v.boneWeights, influences[size_t(p)].weights, sizeof(v.boneWeights));
      }
      for (int e = 0; e < mesh->GetElementUVCount(); ++e) {
        const FbxGeometryElementUV* uv = mesh->GetElementUV(e);
        int index = -1;
        if (uv->GetMappingMode() == FbxLayerElement::eByControlPoint) {
          if (uv->GetReferenceMode() == FbxLayerElement::eDirect) index = p;
          else if (uv->GetReferenceMode() == FbxLayerElement::eIndexToDirect &&
                   size_t(p) < uv->GetIndexArray().size())
            index = uv->GetIndexArray()[size_t(p)];
        } else if (uv->GetMappingMode() == FbxLayerElement::eByPolygonVertex &&
                   (uv->GetReferenceMode() == FbxLayerElement::eDirect ||
                    uv->GetReferenceMode() == FbxLayerElement::eIndexToDirect)) {
          index = mesh->GetTextureUVIndex(poly, j, FbxMesh::eTextureDiffuse);
        }
        if (index >= 0 && size_t(index) < uv->GetDirectArray().size()) {
          const FbxVector2& pair = uv->GetDirectArray()[size_t(index)];
          v.texCoords.push_back(float(pair[0]));
          v.texCoords.push_back(-float(pair[1]));
        }
      }
      FbxVector4 read;
      for (int e = 0; e < mesh->GetElementNormalCount(); ++e)
        if (ReadCorner(mesh->GetElementNormal(e), k, read)) {
          for (int i = 0; i < 3; ++i) v.normal[i] = float(read[i]);
          flags.normal = true;
        }
      for (int e = 0; e < mesh->GetElementBinormalCount(); ++e)
        if (ReadCorner(mesh->GetElementBinormal(e), k, read)) {
          for (int i = 0; i < 3; ++i) v.binormal[i] = -float(read[i]);
          flags.binormal = true;
        }
      for (int e = 0; e < mesh->GetElementTangentCount(); ++e)
        if (ReadCorner(mesh->GetElementTangent(e), k, read)) {
          for (int i = 0; i < 3; ++i) v.tangent[i] = float(read[i]);
          flags.tangent = true;
        }
      uint32_t index = uint32_t(vertices.size());
      if (j < 3) {
        indices.push_back(index);
      } else {
        indices.push_back(first);
        indices.push_back(index - 1);
        indices.push_back(index);
      }
      vertices.push_back(std::move(v));
    }
  }
}

MeshObject* FBXAssetImporter::GenerateMesh(const Mat4F& geometry, FbxMesh* mesh, SceneNode* parent) {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  RawFlags flags;
  CreateVertexRawData(mesh, vertices, indices, flags);

  RefPtr<Mesh> result(new Mesh);
  result->primitiveType = PrimitiveType::TriangleList;
  VertexData& data = result->vertexData;
  data.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  if (flags.normal) data.AddElement(VertexUsage::NORMAL, VertexFormat::Float3);
  if (flags.binormal) data.AddElement(VertexUsage::BINORMAL, VertexFormat::Float3);
  if (flags.tangent) data.AddElement(VertexUsage::TANGENT, VertexFormat::Float3);
  if (flags.skinned) {
    data.AddElement(VertexUsage::BONE_INDEX, VertexFormat::UByte4);
    data.AddElement(VertexUsage::BONE_WEIGHT, VertexFormat::Float4);
  }
  const int uvCount = mesh->GetElementUVCount();
  for (int e = 0; e < uvCount; ++e) data.AddElement(VertexUsage::TEXCOORD, VertexFormat::Float2);

  const uint32_t stride = data.decl.stride;
  std::vector<uint8_t> bytes(size_t(stride) * vertices.size(), 0);
  Vec3F lo, hi;
  for (size_t n = 0; n < vertices.size(); ++n) {
    const Vertex& v = vertices[n];
    uint8_t* out = bytes.data() + n * stride;
    auto put = [&out](const void* src, size_t size) {
      if (size == 0) return;  // a mesh without coordinates passes no source at all
      std::memcpy(out, src, size);
      out += size;
    };
    Vec3F pos;
    Vec3TransformCoord(pos, Vec3F(v.position[0], v.position[1], v.position[2]), geometry);
    put(&pos.x, 4), put(&pos.y, 4), put(&pos.z, 4);
    if (n == 0) lo = hi = pos;
    lo = Vec3F(std::min(lo.x, pos.x), std::min(lo.y, pos.y), std::min(lo.z, pos.z));
    hi = Vec3F(std::max(hi.x, pos.x), std::max(hi.y, pos.y), std::max(hi.z, pos.z));
    auto putDirection = [&](bool present, const float* d) {
      if (!present) return;
      Vec4F r;
      Vec4Transform(r, Vec4F(d[0], d[1], d[2], 0.0f), geometry);
      put(&r.x, 4), put(&r.y, 4), put(&r.z, 4);
    };
    putDirection(flags.normal, v.normal);
    putDirection(flags.binormal, v.binormal);
    putDirection(flags.tangent, v.tangent);
    if (flags.skinned) {
      put(v.boneIndices, 4);
      put(v.boneWeights, 16);
    }
    // Pairs missing for an unread UV element stay zero.
    size_t pairs = std::min(v.texCoords.size() / 2, size_t(uvCount));
    put(v.texCoords.data(), pairs * 8);
  }
  data.SetData(std::move(bytes));
  result->bound.SetFromPoints(lo, hi);
  if (indices.size() < 65536) result->indices16.assign(indices.begin(), indices.end());
  else result->indices32 = std::move(indices);

  RefPtr<MeshObject> object(new MeshObject(result));
  parent->AddChild(object);
  CreateSkinningData(mesh, object.Get());
  return object.Get();
}

bool FBXAssetImporter::CreateSkinningData(FbxMesh* mesh, MeshObject* object) {
  int skins = mesh->GetDeformerCount(FbxMesh::eSkin);
  if (skins != 1) {
    Log::Warning("[FBXAssetImporter::CreateSkinningData] NumSkinDeformers:%d (must be 1)", skins);
    return false;
  }
  auto* data = new SkinningData;
  FbxAMatrix geometry = mesh->GetNode() ? GeometryMatrix(mesh->GetNode()) : FbxAMatrix();
  Mat4F geometryF = ToMat4F(geometry);
  FbxSkin* skin = mesh->GetSkin(0);
  for (int c = 0; c < skin->GetClusterCount(); ++c) {
    FbxCluster* cluster = skin->GetCluster(c);
    if (!cluster->GetLink()) continue;
    FbxAMatrix transform, link;
    cluster->GetTransformMatrix(transform);
    cluster->GetTransformLinkMatrix(link);
    SkinningData::Bone bone;
    bone.name = cluster->GetLink()->GetName();
    Mat4F offset = ToMat4F(link.Inverse() * transform);
    // Row vectors: the geometry matrix applies first.
    Mat4Multiply(bone.offsetMatrix, geometryF, offset);
    data->bones.push_back(bone);
  }
  object->SetSkinningData(data);
  return true;
}

bool FBXAssetImporter::ImportAnimations(FbxManager* manager, const std::string& path) {
  if (path.size() <= 4) {
    Log::Error("[FBXAssetImporter::ImportAnimations] AssetPath must be longer than 4 [%s]", path.c_str());
    return false;
  }
  std::string stem = path.substr(0, path.size() - 4);
  // A bare file name lies in the working folder, not in "/".
  std::string folder = path.find_first_of("/\\") == std::string::npos ? std::string()
                                                                       : FileUtil::GetDirectory(path) + "/";
  std::string pattern = stem.substr(folder.size()) + "@*.FBX";
  std::vector<std::string> names;
  FileUtil::GetFileList(folder, pattern, names);
  if (names.empty()) return true;
  auto* animManager = new AnimManager;
  for (const std::string& name : names) ImportSequence(manager, *animManager, folder + name);
  auto* asset = new AssetAnimation;
  asset->name = path;
  asset->SetAnimManager(animManager);
  assets.push_back(asset);
  return true;
}

bool FBXAssetImporter::ImportSequence(FbxManager* manager, AnimManager& animManager, const std::string& path) {
  FbxTime start, stop;
  SceneHandle scene = OpenScene(manager, path, "ImportSequence", start, stop);
  if (!scene) return false;
  size_t at = path.rfind('@');
  size_t dot = path.rfind('.');
  std::string sequenceName;
  if (at != std::string::npos && dot != std::string::npos && dot > at) sequenceName = path.substr(at + 1, dot - at - 1);
  if (sequenceName.empty()) {
    Log::Error("[FBXAssetImporter::ImportSceneGraph] Sequence name is incorrect [%s]", path.c_str());
    return false;
  }
  auto top = std::make_unique<TopAnimSequenceNode>();
  top->name = sequenceName;
  top->duration = float((stop - start).GetSecondDouble());
  top->children.push_back(std::make_unique<AnimSequenceNode>());
  AnimSequenceNode* rootNode = top->children.back().get();
  FbxNode* root = scene->GetRootNode();
  for (int i = 0; i < root->GetChildCount(); ++i) {
    if (!GenerateAnimationAssets(root->GetChild(i), rootNode, start, stop)) {
      Log::Error("[FBXAssetImporter::ImportSequence] GenerateAnimationAssets[%d] Failed while import [%s]", i,
                 path.c_str());
      return false;
    }
  }
  animManager.sequences.push_back(std::move(top));
  return true;
}

bool FBXAssetImporter::GenerateAnimationAssets(FbxNode* node, AnimSequenceNode* parent, FbxTime start,
                                               FbxTime stop) {
  parent->children.push_back(std::make_unique<AnimSequenceNode>());
  AnimSequenceNode* animNode = parent->children.back().get();
  animNode->name = node->GetName();
  FbxTime step;
  step.SetSecondDouble(0.01);
  // Whole steps from the start, so the spacing does not drift.
  for (int64_t n = 0;; ++n) {
    FbxTime t(start.Get() + n * step.Get());
    if (!(t <= stop)) break;
    TransformBlock key;
    key.local = ToMat4F(node->EvaluateLocalTransform(t));
    DecomposeMatrix(key.local, key.position, key.scale, key.rotation);
    animNode->keys.push_back(key);
  }
  for (int i = 0; i < node->GetChildCount(); ++i)
    if (!GenerateAnimationAssets(node->GetChild(i), animNode, start, stop)) return false;
  return true;
}

}  // namespace Tamrin
