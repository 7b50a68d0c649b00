/*
 * Checks the collision shapes: their binary record, how a world matrix changes bounds and sizes,
 * what Clone copies, the messages sent on a collision, and the factory. The transform tests give a
 * shape a local bound, call SetWorldTransform and read the world bound; sizes such as a radius
 * need UpdateShapeExtents after that. The collision tests use a postal service that holds messages
 * until Dispatch hands them to the fixture. A shape's class is checked apart from its m_Type
 * field, because the two can differ.
 */
#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/scene/PhysicsShape.h"
#include "tests/engine/scene/SceneTestSupport.h"

using namespace SceneTest;

namespace {

class FakeEntity : public PhysicsShapeEntity {
 public:
  explicit FakeEntity(uint8_t seed) {
    uint8_t* p = reinterpret_cast<uint8_t*>(&guid);
    // Byte i becomes seed + i, so entities with different seeds differ in each byte of the guid.
    // The cast lets the sum wrap at 256.
    for (size_t i = 0; i < sizeof(guid); ++i) p[i] = uint8_t(seed + i);
  }
  const Guid& GetGuid() const override { return guid; }
  Guid guid;
};

std::unique_ptr<PhysicsShape> MakeKind(int32_t kind, int32_t param, int32_t trigger, Mesh* mesh) {
  switch (kind) {
    case PhysicsShape::Type::AABB: return std::make_unique<PhysicsShapeAABB>(param, trigger, mesh);
    case PhysicsShape::Type::OBB: return std::make_unique<PhysicsShapeOBB>(param, trigger, mesh);
    case PhysicsShape::Type::Sphere: return std::make_unique<PhysicsShapeSphere>(param, trigger, mesh);
    case PhysicsShape::Type::Cylinder: return std::make_unique<PhysicsShapeCylinder>(param, trigger, mesh);
    case PhysicsShape::Type::Cone: return std::make_unique<PhysicsShapeCone>(param, trigger, mesh);
    // A number that matches none of the cases also gives a convex shape, so callers must keep to 3
    // to 8.
    default: return std::make_unique<PhysicsShapeConvex>(param, trigger, mesh);
  }
}

// Asks for the real class, not m_Type. Load can put 5 into the m_Type of an AABB shape, and the
// factory's shapes start with 0.
bool IsClass(const PhysicsShape* s, int32_t kind) {
  switch (kind) {
    case 3: return dynamic_cast<const PhysicsShapeAABB*>(s) != nullptr;
    case 4: return dynamic_cast<const PhysicsShapeOBB*>(s) != nullptr;
    case 5: return dynamic_cast<const PhysicsShapeSphere*>(s) != nullptr;
    case 6: return dynamic_cast<const PhysicsShapeCylinder*>(s) != nullptr;
    case 7: return dynamic_cast<const PhysicsShapeCone*>(s) != nullptr;
    case 8: return dynamic_cast<const PhysicsShapeConvex*>(s) != nullptr;
  }
  return false;
}

}  // namespace

TEST(PhysicsShape, SaveWritesTheRecordFieldByField) {
  PhysicsShapeOBB shape(2, PhysicsShape::TriggerType::NonCollision, nullptr);
  shape.m_LocalBound = MakeBound(Vec3F(1, 2, 3), Vec3F(0.5f, 1, 2));
  shape.m_Name = "Hull";
  shape.SetWorldTransform(Translation(10, 0, -4));
  ByteStream out;
  ASSERT_TRUE(shape.Save(out));

  Bytes want;
  // Type, param and trigger type, in that order. The 4 is set by the OBB constructor and the first
  // 2 is its param argument.
  want.I32(4).I32(2).I32(2);
  AddBoundImage(want, 0, Vec3F(1, 2, 3), Vec3F(0.5f, 1, 2), 2.0f, 1);
  // The world bound is the local one moved by the matrix: (1, 2, 3) + (10, 0, -4) = (11, 2, -1).
  // The half-extents stay as they are because there is no scale or rotation.
  AddBoundImage(want, 0, Vec3F(11, 2, -1), Vec3F(0.5f, 1, 2), 2.0f, 1);
  AddMatrix(want, Translation(10, 0, -4));
  want.Str("Hull");
  EXPECT_EQ(out.data, want.out);
  // The head size already counts the length word of the name, so only the four letters of "Hull"
  // are added.
  EXPECT_EQ(out.data.size(), PhysicsShape::kRecordHeadSize + 4);
}

TEST(PhysicsShape, LoadReadsTheRecordAndIgnoresTheReservedWord) {
  Bytes in;
  in.I32(5).I32(7).I32(1);
  AddBoundImage(in, 0xDEADBEEF, Vec3F(0, 1, 0), Vec3F(1, 1, 1), 1, 1);
  // The centre and radius agree with the matrix below: (0, 1, 0) doubled and moved by (4, 3, 6) is
  // (4, 5, 6). The cleared valid flag is what shows that Load keeps the stored bound instead of
  // working it out again.
  AddBoundImage(in, 0x12345678, Vec3F(4, 5, 6), Vec3F(2, 2, 2), 2, 0);
  Mat4F m = Mul(Scaling(2, 2, 2), Translation(4, 3, 6));
  AddMatrix(in, m);
  in.Str("Ball");
  ByteStream stream(in.out);
  PhysicsShapeAABB shape;
  ASSERT_TRUE(shape.Load(stream));
  EXPECT_EQ(stream.Left(), 0u);
  // The type is taken from the record even though the object is an AABB; loading does not change
  // its class.
  EXPECT_EQ(shape.m_Type, 5);
  EXPECT_EQ(shape.m_Param, 7);
  EXPECT_EQ(shape.m_TriggerType, 1);
  ExpectVecNear(shape.m_LocalBound.centre, Vec3F(0, 1, 0));
  EXPECT_TRUE(shape.m_LocalBound.valid);
  ExpectVecNear(shape.m_WorldBound.centre, Vec3F(4, 5, 6));
  EXPECT_FLOAT_EQ(shape.m_WorldBound.radius, 2.0f);
  EXPECT_FALSE(shape.m_WorldBound.valid);
  EXPECT_EQ(shape.m_WorldMatrix, m);
  EXPECT_EQ(shape.m_Name, "Ball");
}

TEST(PhysicsShape, LoadOfACutRecordFails) {
  // An empty name has no bytes after its length.
  Bytes full;
  full.I32(3).I32(0).I32(0);
  AddBoundImage(full, 0, Vec3F(), Vec3F(), 0, 0);
  AddBoundImage(full, 0, Vec3F(), Vec3F(), 0, 0);
  AddMatrix(full, Mat4F::Identity());
  full.U32(0);
  {
    ByteStream stream(full.out);
    PhysicsShapeAABB shape;
    EXPECT_TRUE(shape.Load(stream));
    EXPECT_TRUE(shape.m_Name.empty());
  }
  // A cut at 0 leaves an empty stream, and one at 10 ends inside the third integer, which covers
  // bytes 8 to 11.
  for (size_t cut : {size_t(0), size_t(10), size_t(84), size_t(151)}) {
    ByteStream stream(std::vector<uint8_t>(full.out.begin(), full.out.begin() + cut));
    PhysicsShapeAABB shape;
    EXPECT_FALSE(shape.Load(stream)) << cut;
  }
  // A name length past the end of the data.
  Bytes lying = full;
  // Replaces the zero length at the end with one million, followed by just two letters. Load has
  // to notice that the data is shorter than the length claims.
  lying.out.resize(lying.out.size() - 4);
  lying.U32(1000000).Raw({'a', 'b'});
  ByteStream stream(lying.out);
  PhysicsShapeAABB shape;
  EXPECT_FALSE(shape.Load(stream));
}

TEST(PhysicsShape, SphereWorldBoundIgnoresRotation) {
  PhysicsShapeSphere sphere(2, 0, nullptr);
  sphere.m_LocalBound = MakeBound(Vec3F(1, 0, 0), Vec3F(1, 1, 1));
  Mat4F world = Mul(Mul(Scaling(2, 3, 4), RotationY(0.7f)), Translation(5, 6, 7));
  sphere.SetWorldTransform(world);
  // The sphere drops the rotation from the matrix it stores and keeps scale and translation. Its
  // centre is therefore (1 x 2, 0, 0) + (5, 6, 7) = (7, 6, 7), and the radius of 4 is the largest
  // scaled half-extent.
  ExpectMatNear(sphere.m_WorldMatrix, Mul(Scaling(2, 3, 4), Translation(5, 6, 7)));
  ExpectVecNear(sphere.m_WorldBound.centre, Vec3F(7, 6, 7));
  ExpectVecNear(sphere.m_WorldBound.halfExtents, Vec3F(2, 3, 4));
  EXPECT_NEAR(sphere.m_WorldBound.radius, 4.0f, 1e-4f);

  // Every other kind turns with the matrix.
  PhysicsShapeOBB box(2, 0, nullptr);
  box.m_LocalBound = MakeBound(Vec3F(), Vec3F(1, 1, 1));
  box.SetWorldTransform(RotationY(float(std::numbers::pi / 4)));
  // A unit box turned by 45 degrees about y reaches cos 45 + sin 45 = 1.41421 along x and z, while
  // y stays 1.
  ExpectVecNear(box.m_WorldBound.halfExtents, Vec3F(1.41421f, 1, 1.41421f));
  ExpectMatNear(box.m_WorldMatrix, RotationY(float(std::numbers::pi / 4)));
}

TEST(PhysicsShape, SphereWithAZeroScaleKeepsTranslationAndScale) {
  PhysicsShapeSphere sphere(2, 0, nullptr);
  sphere.m_LocalBound = MakeBound(Vec3F(), Vec3F(1, 1, 1));
  // With an x scale of 0 the matrix has no x axis left to take a rotation from. The translation
  // and the other two scales must come through all the same.
  sphere.SetWorldTransform(Mul(Scaling(0, 2, 2), Translation(1, 2, 3)));
  ExpectVecNear(sphere.m_WorldBound.centre, Vec3F(1, 2, 3));
  ExpectVecNear(sphere.m_WorldBound.halfExtents, Vec3F(0, 2, 2));
}

TEST(PhysicsShape, CloneCopiesTheBasePartButNotEntityOrSizes) {
  FakeEntity entity(1);
  Mesh* mesh = reinterpret_cast<Mesh*>(uintptr_t(0x1000));  // never followed
  for (int32_t kind = 3; kind <= 8; ++kind) {
    SCOPED_TRACE(kind);
    auto shape = MakeKind(kind, 9, 1, mesh);
    shape->m_LocalBound = MakeBound(Vec3F(1, 1, 1), Vec3F(1, 2, 3));
    shape->m_Name = "part";
    shape->m_pEntity = &entity;
    shape->SetWorldTransform(Mul(Scaling(2, 2, 2), Translation(0, 1, 0)));
    // Gives the source real sizes before cloning, so the zeros found in the clone below show that
    // sizes are not copied. A clone needs its own UpdateShapeExtents call.
    shape->UpdateShapeExtents();
    // Clone returns a raw pointer that the caller has to delete.
    std::unique_ptr<PhysicsShape> clone(shape->Clone());
    EXPECT_TRUE(IsClass(clone.get(), kind));
    EXPECT_EQ(clone->m_Type, kind);
    EXPECT_EQ(clone->m_Param, 9);
    EXPECT_EQ(clone->m_TriggerType, 1);
    EXPECT_EQ(clone->m_Name, "part");
    EXPECT_EQ(clone->m_WorldMatrix, shape->m_WorldMatrix);
    ExpectVecNear(clone->m_WorldBound.centre, shape->m_WorldBound.centre);
    ExpectVecNear(clone->m_LocalBound.halfExtents, Vec3F(1, 2, 3));
    EXPECT_TRUE(clone->m_WorldBound.valid);
    EXPECT_EQ(clone->m_pEntity, nullptr);
    EXPECT_EQ(clone->m_pMesh, mesh);
    if (auto* s = dynamic_cast<PhysicsShapeSphere*>(clone.get())) { EXPECT_EQ(s->m_Radius, 0.0f); }
    if (auto* c = dynamic_cast<PhysicsShapeCone*>(clone.get())) { EXPECT_EQ(c->m_Height, 0.0f); }
    if (auto* c = dynamic_cast<PhysicsShapeCylinder*>(clone.get())) { EXPECT_EQ(c->m_HalfHeight, 0.0f); }
    if (auto* o = dynamic_cast<PhysicsShapeOBB*>(clone.get())) { EXPECT_EQ(o->m_HalfExtents, Vec3F()); }
  }
}

TEST(PhysicsShape, SizesFollowTheScaleOfTheWorldMatrix) {
  // Local half-extents (1, 2, 3), radius 3; world scale (2, 3, 4) under a rotation.
  Mat4F world = Mul(Mul(Scaling(2, 3, 4), RotationY(1.1f)), Translation(9, 9, 9));
  PhysicsShapeOBB obb(2, 0, nullptr);
  PhysicsShapeSphere sphere(2, 0, nullptr);
  PhysicsShapeCylinder cylinder(2, 0, nullptr);
  PhysicsShapeCone cone(2, 0, nullptr);
  for (PhysicsShape* s : std::vector<PhysicsShape*>{&obb, &sphere, &cylinder, &cone}) {
    s->m_LocalBound = MakeBound(Vec3F(), Vec3F(1, 2, 3));
    s->SetWorldTransform(world);
    // The sizes use the scale in the world matrix, so this must come after SetWorldTransform.
    s->UpdateShapeExtents();
  }
  // Each half-extent is multiplied by the scale of its own axis: 1 x 2, 2 x 3 and 3 x 4. The
  // rotation and translation have no effect. The cone's height of 12 is twice the cylinder's
  // half-height of 6.
  ExpectVecNear(obb.m_HalfExtents, Vec3F(2, 6, 12));
  EXPECT_NEAR(sphere.m_Radius, 6.0f, 1e-4f);
  EXPECT_NEAR(cylinder.m_Radius, 2.0f, 1e-4f);
  EXPECT_NEAR(cylinder.m_HalfHeight, 6.0f, 1e-4f);
  EXPECT_NEAR(cone.m_Radius, 2.0f, 1e-4f);
  EXPECT_NEAR(cone.m_Height, 12.0f, 1e-4f);
}

TEST(PhysicsShape, ObbCornersFollowTheFixedOrder) {
  PhysicsShapeOBB obb(2, 0, nullptr);
  obb.m_HalfExtents = Vec3F(1, 2, 3);
  obb.UpdateLocalCorners();
  // The index works as three bits: bit 0 picks +x, bit 1 picks -y and bit 2 picks -z. Corner 5 has
  // bits 0 and 2 set, which gives (1, 2, -3).
  const Vec3F want[8] = {{-1, 2, 3}, {1, 2, 3}, {-1, -2, 3}, {1, -2, 3},
                         {-1, 2, -3}, {1, 2, -3}, {-1, -2, -3}, {1, -2, -3}};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(obb.m_LocalCorners[i], want[i]) << i;
}

// Sets up a postal service for each test and collects the trigger messages it delivers. The
// manager owns the service; postal is a plain pointer that is good as long as the manager keeps
// it.
class ShapeMessages : public testing::Test {
 protected:
  void SetUp() override {
    auto service = std::make_unique<PostalService>();
    postal = service.get();
    manager.AddService(std::move(service));
    postal->AddHandler(MessageType::TriggerNotify, this, &ShapeMessages::OnMessage);
  }
  void TearDown() override { Log::Close(); }
  // Static because the service takes a plain function and passes the fixture back through self.
  // The RefPtr keeps the message alive after Dispatch is done with it.
  static bool OnMessage(void* self, Message* m) {
    static_cast<ShapeMessages*>(self)->seen.push_back(RefPtr<Message>(m));
    return true;
  }
  ServiceManager manager;
  PostalService* postal = nullptr;
  std::vector<RefPtr<Message>> seen;
};

TEST_F(ShapeMessages, OnCollisionPostsTheOtherEntityThenItsOwn) {
  FakeEntity mine(10), other(100);
  PhysicsShapeAABB a(2, 1, nullptr), b(2, 0, nullptr);
  a.m_pEntity = &mine;
  b.m_pEntity = &other;
  a.OnCollision(b, Vec3F(0, 0, 0));
  b.OnCollision(a, Vec3F(1, 2, 3));
  // Nothing reaches the handler before this call; OnCollision only queues its message.
  postal->Dispatch();
  ASSERT_EQ(seen.size(), 2u);
  using Msg = SimpleMsg3<Guid, Guid, Vec3F>;
  auto* first = dynamic_cast<Msg*>(seen[0].Get());
  auto* second = dynamic_cast<Msg*>(seen[1].Get());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetType(), 30);
  // The first value is the guid of the shape passed in, the second that of the shape called, so
  // the two messages carry the guids the other way round. Both are posted although b has trigger
  // type 0.
  EXPECT_EQ(first->GetValue1(), other.guid);
  EXPECT_EQ(first->GetValue2(), mine.guid);
  EXPECT_EQ(first->GetValue3(), Vec3F(0, 0, 0));
  EXPECT_EQ(second->GetValue1(), mine.guid);
  EXPECT_EQ(second->GetValue2(), other.guid);
  EXPECT_EQ(second->GetValue3(), Vec3F(1, 2, 3));
}

TEST_F(ShapeMessages, AMissingEntityIsReportedAndNothingIsPosted) {
  StartLog();
  FakeEntity mine(10);
  PhysicsShapeAABB a(2, 1, nullptr), b(2, 0, nullptr);
  a.m_pEntity = &mine;
  // Here the other shape lacks an entity, and in the next call the shape itself does. Each case
  // has its own assertion text, and the program goes on after it.
  a.OnCollision(b, Vec3F());
  b.OnCollision(a, Vec3F());
  postal->Dispatch();
  EXPECT_TRUE(seen.empty());
  std::string log = LogText();
  // The file name and the numbers 86 and 87 are part of the text looked for, so moving these
  // assertions in PhysicsShape.cpp changes what must be expected here.
  EXPECT_NE(log.find("[Assert] pEntitySource [PhysicsShape.cpp,86]"), std::string::npos) << log;
  EXPECT_NE(log.find("[Assert] pMyEntity [PhysicsShape.cpp,87]"), std::string::npos) << log;
}

TEST(PhysicsShapeFactory, MakesEachKindDefaultConstructedAndRejectsOthers) {
  RegisterPhysicsShapeFactory();
  for (int32_t kind = 3; kind <= 8; ++kind) {
    std::unique_ptr<PhysicsShape> shape(CreatePhysicsShape(kind));
    ASSERT_TRUE(shape);
    EXPECT_TRUE(IsClass(shape.get(), kind)) << kind;
    // The factory picks the class but leaves m_Type at 0; loading a record fills it in.
    EXPECT_EQ(shape->m_Type, 0);
    EXPECT_EQ(shape->m_pMesh, nullptr);
  }
  // Tries the numbers next to the valid range as well as 0 and -1. The delete frees the shape if a
  // call should return one instead of throwing.
  for (int32_t kind : {0, 1, 2, 9, -1}) EXPECT_ANY_THROW(delete CreatePhysicsShape(kind)) << kind;
}
