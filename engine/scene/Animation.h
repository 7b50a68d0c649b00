#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Matrix.h"
#include "engine/core/MemObj.h"

namespace Tamrin {

class SceneObject;
class Stream;

// Keys for the scene node of the same name, at 100 keys per second, and the
// sequence nodes of its children, paired with them by position.
class AnimSequenceNode : public MemObj {
 public:
  static constexpr uint32_t kKeySize = 124;
  static constexpr float kKeyInterval = 0.01f;

  AnimSequenceNode() = default;
  ~AnimSequenceNode() override = default;
  AnimSequenceNode(const AnimSequenceNode&) = delete;
  AnimSequenceNode& operator=(const AnimSequenceNode&) = delete;

  virtual bool Save(Stream& stream) const;
  // False when the record is cut short.
  virtual bool Load(Stream& stream);

  // Copies the key for time t over the object's transform block when the names
  // match. Times before the first key take the first key.
  void Sample(SceneObject* object, float t) const;
  // Sample, then the children by position when the object has enough of them.
  void Apply(SceneObject* object, float t) const;

  std::vector<std::unique_ptr<AnimSequenceNode>> children;
  std::vector<TransformBlock> keys;
  std::string name;

 protected:
  bool SaveNodePart(Stream& stream) const;
  bool LoadNodePart(Stream& stream);
};

// The root of one sequence; its name is the sequence's.
class TopAnimSequenceNode : public AnimSequenceNode {
 public:
  bool Save(Stream& stream) const override;
  bool Load(Stream& stream) override;

  // Past the duration: wraps when looping, else sets `finished` (never clears it)
  // and holds the last time.
  void Play(SceneObject* object, float t, bool loop, bool& finished) const;

  float duration = 0.0f;
};

class AnimManager : public MemObj {
 public:
  TopAnimSequenceNode* FindSequence(const std::string& name) const;
  bool Save(Stream& stream) const;
  // False when the record is cut short; the sequences are then left as they were.
  bool Load(Stream& stream);

  std::vector<std::unique_ptr<TopAnimSequenceNode>> sequences;
};

}  // namespace Tamrin
