/*
 * Checks how the four vector types travel through wxVariant and wxAny, and how the property grid
 * shows and edits them as composite rows. The first half is a typed suite: Kind maps each vector
 * type to its variant data class, type name, sample value and reference accessor, so one test body
 * serves all four. The second half appends real properties to a GridFrame and changes them from
 * both ends, through the parent's value or text and through a child. The frame also records change
 * events, which shows which row a child edit is reported for.
 */
#include "editor/properties/PropGridVariant.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <gtest/gtest.h>
#include <wx/propgrid/props.h>

#include "tests/editor/WxTestSupport.h"

namespace {

using namespace Tamrin;
using EditorTest::GridFrame;
using EditorTest::WxTest;

// ---- variant kinds, one typed suite over the four vector types

template <class T> struct Kind;
// The primary template has no definition, so a type added to VectorTypes without its own
// specialisation does not compile. The float samples are exact in binary and differ in each
// component, so exact comparison works and swapped components show up.
template <> struct Kind<Vec4F> {
  using Data = Vec4FVariantData;
  static constexpr const char* kName = "Vec4F";
  static Vec4F Sample() { return {1.5f, -2.25f, 3.0f, 0.125f}; }
  static Vec4F& Ref(wxVariant& v) { return Vec4FRefFromVariant(v); }
};
template <> struct Kind<Vec3F> {
  using Data = Vec3FVariantData;
  static constexpr const char* kName = "Vec3F";
  static Vec3F Sample() { return {1.5f, -2.25f, 3.0f}; }
  static Vec3F& Ref(wxVariant& v) { return Vec3FRefFromVariant(v); }
};
template <> struct Kind<Vec2F> {
  using Data = Vec2FVariantData;
  static constexpr const char* kName = "Vec2F";
  static Vec2F Sample() { return {1.5f, -2.25f}; }
  static Vec2F& Ref(wxVariant& v) { return Vec2FRefFromVariant(v); }
};
template <> struct Kind<Vec2I> {
  using Data = Vec2IVariantData;
  static constexpr const char* kName = "Vec2I";
  // 2147483647 has no exact float form (it would round to 2147483648), so a detour through float
  // would fail the comparison.
  static Vec2I Sample() { return {-7, 2147483647}; }
  static Vec2I& Ref(wxVariant& v) { return Vec2IRefFromVariant(v); }
};

template <class T>
class VectorVariantTest : public testing::Test {};
using VectorTypes = testing::Types<Vec4F, Vec3F, Vec2F, Vec2I>;
TYPED_TEST_SUITE(VectorVariantTest, VectorTypes);

TYPED_TEST(VectorVariantTest, StoresACopyAndGivesItBack) {
  using K = Kind<TypeParam>;
  TypeParam original = K::Sample();
  wxVariant variant;
  variant << original;
  // Overwriting the source after storing shows that the variant holds a copy, not a reference to
  // it.
  original = TypeParam();
  EXPECT_EQ(variant.GetType(), K::kName);
  TypeParam out;
  out << variant;
  EXPECT_EQ(out, K::Sample());
}

TYPED_TEST(VectorVariantTest, ReferenceReachesTheStoredValue) {
  using K = Kind<TypeParam>;
  wxVariant variant;
  variant << TypeParam();
  // Writes through the reference and then reads by extraction, so both must reach the same storage
  // inside the variant.
  K::Ref(variant) = K::Sample();
  TypeParam out;
  out << variant;
  EXPECT_EQ(out, K::Sample());
}

TYPED_TEST(VectorVariantTest, CloneIsIndependentAndNeverEqual) {
  using K = Kind<TypeParam>;
  // Variant data is reference counted. The pointer takes over the initial reference and releases
  // it at the end, so neither object is deleted by hand.
  wxObjectDataPtr<typename K::Data> held(new typename K::Data(K::Sample()));
  typename K::Data& data = *held;
  wxObjectDataPtr<wxVariantData> clone(data.Clone());
  ASSERT_NE(dynamic_cast<typename K::Data*>(clone.get()), nullptr);
  // Changing the original after cloning proves that the clone has its own value.
  data.GetValue() = TypeParam();
  EXPECT_EQ(static_cast<typename K::Data*>(clone.get())->GetValue(), K::Sample());
  EXPECT_EQ(clone->GetType(), K::kName);
  EXPECT_EQ(clone->GetValueClassInfo(), nullptr);
  // Eq answers false even for the same object. Variant comparison therefore cannot tell whether a
  // vector changed; code that needs to know must extract the values and compare those.
  EXPECT_FALSE(clone->Eq(*clone));

  wxVariant a, b;
  a << K::Sample();
  b << K::Sample();
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != a);
}

TYPED_TEST(VectorVariantTest, PassesBothWaysThroughAny) {
  using K = Kind<TypeParam>;
  const wxAny any = K::Sample();
  const wxVariant variant(any);
  // Asserted before extraction, since reading a vector out makes sense only if the conversion
  // chose the matching variant data.
  ASSERT_EQ(variant.GetType(), K::kName);
  TypeParam fromVariant;
  fromVariant << variant;
  EXPECT_EQ(fromVariant, K::Sample());

  wxVariant stored;
  stored << K::Sample();
  const wxAny back = stored.GetAny();
  // The any must hold the plain vector type itself, not a wrapped variant, or As would not apply.
  ASSERT_TRUE(back.CheckType<TypeParam>());
  EXPECT_EQ(back.As<TypeParam>(), K::Sample());
}

TEST(VectorVariant, AnyOfAnotherKindDoesNotBecomeAVectorVariant) {
  const wxAny any = Vec2F(1.0f, 2.0f);
  const wxVariant variant(any);
  EXPECT_EQ(variant.GetType(), "Vec2F");
  // CheckType matches the exact type, so an integer vector is not taken for a float one although
  // both have two components.
  EXPECT_FALSE(wxAny(Vec2I(1, 2)).CheckType<Vec2F>());
}

// ---- composite rows

class VectorPropertyTest : public WxTest {
 protected:
  void SetUp() override {
    WxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    frame = new GridFrame;
  }
  // The frame stays null when SetUp left early, and deleting null does nothing.
  void TearDown() override { delete frame; }

  // Compares a composite row's children with the expected labels and values, in component order.
  // Integer rows go through the same check: their children are float properties too, and GetDouble
  // converts the stored integer.
  static void ExpectChildren(wxPGProperty* parent, const std::vector<const char*>& labels,
                             const std::vector<double>& values) {
    // The loop indexes children and values by the label count, so a mismatch has to stop here. The
    // assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(parent->GetChildCount(), labels.size());
    for (unsigned int k = 0; k < labels.size(); ++k) {
      wxPGProperty* child = parent->Item(k);
      EXPECT_EQ(child->GetLabel(), labels[k]);
      EXPECT_EQ(child->GetBaseName(), labels[k]);
      EXPECT_NE(wxDynamicCast(child, wxFloatProperty), nullptr) << labels[k];
      EXPECT_DOUBLE_EQ(child->GetValue().GetDouble(), values[k]) << labels[k];
    }
  }

  GridFrame* frame = nullptr;
};

TEST_F(VectorPropertyTest, RowsHaveOneChildPerComponent) {
  wxPropertyGrid* grid = frame->grid;
  wxPGProperty* v4 = grid->Append(new Vec4FProperty("Tint", wxPG_LABEL, Vec4F(1.5f, 2.0f, -3.0f, 0.25f)));
  wxPGProperty* v3 = grid->Append(new Vec3FProperty("Position", wxPG_LABEL, Vec3F(1.5f, 2.0f, -3.0f)));
  wxPGProperty* v2 = grid->Append(new Vec2FProperty("Offset", wxPG_LABEL, Vec2F(0.5f, -8.0f)));
  wxPGProperty* vi = grid->Append(new Vec2IProperty("Size", wxPG_LABEL, Vec2I(640, -480)));

  ExpectChildren(v4, {"X", "Y", "Z", "W"}, {1.5, 2.0, -3.0, 0.25});
  ExpectChildren(v3, {"X", "Y", "Z"}, {1.5, 2.0, -3.0});
  ExpectChildren(v2, {"X", "Y"}, {0.5, -8.0});
  ExpectChildren(vi, {"X", "Y"}, {640.0, -480.0});

  EXPECT_EQ(grid->GetPropertyByName("Position"), v3);
  EXPECT_EQ(v3->GetValue().GetType(), "Vec3F");
  EXPECT_EQ(vi->GetValue().GetType(), "Vec2I");
  // The parent's text joins the components with "; " and drops trailing zeros, so 2.0 reads as
  // "2".
  EXPECT_EQ(v3->GetValueAsString(), "1.5; 2; -3");
  EXPECT_EQ(vi->GetValueAsString(), "640; -480");
  // Private children: the grid does not list them as rows of their own.
  EXPECT_EQ(grid->GetPropertyByName("X"), nullptr);
}

TEST_F(VectorPropertyTest, SettingTheParentRefreshesTheChildren) {
  wxPropertyGrid* grid = frame->grid;
  wxPGProperty* v4 = grid->Append(new Vec4FProperty("Tint", wxPG_LABEL, Vec4F()));
  wxPGProperty* vi = grid->Append(new Vec2IProperty("Size", wxPG_LABEL, Vec2I()));

  wxVariant value;
  value << Vec4F(4.0f, -5.5f, 6.0f, 7.25f);
  grid->SetPropertyValue(v4, value);
  ExpectChildren(v4, {"X", "Y", "Z", "W"}, {4.0, -5.5, 6.0, 7.25});

  // The same variant is reused: streaming in a Vec2I replaces the Vec4F data along with its type.
  value << Vec2I(-3, 12);
  grid->SetPropertyValue(vi, value);
  ExpectChildren(vi, {"X", "Y"}, {-3.0, 12.0});
  // The child is edited by a float property, yet its value is stored as a long, so the text shows
  // no fraction.
  EXPECT_EQ(vi->Item(0)->GetValue().GetType(), "long");
  EXPECT_EQ(vi->GetValueAsString(), "-3; 12");
}

TEST_F(VectorPropertyTest, ChildEditChangesOnlyItsComponentAndReportsTheParent) {
  wxPropertyGrid* grid = frame->grid;
  wxPGProperty* v4 = grid->Append(new Vec4FProperty("Tint", wxPG_LABEL, Vec4F(1.0f, 2.0f, 3.0f, 4.0f)));

  // Item(3) is W, so 4 becomes 9.5 while X, Y and Z must survive.
  ASSERT_TRUE(grid->ChangePropertyValue(v4->Item(3), wxVariant(9.5)));
  EXPECT_EQ(Vec4FRefFromVariant(v4->GetValue()), Vec4F(1.0f, 2.0f, 3.0f, 9.5f));
  // One edit gives exactly one event, and it names the parent. A handler therefore receives the
  // whole vector and need not know about the children.
  ASSERT_EQ(frame->changed.size(), 1u);
  EXPECT_EQ(frame->changed[0], v4);

  // A second edit starts from the result of the first: Y changes and W is still 9.5, not the
  // initial 4.
  ASSERT_TRUE(grid->ChangePropertyValue(v4->Item(1), wxVariant(-0.5)));
  Vec4F value;
  value << v4->GetValue();
  EXPECT_EQ(value, Vec4F(1.0f, -0.5f, 3.0f, 9.5f));
}

TEST_F(VectorPropertyTest, IntegerChildEditsAreTruncatedTowardZero) {
  struct Case {
    double typed;
    int32_t expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Fractions are cut toward zero, so -2.7 gives -2, not -3. Values beyond the 32-bit range stop
  // at its ends, including those just outside, such as 2147483647.9. NaN has no integer value and
  // leaves the component as it was, which is why it expects the starting 5.
  const Case cases[] = {
      {2.7, 2}, {-2.7, -2}, {0.999, 0}, {-0.999, 0}, {42.0, 42},
      {1e12, INT32_MAX}, {-1e12, INT32_MIN}, {2147483647.9, INT32_MAX}, {-2147483648.5, INT32_MIN},
      {std::numeric_limits<double>::infinity(), INT32_MAX}, {nan, 5},
  };
  wxPropertyGrid* grid = frame->grid;
  wxPGProperty* vi = grid->Append(new Vec2IProperty("Size", wxPG_LABEL, Vec2I(5, 9)));
  for (const Case& c : cases) {
    // Every case starts again from (5, 9). Otherwise NaN would keep the previous case's INT32_MAX
    // and the expected 5 would be wrong.
    wxVariant start;
    start << Vec2I(5, 9);
    grid->SetPropertyValue(vi, start);
    grid->ChangePropertyValue(vi->Item(0), wxVariant(c.typed));
    EXPECT_EQ(Vec2IRefFromVariant(vi->GetValue()), Vec2I(c.expected, 9)) << "typed " << c.typed;
  }
  // The same rule holds for the second component: -7.9 becomes -7.
  grid->ChangePropertyValue(vi->Item(1), wxVariant(-7.9));
  EXPECT_EQ(Vec2IRefFromVariant(vi->GetValue()).y, -7);
}

TEST_F(VectorPropertyTest, TypedParentTextIsParsedIntoTheComponents) {
  wxPropertyGrid* grid = frame->grid;
  wxPGProperty* v3 = grid->Append(new Vec3FProperty("Position", wxPG_LABEL, Vec3F()));
  wxPGProperty* vi = grid->Append(new Vec2IProperty("Size", wxPG_LABEL, Vec2I()));

  grid->SetPropertyValueString(v3, "4; -5.5; 6");
  EXPECT_EQ(Vec3FRefFromVariant(v3->GetValue()), Vec3F(4.0f, -5.5f, 6.0f));
  // Text typed into the parent follows the same truncation as a child edit: 3.9 gives 3 and -3.9
  // gives -3.
  grid->SetPropertyValueString(vi, "3.9; -3.9");
  EXPECT_EQ(Vec2IRefFromVariant(vi->GetValue()), Vec2I(3, -3));
}

TEST_F(VectorPropertyTest, ChildChangedIgnoresAnUnknownChild) {
  // These properties belong to no grid, so ChildChanged can be called directly with indices that a
  // grid would not pass.
  Vec3FProperty v3("Position", wxPG_LABEL, Vec3F(1.0f, 2.0f, 3.0f));
  Vec2IProperty vi("Size", wxPG_LABEL, Vec2I(4, 5));
  wxVariant child(100.0);
  // Valid indices are 0 to 2 for three components, so these lie below, just past and further past
  // the range. The value must come back unchanged.
  for (int index : {-1, 3, 4}) {
    wxVariant value = v3.GetValue();
    EXPECT_EQ(Vec3FRefFromVariant(v3.ChildChanged(value, index, child)), Vec3F(1.0f, 2.0f, 3.0f)) << index;
  }
  for (int index : {-1, 2}) {
    wxVariant value = vi.GetValue();
    EXPECT_EQ(Vec2IRefFromVariant(vi.ChildChanged(value, index, child)), Vec2I(4, 5)) << index;
  }
  // The counterpart with a valid index: 2 replaces Z with 100, which shows that the child value
  // itself was usable above.
  wxVariant value = v3.GetValue();
  EXPECT_EQ(Vec3FRefFromVariant(v3.ChildChanged(value, 2, child)), Vec3F(1.0f, 2.0f, 100.0f));
}

TEST_F(VectorPropertyTest, ClassesAreRegisteredByName) {
  for (const char* name : {"Vec4FProperty", "Vec3FProperty", "Vec2FProperty", "Vec2IProperty"}) {
    const wxClassInfo* info = wxClassInfo::FindClass(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_TRUE(info->IsKindOf(wxCLASSINFO(wxPGProperty))) << name;
    // The object is made by the registered default constructor and never joins a grid, so the test
    // owns it.
    std::unique_ptr<wxObject> object(info->CreateObject());
    auto* property = dynamic_cast<wxPGProperty*>(object.get());
    ASSERT_NE(property, nullptr) << name;
    // The object must report the very class that was looked up, not that of a base.
    EXPECT_EQ(property->GetClassInfo(), info);
  }
  std::unique_ptr<wxObject> object(wxCreateDynamicObject("Vec3FProperty"));
  auto* v3 = dynamic_cast<Vec3FProperty*>(object.get());
  ASSERT_NE(v3, nullptr);
  // A property created by name alone starts with the default vector already stored, so its value
  // can be read at once.
  EXPECT_EQ(Vec3FRefFromVariant(v3->GetValue()), Vec3F());
}

}  // namespace
