/*
 * Implements the scene tree: plain objects, nodes that hold children, and the top node that also
 * knows its entity. Update on the root works in two directions, passing world matrices down from
 * parent to child and merging world bounds back up, and picking relies on those bounds. Nodes hold
 * counted references to their children, while the parent link is a plain pointer that AddChild,
 * RemoveChild and the destructor keep in step. Save and Load walk the tree recursively, each node
 * writing its own part, a child count, and then a kind and record per child.
 */
#include "engine/scene/SceneObject.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <type_traits>

#include "engine/core/Intersect.h"
#include "engine/core/Log.h"
#include "engine/core/RecordNesting.h"
#include "engine/core/Stream.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/ObjectFactory.h"

namespace Tamrin {

namespace {

void CopyBound(AABBSphereBound& to, const AABBSphereBound& from) {
  to.centre = from.centre;
  to.halfExtents = from.halfExtents;
  to.radius = from.radius;
  to.valid = from.valid;
}

// Callers pass the first element of a matrix or vector, whose floats must lie side by side in
// memory. Later values are still tried after a failed write.
bool WriteFloats(Stream& stream, const float* values, int count) {
  bool ok = true;
  for (int i = 0; i < count; ++i) ok = StreamWrite(stream, values[i]) && ok;
  return ok;
}

bool ReadFloats(Stream& stream, float* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!StreamRead(stream, &values[i])) return false;
  return true;
}

// The record's 31 transform words are the block's own layout: on a little-endian
// machine they are one read.
bool ReadTransform(Stream& stream, TransformBlock& block) {
  if constexpr (std::endian::native == std::endian::little) {
    // 16 + 9 + 3 + 3 floats make 31 words, or 124 bytes. A field or padding added to the block
    // stops the build here instead of shifting everything read after it.
    static_assert(std::is_trivially_copyable_v<TransformBlock> && sizeof(TransformBlock) == 31 * 4);
    return stream.Read(&block, sizeof(TransformBlock));
  }
  return ReadFloats(stream, &block.local.m[0][0], 16) && ReadFloats(stream, &block.rotation.m[0][0], 9) &&
         ReadFloats(stream, &block.scale.x, 3) && ReadFloats(stream, &block.position.x, 3);
}

}  // namespace

// ---- SceneObject

SceneObject* SceneObject::FindByName(const std::string& text) { return name == text ? this : nullptr; }

// A plain object has nothing to hit, so the running distance stays as it was.
bool SceneObject::Pick(const Ray&, float&) { return false; }

bool SceneObject::IsKindOf(uint32_t kind) const { return kind == Type::SceneObject; }

void SceneObject::UpdateWorldTransform() {
  ComposeTransformMatrix(transform);
  // Reads the parent's world matrix as it stands, so the parent must have been updated first.
  if (parent) Mat4Multiply(worldMatrix, transform.local, parent->worldMatrix);
  else worldMatrix = transform.local;
}

bool SceneObject::SaveObjectPart(Stream& stream) const {
  bool ok = StreamWriteString(stream, name);
  ok = WriteFloats(stream, &transform.local.m[0][0], 16) && ok;
  ok = WriteFloats(stream, &transform.rotation.m[0][0], 9) && ok;
  ok = WriteFloats(stream, &transform.scale.x, 3) && ok;
  ok = WriteFloats(stream, &transform.position.x, 3) && ok;
  ok = StreamWrite(stream, flags) && ok;
  if (!ok) Log::Error("[SceneObject::Save] Write Failed");
  return ok;
}

// Reads into locals and assigns at the end, so a record cut short leaves the object unchanged.
bool SceneObject::LoadObjectPart(Stream& stream) {
  TransformBlock block;
  std::string text;
  uint8_t flagByte = 0;
  if (!StreamReadString(stream, &text) || !ReadTransform(stream, block) || !StreamRead(stream, &flagByte)) {
    Log::Error("[SceneObject::Load] Record Cut Short");
    return false;
  }
  name = std::move(text);
  transform = block;
  flags = flagByte;
  return true;
}

bool SceneObject::Save(Stream& stream) const { return SaveObjectPart(stream); }

bool SceneObject::Load(Stream& stream) { return LoadObjectPart(stream); }

RefPtr<SceneObject> SceneObject::Clone() const {
  RefPtr<SceneObject> copy(new SceneObject);
  CopyTo(copy);
  return copy;
}

// The copy's world matrix and world bound are not touched; run Update on it before reading them.
void SceneObject::CopyTo(const RefPtr<SceneObject>& target) const {
  if (!target) return;
  target->transform = transform;
  CopyBound(target->localBound, localBound);
  target->name = name;
  target->flags = flags;
}

void SceneObject::Update() {
  UpdateWorldTransform();
  UpdateWorldBound();
}

void SceneObject::UpdateWorldBound() {
  CopyBound(worldBound, localBound);
  worldBound.Transform(worldMatrix);
}

// The three axes become the columns of the rotation. With the eye at the origin, target (0, 0, 5)
// and up (0, 1, 0), z is (0, 0, 1), x is (1, 0, 0) and y is (0, 1, 0), which is the identity. The
// target must differ from the eye and up must not be parallel to the view line, or a cross product
// has no direction. The matrices follow at the next UpdateWorldTransform.
void SceneObject::LookAt(const Vec3F& target, const Vec3F& eye, const Vec3F& up) {
  Vec3F z = target - eye;
  Vec3Normalize(z);
  Vec3F x = Vec3Cross(up, z);
  Vec3Normalize(x);
  Vec3F y = Vec3Cross(z, x);
  Vec3Normalize(y);
  Mat3F& r = transform.rotation;
  r.m[0][0] = x.x; r.m[0][1] = y.x; r.m[0][2] = z.x;
  r.m[1][0] = x.y; r.m[1][1] = y.y; r.m[1][2] = z.y;
  r.m[2][0] = x.z; r.m[2][1] = y.z; r.m[2][2] = z.z;
  transform.position = eye;
}

// ---- SceneNode

SceneNode::~SceneNode() {
  for (RefPtr<SceneObject>& child : children)
    if (child && child->parent == this) child->parent = nullptr;
}

// Depth first, the node before its children, so among equal names the first in walking order wins.
SceneObject* SceneNode::FindByName(const std::string& text) {
  if (name == text) return this;
  for (const RefPtr<SceneObject>& child : children)
    if (SceneObject* found = child->FindByName(text)) return found;
  return nullptr;
}

bool SceneNode::Pick(const Ray& ray, float& distance) {
  float boundDistance = 0.0f;
  Vec3F normal;
  // The node's bound is the merge of its children's bounds as of the last Update, so a miss skips
  // the whole subtree. After anything moves, Update must run before picking.
  if (!IntersectRayBound(ray, worldBound, boundDistance, normal)) return false;
  for (const RefPtr<SceneObject>& child : children)
    if (child->Pick(ray, distance)) return true;
  return false;
}

bool SceneNode::IsKindOf(uint32_t kind) const {
  return kind == Type::SceneNode || kind == Type::SceneObject;
}

bool SceneNode::Save(Stream& stream) const {
  if (!SaveObjectPart(stream)) return false;
  if (!StreamWrite(stream, uint32_t(children.size()))) {
    Log::Error("[SceneNode::Save] Write Failed");
    return false;
  }
  // A child that fails leaves a record no reader can walk past.
  for (size_t i = 0; i < children.size(); ++i) {
    if (!StreamWrite(stream, uint32_t(children[i]->GetType())) || !children[i]->Save(stream)) {
      Log::Error("[SceneNode::Save] Child[%d] Save Failed", int(i));
      return false;
    }
  }
  return true;
}

// Adds to the children already present. On failure the node keeps the children loaded so far, so
// the caller should treat a false result as a partial tree.
bool SceneNode::Load(Stream& stream) {
  // Lives as long as this call, so each nested Load adds a level and the recursion has a limit.
  RecordNesting nesting;
  if (!nesting.ok()) {
    Log::Error("[SceneNode::Load] Nodes Nested Deeper Than %d", kMaxRecordNesting);
    return false;
  }
  if (!LoadObjectPart(stream)) return false;
  uint32_t count = 0;
  if (!StreamRead(stream, &count)) {
    Log::Error("[SceneNode::Load] Child Count Missing");
    return false;
  }
  // Children are made one at a time as their records arrive, so a damaged count
  // ends at the end of the data; room is made ahead only for a plausible count.
  children.reserve(children.size() + std::min<uint32_t>(count, 256));
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t kind = 0;
    if (!StreamRead(stream, &kind)) {
      Log::Error("[SceneNode::Load] Child[%u] Kind Missing", i);
      return false;
    }
    RefPtr<SceneObject> child;
    try {
      // The factory throws for a kind it does not know; the catch turns that into the same false
      // result as other bad data.
      child = CreateSceneObject(kind);
    } catch (const std::exception&) {
      Log::Error("[SceneNode::Load] Child[%u] Unknown Kind %u", i, kind);
      return false;
    }
    if (!child->Load(stream)) return false;
    // The child joins only after its whole record is read; one that fails is let go with its
    // RefPtr.
    AddChild(child);
  }
  return true;
}

bool SceneNode::OnPostLoad() {
  for (size_t i = 0; i < children.size(); ++i) {
    if (!children[i]->OnPostLoad()) {
      Log::Error("[SceneNode::OnPostLoad] Child[%d] OnPostLoad Failed", int(i));
      return false;
    }
  }
  return true;
}

bool SceneNode::OnAssetModifyNotify(const AssetMsg& message) {
  bool any = false;
  // The call stands before || any so that a child is told even when an earlier one already
  // answered true.
  for (const RefPtr<SceneObject>& child : children) any = child->OnAssetModifyNotify(message) || any;
  return any;
}

bool SceneNode::OnAssetRemoveNotify(const AssetMsg& message) {
  bool any = false;
  for (const RefPtr<SceneObject>& child : children) any = child->OnAssetRemoveNotify(message) || any;
  return any;
}

// Even with deep false, nested nodes copy their own children, because their Clone comes back here.
// The flag only chooses which virtual each child gets, so the two differ only for classes whose
// DeepClone does more than Clone.
void SceneNode::CloneChildrenInto(SceneNode& copy, bool deep) const {
  copy.children.reserve(copy.children.size() + children.size());
  // A fresh copy has no parent and cannot be an ancestor: it goes straight in.
  for (const RefPtr<SceneObject>& child : children) {
    copy.children.push_back(deep ? child->DeepClone() : child->Clone());
    // A child whose clone came back null is taken out again, since the walks call through the
    // entries without checking.
    if (SceneObject* added = copy.children.back().Get()) added->parent = &copy;
    else copy.children.pop_back();
  }
}

RefPtr<SceneObject> SceneNode::Clone() const {
  RefPtr<SceneNode> copy(new SceneNode);
  CopyTo(copy);
  CloneChildrenInto(*copy, false);
  return copy;
}

RefPtr<SceneObject> SceneNode::DeepClone() const {
  RefPtr<SceneNode> copy(new SceneNode);
  CopyTo(copy);
  CloneChildrenInto(*copy, true);
  return copy;
}

// The order matters: children need this node's new world matrix, and this node's bound needs the
// children's new bounds.
void SceneNode::Update() {
  UpdateWorldTransform();
  for (const RefPtr<SceneObject>& child : children) child->Update();
  UpdateWorldBound();
}

// Starts from an empty bound, so one left by a removed child does not linger. The node's own
// localBound plays no part.
void SceneNode::UpdateWorldBound() {
  worldBound = AABBSphereBound();
  for (const RefPtr<SceneObject>& child : children) worldBound.Merge(child->worldBound);
}

void SceneNode::AddChild(const RefPtr<SceneObject>& child) {
  if (!child) return;
  // A node under itself would make the tree a loop that every walk follows forever.
  for (const SceneObject* p = this; p; p = p->parent) {
    if (p == child.Get()) {
      Log::Error("[SceneNode::AddChild] Child Is The Node Or Its Ancestor");
      return;
    }
  }
  // `child` may refer to the very slot in the old parent's list that RemoveChild moves from; this
  // copy keeps both the object and the pointer valid.
  RefPtr<SceneObject> keep = child;
  // Adding a child to the node it already hangs under also reorders the others: A added again to
  // A, B, C gives C, B, A.
  if (keep->parent) keep->parent->RemoveChild(keep.Get());
  children.push_back(keep);
  keep->parent = this;
}

RefPtr<SceneObject> SceneNode::RemoveChild(SceneObject* child) {
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].Get() != child) continue;
    RefPtr<SceneObject> removed = std::move(children[i]);
    // The check avoids moving the last element onto itself. Since the order changes, a loop that
    // removes by index must look at the same index again.
    if (i + 1 != children.size()) children[i] = std::move(children.back());
    children.pop_back();
    // The returned reference may be the last one; a caller that drops it lets the object go.
    removed->parent = nullptr;
    return removed;
  }
  return nullptr;
}

// ---- TopSceneNode

bool TopSceneNode::IsKindOf(uint32_t kind) const {
  return kind == Type::TopSceneNode || SceneNode::IsKindOf(kind);
}

RefPtr<SceneObject> TopSceneNode::Clone() const {
  RefPtr<TopSceneNode> copy(new TopSceneNode);
  CopyTo(copy);
  CloneChildrenInto(*copy, false);
  return copy;
}

RefPtr<SceneObject> TopSceneNode::DeepClone() const {
  RefPtr<TopSceneNode> copy(new TopSceneNode);
  CopyTo(copy);
  CloneChildrenInto(*copy, true);
  return copy;
}

void TopSceneNode::CopyTo(const RefPtr<SceneObject>& target) const {
  SceneNode::CopyTo(target);
  // The target may be a plain node, which has nowhere to keep an owner. Copies point to the same
  // entity as the source.
  if (auto* top = dynamic_cast<TopSceneNode*>(target.Get())) top->ownerEntity = ownerEntity;
}

// ---- walking and the factory

void CollectMeshObjects(SceneObject* object, std::vector<MeshObject*>& list, bool includeHidden) {
  if (!object) return;
  // A hidden node hides its whole subtree here, not just itself.
  if (!includeHidden && object->HasFlag(SceneObject::Flag::Hidden)) return;
  if (object->IsKindOf(SceneObject::Type::SceneNode)) {
    for (const RefPtr<SceneObject>& child : static_cast<SceneNode*>(object)->children)
      CollectMeshObjects(child.Get(), list, includeHidden);
  } else if (object->IsKindOf(SceneObject::Type::MeshObject)) {
    // The list holds plain pointers, so the tree must outlive its use.
    list.push_back(static_cast<MeshObject*>(object));
  }
}

RefPtr<SceneObject> CreateSceneObject(uint32_t kind) {
  return RefPtr<SceneObject>(CreateSceneObjectOfKind(int32_t(kind)));
}

}  // namespace Tamrin
