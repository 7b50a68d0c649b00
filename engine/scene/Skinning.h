#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Matrix.h"
#include "engine/core/MemObj.h"

namespace Tamrin {

class MeshObject;
class SceneObject;
class Stream;

// The bones that deform a mesh object's vertices, each bound by name to a node of
// the same tree, and the palette made from those nodes.
class SkinningData : public MemObj {
 public:
  struct Bone {
    std::string name;
    SceneObject* node = nullptr;  // not counted; null while unbound
    Mat4F offsetMatrix = Mat4F::Identity();
  };

  SkinningData() = default;
  // Names and offsets only: the copy binds again and has an empty palette.
  SkinningData(const SkinningData& source);
  SkinningData& operator=(const SkinningData&) = delete;

  // Binds every bone to the node of its name under the topmost ancestor; a bone
  // without a node gets the identity offset.
  bool BindBones(MeshObject* meshObject);
  // offset x node world matrix per bound bone; rebinds while the first bone is unbound.
  const std::vector<Mat4F>& UpdateMatrixPalette(MeshObject* meshObject);

  bool Save(Stream& stream) const;
  // False when the record is cut short.
  bool Load(Stream& stream);

  std::vector<Mat4F> matrixPalette;
  std::vector<Bone> bones;
};

}  // namespace Tamrin
