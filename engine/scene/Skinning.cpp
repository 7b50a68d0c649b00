#include "engine/scene/Skinning.h"

#include "engine/core/Log.h"
#include "engine/core/Stream.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"

namespace Tamrin {

SkinningData::SkinningData(const SkinningData& source) : MemObj() {
  bones.reserve(source.bones.size());
  for (const Bone& bone : source.bones) bones.push_back(Bone{bone.name, nullptr, bone.offsetMatrix});
}

bool SkinningData::BindBones(MeshObject* meshObject) {
  if (!meshObject || !meshObject->parent) return false;
  SceneObject* root = meshObject->parent;
  while (root->parent) root = root->parent;
  for (Bone& bone : bones) {
    bone.node = root->FindByName(bone.name);
    if (!bone.node) bone.offsetMatrix = Mat4F::Identity();
  }
  return true;
}

const std::vector<Mat4F>& SkinningData::UpdateMatrixPalette(MeshObject* meshObject) {
  if (bones.empty()) {
    matrixPalette.clear();
    return matrixPalette;
  }
  if (matrixPalette.size() != bones.size()) matrixPalette.resize(bones.size(), Mat4F::Identity());
  if (!bones[0].node) BindBones(meshObject);
  for (size_t j = 0; j < bones.size(); ++j)
    if (bones[j].node) Mat4Multiply(matrixPalette[j], bones[j].offsetMatrix, bones[j].node->worldMatrix);
  return matrixPalette;
}

bool SkinningData::Save(Stream& stream) const {
  bool ok = StreamWrite(stream, uint32_t(bones.size()));
  for (const Bone& bone : bones) {
    ok = StreamWriteString(stream, bone.name) && ok;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) ok = StreamWrite(stream, bone.offsetMatrix.m[i][j]) && ok;
  }
  if (!ok) Log::Error("[SkinningData::Save] Write Failed");
  return ok;
}

bool SkinningData::Load(Stream& stream) {
  uint32_t count = 0;
  if (!StreamRead(stream, &count)) {
    Log::Error("[SkinningData::Load] Bone Count Missing");
    return false;
  }
  // Bones are added as they are read, so a damaged count ends at the end of the data.
  const bool hasOffsets = stream.GetVersion() >= 17;
  std::vector<Bone> read;
  for (uint32_t b = 0; b < count; ++b) {
    Bone bone;
    bool ok = StreamReadString(stream, &bone.name);
    for (int i = 0; ok && hasOffsets && i < 4; ++i)
      for (int j = 0; ok && j < 4; ++j) ok = StreamRead(stream, &bone.offsetMatrix.m[i][j]);
    if (!ok) {
      Log::Error("[SkinningData::Load] Bone[%u] Cut Short", b);
      return false;
    }
    read.push_back(std::move(bone));
  }
  bones = std::move(read);
  matrixPalette.clear();
  return true;
}

}  // namespace Tamrin
