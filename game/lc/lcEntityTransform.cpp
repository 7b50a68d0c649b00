// lcEntity: reading and setting an entity's position, rotation, scale and facing.
// Transform angles that scripts see are degrees.

#include <algorithm>
#include <cmath>
#include <string>

#include <lua.hpp>

#include "engine/core/Quaternion.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityProperties.h"
#include "engine/world/Level.h"
#include "engine/world/physics/PhysicsMath.h"
#include "game/RegisterLUAClass.h"
#include "game/lc/ScriptObjects.h"
#include "game/lc/lcEntityParts.h"

namespace Tamrin::lc {

namespace {

using PropertyType = EntityModelProperty::Type;

constexpr float kDegToRad = 0.017453289f;
constexpr float kRadToDeg = 57.29579f;
constexpr float kPi = 3.14159265f;

// Float error can put a unit dot product a hair outside [-1, 1].
float ClampUnit(float v) { return std::clamp(v, -1.0f, 1.0f); }

// This equals the inverse rotation only while q has unit length.
QuaternionF Conjugate(const QuaternionF& q) { return QuaternionF(-q.x, -q.y, -q.z, q.w); }

// The vector part of QuaternionMultiply(q, QuaternionMultiply(v, q*)).
Vec3F RotateByQuaternion(const Vec3F& v, const QuaternionF& q) {
  // The product is nested as q (v q*), with v carried as a quaternion whose w is 0. With q = (0,
  // 1, 0, 0), a half turn about y, the axis (0, 0, 1) comes out as (0, 0, -1).
  QuaternionF inner;
  QuaternionMultiply(inner, QuaternionF(v.x, v.y, v.z, 0.0f), Conjugate(q));
  QuaternionF outer;
  QuaternionMultiply(outer, q, inner);
  return Vec3F(outer.x, outer.y, outer.z);
}

// Radians; x and y stay 0 when cos z is 0.
Vec3F Matrix3ToEuler(const Mat3F& m) {
  Vec3F angles;
  // This entry is read as the sine of z, so z stays within -90 to 90 degrees, and c is then
  // divided out of the other entries. For the rows (0, 0, 1), (0, 1, 0), (-1, 0, 0), z is 0, c is
  // 1, y is atan2(-1, 0) = -90 degrees and x is 0.
  angles.z = std::asin(ClampUnit(m.m[0][1]));
  const float c = std::cos(angles.z);
  if (c != 0.0f) {
    angles.y = std::atan2(-m.m[0][2] / c, m.m[0][0] / c);
    angles.x = std::atan2(-m.m[2][1] / c, m.m[1][1] / c);
  }
  return angles;
}

Vec3F ToDegrees(const Vec3F& radians) {
  return Vec3F(radians.x * kRadToDeg, radians.y * kRadToDeg, radians.z * kRadToDeg);
}

// Column j of the upper 3 x 3 block.
Vec3F Column(const Mat4F& m, int j) { return Vec3F(m.m[0][j], m.m[1][j], m.m[2][j]); }

// Fills the same row-then-column layout that Column reads, so callers must pass the x, y and z
// axes in that order.
Mat3F FromColumns(const Vec3F& c0, const Vec3F& c1, const Vec3F& c2) {
  Mat3F m;
  const Vec3F* columns[] = {&c0, &c1, &c2};
  for (int j = 0; j < 3; ++j) {
    m.m[0][j] = columns[j]->x;
    m.m[1][j] = columns[j]->y;
    m.m[2][j] = columns[j]->z;
  }
  return m;
}

Entity* Read(lua_State* L, int index) { return ReadEntity(L, index, kEntityLibrary); }

// Callers such as GetPosition hand on the entity unchecked, so PropertyOf has to accept null here.
EntityModelTransformProperty* TransformOf(Entity* entity) {
  return PropertyOf<EntityModelTransformProperty>(entity, PropertyType::Transform);
}

EntityModelSceneGraphProperty* SceneGraphOf(Entity* entity) {
  return PropertyOf<EntityModelSceneGraphProperty>(entity, PropertyType::SceneGraph);
}

// The counted reference keeps the node alive while a caller reads its world matrix. It is empty
// when there is no scene-graph property.
RefPtr<TopSceneNode> SceneNodeOf(Entity* entity) {
  EntityModelSceneGraphProperty* sceneGraph = SceneGraphOf(entity);
  return sceneGraph ? sceneGraph->GetSceneNode() : RefPtr<TopSceneNode>();
}

// Rotation goes through the property's setter instead of a field write, and takes degrees, so
// results in radians pass through ToDegrees first. Of its callers only RotateDirection runs
// UpdateSceneGraph afterwards.
void SetRotation(EntityModelTransformProperty& transform, const Vec3F& degrees) {
  transform.SetValueVec3F(0, &degrees);
}

// Direct field writes apply nothing by themselves; the scene-graph property's update
// carries them to the node.
void UpdateSceneGraph(Entity* entity) {
  if (EntityModelSceneGraphProperty* sceneGraph = SceneGraphOf(entity)) sceneGraph->Update();
}

// The flag is pushed first, so scripts receive it as the first result. The returned count must
// match what was pushed, and PushVec3F adds one value.
int PushFlagAndVector(lua_State* L, bool flag, const Vec3F& v) {
  lua_pushboolean(L, flag ? 1 : 0);
  PushVec3F(L, v);
  return 2;
}

// A zero vector is also a valid position, so the flag is what tells a script that the transform
// was missing.
int GetPosition(lua_State* L) {
  EntityModelTransformProperty* transform = TransformOf(Read(L, 1));
  return PushFlagAndVector(L, transform != nullptr, transform ? transform->translation : Vec3F());
}

// The translation is written straight into the field, which is why UpdateSceneGraph has to follow.
// The boolean result is false with or without a transform.
int SetPosition(lua_State* L) {
  const Vec3F position = ReadVec3F(L, 1);
  Entity* entity = Read(L, 2);
  if (EntityModelTransformProperty* transform = TransformOf(entity)) transform->translation = position;
  UpdateSceneGraph(entity);
  lua_pushboolean(L, 0);
  return 1;
}

// Reads the Euler field, while the facing getters use the orientation quaternion.
// SyncTransformToEntity writes only the quaternion, so the two can differ after it.
int GetRotation(lua_State* L) {
  EntityModelTransformProperty* transform = TransformOf(Read(L, 1));
  PushVec3F(L, transform ? transform->rotation : Vec3F());
  return 1;
}

int SetRotationFunction(lua_State* L) {
  const Vec3F rotation = ReadVec3F(L, 1);
  if (EntityModelTransformProperty* transform = TransformOf(Read(L, 2))) SetRotation(*transform, rotation);
  return 0;
}

int GetScale(lua_State* L) {
  EntityModelTransformProperty* transform = TransformOf(Read(L, 1));
  PushVec3F(L, transform ? transform->scale : Vec3F());
  return 1;
}

int SetScale(lua_State* L) {
  const Vec3F scale = ReadVec3F(L, 1);
  Entity* entity = Read(L, 2);
  if (EntityModelTransformProperty* transform = TransformOf(entity)) transform->scale = scale;
  UpdateSceneGraph(entity);
  return 0;
}

// The axis turned by the orientation, or by its inverse when argument 1 is true.
int RotatedAxis(lua_State* L, const Vec3F& axis) {
  const bool inverse = ReadBool(L, 1);
  EntityModelTransformProperty* transform = TransformOf(Read(L, 2));
  if (!transform) return PushFlagAndVector(L, false, Vec3F());
  // The conjugate undoes the orientation, which turns a world axis into the entity's own frame
  // instead of the other way round.
  const QuaternionF q = inverse ? Conjugate(transform->orientation) : transform->orientation;
  return PushFlagAndVector(L, true, RotateByQuaternion(axis, q));
}

int GetDirection(lua_State* L) { return RotatedAxis(L, Vec3F(0.0f, 0.0f, 1.0f)); }

int GetRight(lua_State* L) { return RotatedAxis(L, Vec3F(1.0f, 0.0f, 0.0f)); }

int GetUp(lua_State* L) {
  // Unlike GetDirection and GetRight, this reads the node's world matrix, so it shows what last
  // reached the node and takes no inverse flag. Normalising removes the scale held in the column.
  const RefPtr<TopSceneNode> node = SceneNodeOf(Read(L, 1));
  if (!node) return PushFlagAndVector(L, false, Vec3F());
  Vec3F up = Column(node->worldMatrix, 1);
  Vec3Normalize(up);
  return PushFlagAndVector(L, true, up);
}

int SetDirection(lua_State* L) {
  Vec3F forward = ReadVec3F(L, 1);
  Vec3F up = ReadVec3F(L, 2, Vec3F(0.0f, 1.0f, 0.0f));
  EntityModelTransformProperty* transform = TransformOf(Read(L, 3));
  // Two equal vectors have a zero cross product and would give no right axis, so x stands in for
  // up. Forward (0, 1, 0) with the default up then gives right (0, 0, 1) and a final up of (1, 0,
  // 0).
  if (forward == up) up = Vec3F(1.0f, 0.0f, 0.0f);
  Vec3Normalize(forward);
  Vec3F right = Vec3Cross(up, forward);
  Vec3Normalize(right);
  // Up is rebuilt from the other two axes, because the one passed in need not be perpendicular to
  // forward, and Matrix3ToEuler expects a pure rotation.
  up = Vec3Cross(forward, right);
  Vec3Normalize(up);
  if (transform) SetRotation(*transform, ToDegrees(Matrix3ToEuler(FromColumns(right, up, forward))));
  lua_pushboolean(L, 0);
  return 1;
}

int GetYawPitch(lua_State* L) {
  EntityModelTransformProperty* transform = TransformOf(Read(L, 1));
  if (!transform) {
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 0);
    lua_pushboolean(L, 0);
    return 3;
  }
  const Mat3F m = QuaternionToMatrix3(transform->orientation);
  // The third column is where the orientation takes the z axis. Pitch is measured between it and
  // its flattened copy, yaw between that copy and the z axis.
  Vec3F forward(m.m[0][2], m.m[1][2], m.m[2][2]);
  Vec3Normalize(forward);
  Vec3F horizontal(forward.x, 0.0f, forward.z);
  Vec3Normalize(horizontal);
  float pitch = std::acos(ClampUnit(Vec3Dot(forward, horizontal))) * kRadToDeg;
  // acos gives no sign, so it is taken from y here and from x for yaw. Forward (0, -0.6, 0.8) has
  // a dot product of 0.8 with (0, 0, 1), which is 36.87 degrees and becomes a pitch of -36.87.
  if (forward.y < 0.0f) pitch = -pitch;
  float yaw = std::acos(ClampUnit(horizontal.z)) * kRadToDeg;
  if (horizontal.x < 0.0f) yaw = -yaw;
  lua_pushnumber(L, yaw);
  lua_pushnumber(L, pitch);
  lua_pushboolean(L, 1);
  return 3;
}

int SetYawPitch(lua_State* L) {
  // A quaternion holds the sine and cosine of half the angle, hence the division by 2. Argument 1
  // turns about y and argument 2 about x: 90 and 0 give q = (0, 0.7071, 0, 0.7071).
  const float a = ReadFloat(L, 1) * kDegToRad / 2.0f;
  const float b = ReadFloat(L, 2) * kDegToRad / 2.0f;
  EntityModelTransformProperty* transform = TransformOf(Read(L, 3));
  if (transform) {
    QuaternionF q;
    QuaternionMultiply(q, QuaternionF(0.0f, std::sin(a), 0.0f, std::cos(a)),
                       QuaternionF(std::sin(b), 0.0f, 0.0f, std::cos(b)));
    SetRotation(*transform, ToDegrees(QuaternionToEuler(q)));
  }
  lua_pushboolean(L, transform ? 1 : 0);
  return 1;
}

int RotateDirection(lua_State* L) {
  const Vec3F axis = ReadVec3F(L, 1);
  const float h = ReadFloat(L, 2) * kDegToRad / 2.0f;
  Entity* entity = Read(L, 3);
  const RefPtr<TopSceneNode> node = SceneNodeOf(entity);
  if (node) {
    Vec3F columns[3];
    for (int j = 0; j < 3; ++j) {
      // The current axes come from the world matrix, and each is normalised so that scale does not
      // leak into the angles worked out below.
      columns[j] = Column(node->worldMatrix, j);
      Vec3Normalize(columns[j]);
    }
    const float s = std::sin(h);
    // The axis is taken as it comes, not normalised.
    const Mat3F r = QuaternionToMatrix3(QuaternionF(axis.x * s, axis.y * s, axis.z * s, std::cos(h)));
    Vec3F turned[3];
    for (int j = 0; j < 3; ++j) {
      const Vec3F& c = columns[j];
      // This is the row vector c times r, the same as the transpose of r times c. Swapping the
      // indices would reverse the turn.
      turned[j] = Vec3F(c.x * r.m[0][0] + c.y * r.m[1][0] + c.z * r.m[2][0],
                        c.x * r.m[0][1] + c.y * r.m[1][1] + c.z * r.m[2][1],
                        c.x * r.m[0][2] + c.y * r.m[1][2] + c.z * r.m[2][2]);
    }
    if (EntityModelTransformProperty* transform = TransformOf(entity))
      SetRotation(*transform, ToDegrees(Matrix3ToEuler(FromColumns(turned[0], turned[1], turned[2]))));
    // The next call starts from the node's matrix again, so the new rotation has to reach the node
    // for repeated turns to add up.
    UpdateSceneGraph(entity);
  }
  lua_pushboolean(L, 0);
  return 1;
}

// Adds the angle to one Euler component of the Rotation.
int TurnRotation(lua_State* L, float Vec3F::*component) {
  const float angle = ReadFloat(L, 1);
  EntityModelTransformProperty* transform = TransformOf(Read(L, 2));
  if (transform) {
    // The sum is made on a copy, so the property changes only through its setter. Nothing wraps
    // the angle here: 350 plus 20 is passed on as 370.
    Vec3F rotation = transform->rotation;
    rotation.*component += angle;
    SetRotation(*transform, rotation);
  }
  lua_pushboolean(L, transform ? 1 : 0);
  return 1;
}

int RotateDirectionHoriz(lua_State* L) { return TurnRotation(L, &Vec3F::y); }

int RotateDirectionVert(lua_State* L) { return TurnRotation(L, &Vec3F::x); }

EntityModelCameraProperty* CameraPropertyOf(Entity* entity) {
  return PropertyOf<EntityModelCameraProperty>(entity, PropertyType::Camera);
}

// Needs a camera as well as a transform, although the camera itself is not read; the result is
// true only if both were there.
int LookAt(lua_State* L) {
  const Vec3F eye = ReadVec3F(L, 1);
  const Vec3F target = ReadVec3F(L, 2);
  Entity* entity = Read(L, 3);
  EntityModelCameraProperty* cameraProperty = CameraPropertyOf(entity);
  bool done = false;
  if (cameraProperty && cameraProperty->GetCamera()) {
    Vec3F d = target - eye;
    Vec3Normalize(d);
    const float yaw = std::atan2(d.x, d.z);
    // The atan2 term is the angle from straight up, so subtracting it from 90 degrees gives the
    // height above the horizon. For d = (0, 0.6, 0.8) that is 90 - 53.13 = 36.87 degrees.
    const float elevation = kPi / 2.0f - std::atan2(std::sqrt(d.x * d.x + d.z * d.z), d.y);
    QuaternionF q;
    // Yaw enters negated: a target along +x has yaw 90 degrees and gives the y turn (0, -0.7071,
    // 0, 0.7071). SetDirection likewise arrives at -90 degrees for that direction.
    QuaternionMultiply(q, QuaternionF(0.0f, std::sin(-yaw / 2.0f), 0.0f, std::cos(-yaw / 2.0f)),
                       QuaternionF(std::sin(elevation / 2.0f), 0.0f, 0.0f, std::cos(elevation / 2.0f)));
    if (EntityModelTransformProperty* transform = TransformOf(entity)) {
      transform->translation = eye;
      SetRotation(*transform, ToDegrees(QuaternionToEuler(q)));
      done = true;
    }
  }
  // Runs after the transform is written, so the camera property's update sees the new values. It
  // also runs when nothing was set.
  if (cameraProperty) cameraProperty->Update();
  lua_pushboolean(L, done ? 1 : 0);
  return 1;
}

// The eye point only supplies the viewing direction; the final distance comes from the radius and
// the camera's field of view.
int LookAtRadius(lua_State* L) {
  const Vec3F eye = ReadVec3F(L, 1);
  const Vec3F target = ReadVec3F(L, 2);
  const float radius = ReadFloat(L, 3);
  Entity* entity = Read(L, 4);
  EntityModelCameraProperty* cameraProperty = CameraPropertyOf(entity);
  bool done = false;
  if (cameraProperty && cameraProperty->GetCamera()) {
    Camera& camera = *cameraProperty->GetCamera();
    // This turns the camera object itself, and the rotation is then read back from it. It happens
    // before the transform is checked, so the camera changes even if the result is false.
    camera.LookAt(target, eye, Vec3F(0.0f, 1.0f, 0.0f));
    const Vec3F rotation = ToDegrees(Matrix3ToEuler(camera.transform.rotation));
    const float fov = camera.params.fov;
    // The larger distance wins, so the radius fits the narrower of the two view angles. The angle
    // goes to tan in radians: radius 10, fov 1.5708 and aspect 0.5 give 10 and 24.14, so 24.14 is
    // used.
    const float distance = std::max(radius / std::tan(fov / 2.0f), radius / std::tan(camera.params.aspect * fov / 2.0f));
    Vec3F d = target - eye;
    Vec3Normalize(d);
    if (EntityModelTransformProperty* transform = TransformOf(entity)) {
      // Steps back from the target along the view line. With the eye at (0, 0, -100), the target
      // at the origin and distance 10, the entity lands at (0, 0, -10).
      transform->translation = target - d * distance;
      SetRotation(*transform, rotation);
      done = true;
    }
  }
  if (cameraProperty) cameraProperty->Update();
  lua_pushboolean(L, done ? 1 : 0);
  return 1;
}

// The named entity is the source and argument 2 receives the values. The name is looked up in the
// receiver's own level, and the script gets no result even when either side is missing.
int SyncTransformToEntity(lua_State* L) {
  const std::string name = ReadName(L);
  Entity* entity = Read(L, 2);
  if (!entity) return 0;
  EntityManager* manager = EntityManagerOf(LevelOf(entity, kEntityLibrary), kEntityLibrary);
  Entity* source = manager ? manager->FindEntityByName(name) : nullptr;
  EntityModelTransformProperty* from = TransformOf(source);
  EntityModelTransformProperty* to = TransformOf(entity);
  if (!from || !to) return 0;
  // As the game has always done it: the conjugate, not the orientation itself, and
  // neither the degrees nor the node are touched.
  to->translation = from->translation;
  to->scale = from->scale;
  to->orientation = Conjugate(from->orientation);
  return 0;
}

}  // namespace

// The strings are the names scripts call, so renaming one breaks the scripts that use it, while
// the C++ names are free to change.
void RegisterEntityTransforms(LUAClassFunctionArray& functions) {
  functions.Add("get_position", GetPosition);
  functions.Add("set_position", SetPosition);
  functions.Add("get_rotation", GetRotation);
  functions.Add("set_rotation", SetRotationFunction);
  functions.Add("get_scale", GetScale);
  functions.Add("set_scale", SetScale);
  functions.Add("get_direction", GetDirection);
  functions.Add("get_right", GetRight);
  functions.Add("get_up", GetUp);
  functions.Add("set_direction", SetDirection);
  functions.Add("get_yaw_pitch", GetYawPitch);
  functions.Add("set_yaw_pitch", SetYawPitch);
  functions.Add("rotate_direction", RotateDirection);
  functions.Add("rotate_direction_horiz", RotateDirectionHoriz);
  functions.Add("rotate_direction_vert", RotateDirectionVert);
  functions.Add("look_at", LookAt);
  functions.Add("look_at_radius", LookAtRadius);
  functions.Add("sync_transform_to_entity", SyncTransformToEntity);
}

}  // namespace Tamrin::lc
