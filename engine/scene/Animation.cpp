/*
 * Stores keyframed transforms as a tree of nodes, reads and writes them as binary streams, and
 * plays them onto a matching tree of scene objects. Playback runs from Play, which settles the
 * time, through Apply, which walks both trees together, to Sample, which copies one key. A node's
 * record holds name, key count, keys, child count and children, with a top node's duration after
 * it; loading must read in exactly that order.
 */
#include "engine/scene/Animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/RecordNesting.h"
#include "engine/core/Stream.h"
#include "engine/scene/SceneObject.h"

namespace Tamrin {

namespace {

constexpr uint32_t kFloatsPerKey = AnimSequenceNode::kKeySize / 4;
// Keys are copied as a plain run of floats, so padding or a new member in TransformBlock would
// break the stored layout; this stops the build instead.
static_assert(sizeof(TransformBlock) == AnimSequenceNode::kKeySize);

// Writes each float's bits lowest byte first whatever the machine's byte order: 1.0f, bits
// 3F800000, becomes 00 00 80 3F.
void EncodeKey(const TransformBlock& key, uint8_t* out) {
  float floats[kFloatsPerKey];
  std::memcpy(floats, &key, sizeof(floats));
  for (uint32_t i = 0; i < kFloatsPerKey; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &floats[i], 4);
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = uint8_t(bits >> (8 * b));
  }
}

void DecodeKey(const uint8_t* in, TransformBlock& key) {
  float floats[kFloatsPerKey];
  for (uint32_t i = 0; i < kFloatsPerKey; ++i) {
    uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= uint32_t(in[i * 4 + b]) << (8 * b);
    std::memcpy(&floats[i], &bits, 4);
  }
  std::memcpy(&key, floats, sizeof(floats));
}

}  // namespace

bool AnimSequenceNode::SaveNodePart(Stream& stream) const {
  bool ok = StreamWriteString(stream, name);
  // The call stands before "&& ok" so that it still runs after an earlier failure; the result
  // stays false once any write has failed.
  ok = StreamWrite(stream, uint32_t(keys.size())) && ok;
  if (!keys.empty()) {
    std::vector<uint8_t> block(keys.size() * kKeySize);
    for (size_t i = 0; i < keys.size(); ++i) EncodeKey(keys[i], block.data() + i * kKeySize);
    ok = block.size() <= UINT32_MAX && stream.PushBack(block.data(), uint32_t(block.size())) && ok;
  }
  ok = StreamWrite(stream, uint32_t(children.size())) && ok;
  for (const auto& child : children) ok = child->Save(stream) && ok;
  if (!ok) Log::Error("[AnimSequenceNode::Save] Write Failed");
  return ok;
}

bool AnimSequenceNode::LoadNodePart(Stream& stream) {
  // Children load recursively, so depth is bounded here before a deeply nested record can exhaust
  // the stack.
  RecordNesting nesting;
  if (!nesting.ok()) {
    Log::Error("[AnimSequenceNode::Load] Nodes Nested Deeper Than %d", kMaxRecordNesting);
    return false;
  }
  std::string readName;
  uint32_t keyCount = 0;
  if (!StreamReadString(stream, &readName) || !StreamRead(stream, &keyCount)) {
    Log::Error("[AnimSequenceNode::Load] Record Cut Short");
    return false;
  }
  // Keys come in bounded pieces, so a damaged count fails at the end of the data.
  constexpr uint32_t kPieceKeys = 256;
  std::vector<TransformBlock> readKeys;
  std::vector<uint8_t> piece;
  // 600 keys, for example, are read as 256, 256 and 88. Memory grows only with data that has
  // really arrived, not with the stated count.
  for (uint32_t left = keyCount; left > 0;) {
    uint32_t n = std::min(left, kPieceKeys);
    piece.resize(size_t(n) * kKeySize);
    if (!stream.PopFront(piece.data(), uint32_t(piece.size()))) {
      Log::Error("[AnimSequenceNode::Load] Keys Cut Short [%s,%u]", readName.c_str(), keyCount);
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
      readKeys.emplace_back();
      DecodeKey(piece.data() + size_t(i) * kKeySize, readKeys.back());
    }
    left -= n;
  }
  uint32_t childCount = 0;
  if (!StreamRead(stream, &childCount)) {
    Log::Error("[AnimSequenceNode::Load] Record Cut Short");
    return false;
  }
  std::vector<std::unique_ptr<AnimSequenceNode>> readChildren;
  for (uint32_t i = 0; i < childCount; ++i) {
    auto child = std::make_unique<AnimSequenceNode>();
    if (!child->Load(stream)) return false;
    readChildren.push_back(std::move(child));
  }
  // The members are replaced only once the whole record has been read, so a failure above leaves
  // this node as it was.
  name = std::move(readName);
  keys = std::move(readKeys);
  children = std::move(readChildren);
  return true;
}

bool AnimSequenceNode::Save(Stream& stream) const { return SaveNodePart(stream); }

bool AnimSequenceNode::Load(Stream& stream) { return LoadNodePart(stream); }

// Picks the key at or before t without blending: 2.7 intervals in gives key 2. Times past the end
// hold the last key. A node whose name differs from the object's does nothing.
void AnimSequenceNode::Sample(SceneObject* object, float t) const {
  if (!object || object->name != name || keys.empty()) return;
  double at = double(t) / double(kKeyInterval);
  at = std::min(at, double(keys.size() - 1));
  if (!(at >= 0.0)) at = 0.0;  // negative or not a number
  object->transform = keys[size_t(at)];
}

// Children are paired by position, and Sample then checks each name. If the scene node has fewer
// children than the animation, none of them is animated.
void AnimSequenceNode::Apply(SceneObject* object, float t) const {
  Sample(object, t);
  if (!object || children.empty() || !object->IsKindOf(SceneObject::Type::SceneNode)) return;
  auto* node = static_cast<SceneNode*>(object);
  if (node->GetChildCount() < children.size()) return;
  for (size_t i = 0; i < children.size(); ++i) children[i]->Apply(node->children[i].Get(), t);
}

bool TopAnimSequenceNode::Save(Stream& stream) const {
  bool ok = SaveNodePart(stream);
  return StreamWrite(stream, duration) && ok;
}

bool TopAnimSequenceNode::Load(Stream& stream) {
  float readDuration = 0;
  if (!LoadNodePart(stream)) return false;
  if (!StreamRead(stream, &readDuration)) {
    Log::Error("[TopAnimSequenceNode::Load] Duration Missing");
    return false;
  }
  duration = readDuration;
  return true;
}

// When looping, whole durations are taken off: t 7.5 with duration 2 gives 7.5 - 3 * 2 = 1.5.
// Without looping the last pose is held and finished is set; it is never cleared here, so the
// caller must do that.
void TopAnimSequenceNode::Play(SceneObject* object, float t, bool loop, bool& finished) const {
  if (t > duration) {
    if (loop && !(duration > 0.0f)) {
      t = 0.0f;  // nothing to wrap around: the first key
    } else if (loop) {
      t = t - std::floor(t / duration) * duration;
    } else {
      finished = true;
      t = duration;
    }
  }
  Apply(object, t);
}

// Returns the first match or null. The manager keeps ownership, and a successful Load destroys the
// sequences that earlier results point to.
TopAnimSequenceNode* AnimManager::FindSequence(const std::string& name) const {
  for (const auto& sequence : sequences)
    if (sequence->name == name) return sequence.get();
  return nullptr;
}

bool AnimManager::Save(Stream& stream) const {
  bool ok = StreamWrite(stream, uint32_t(sequences.size()));
  for (const auto& sequence : sequences) ok = sequence->Save(stream) && ok;
  if (!ok) Log::Error("[AnimManager::Save] Write Failed");
  return ok;
}

bool AnimManager::Load(Stream& stream) {
  uint32_t count = 0;
  if (!StreamRead(stream, &count)) {
    Log::Error("[AnimManager::Load] Sequence Count Missing");
    return false;
  }
  // Sequences gather in a local list and replace the current ones only when all have loaded, so a
  // failed Load keeps the old set.
  std::vector<std::unique_ptr<TopAnimSequenceNode>> read;
  for (uint32_t i = 0; i < count; ++i) {
    auto sequence = std::make_unique<TopAnimSequenceNode>();
    if (!sequence->Load(stream)) {
      Log::Error("[AnimManager::Load] Sequence[%u] Load Failed", i);
      return false;
    }
    read.push_back(std::move(sequence));
  }
  sequences = std::move(read);
  return true;
}

}  // namespace Tamrin
