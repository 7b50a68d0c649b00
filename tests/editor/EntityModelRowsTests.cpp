/*
 * Checks the functions that turn an entity-model property's values into property-grid rows and
 * write edited rows back. A stand-alone property class offers one value of each type from 1 to 12,
 * so a value's index is always its type number less one. The fixture makes a row for each value
 * and puts it in a grid; the tests then compare the rows with the stored values, or edit the rows
 * and look at what the setters stored. The override boxes are checked apart, against single bits
 * of the mask.
 */
#include <wx/propgrid/advprops.h>

#include "editor/properties/PropGridVariant.h"
#include "editor/properties/StringMapProperty.h"
#include "editor/properties/AssetProperty.h"
#include "editor/properties/EntityModelRows.h"
#include "tests/editor/PaneTestSupport.h"

namespace EditorTest {
namespace {

using Value = EntityModelProperty::ValueType;

// One value of every type, in type order 1 to 12, each kept as the setters left it.
class EveryTypeProperty : public EntityModelProperty {
 public:
  Type::Enum GetType() const override { return Type::Script; }
  std::string GetTypeName() const override { return "Every"; }
  int GetPropertyCount() const override { return 12; }
  ValueType::Enum GetPropertyType(int i) const override { return ValueType::Enum(i + 1); }
  std::string GetPropertyName(int i) const override { return "v" + std::to_string(i + 1); }
  bool IsStringMap(int) const override { return stringMap; }
  // The position in this list is the stored number, so the default choice of 2 shows as "High".
  bool GetEnumNames(int, std::vector<std::string>& names) const override {
    names = {"Low", "Mid", "High"};
    return true;
  }
  EntityModelProperty* Clone(Level*, Entity*) const override { return nullptr; }
  void CopyTo(EntityModelProperty*) const override {}
  // The comma makes this two steps: the value is stored through the pointer, then true is
  // returned. The other getters and setters work the same way.
  bool GetValueBool(int, bool* v) const override { return *v = flag, true; }
  bool SetValueBool(int, const bool* v) override { return flag = *v, true; }
  bool GetValueFloat(int, float* v) const override { return *v = number, true; }
  bool SetValueFloat(int, const float* v) override { return number = *v, true; }
  bool GetValueColor(int, Color3* v) const override { return *v = colour, true; }
  bool SetValueColor(int, const Color3* v) override { return colour = *v, true; }
  bool GetValueVec3F(int, Vec3F* v) const override { return *v = vec3, true; }
  bool SetValueVec3F(int, const Vec3F* v) override { return vec3 = *v, true; }
  bool GetValueString(int, std::string* v) const override { return *v = text, true; }
  bool SetValueString(int, const std::string* v) override { return text = *v, true; }
  // Two values share the unsigned accessors: index 7 is the choice from the names above and every
  // other index reads the plain count.
  bool GetValueUInt(int i, uint32_t* v) const override { return *v = i == 7 ? choice : count, true; }
  // The conditional picks the member itself, not a copy, so the assignment changes `choice` or
  // `count`.
  bool SetValueUInt(int i, const uint32_t* v) override { return (i == 7 ? choice : count) = *v, true; }
  bool GetValueVec2I(int, Vec2I* v) const override { return *v = vec2, true; }
  bool SetValueVec2I(int, const Vec2I* v) override { return vec2 = *v, true; }
  bool GetValueAssetLocation(int i, AssetLocation* v) const override { return *v = locations[i], true; }
  bool SetValueAssetLocation(int i, const AssetLocation* v) override { return locations[i] = *v, true; }

  bool stringMap = false;
  bool flag = false;
  float number = 0.5f;
  // Three different bytes, so that a swapped channel order would show.
  Color3 colour{10, 20, 30};
  Vec3F vec3{1, 2, 3};
  std::string text = "plain";
  uint32_t choice = 2;
  uint32_t count = 7;
  Vec2I vec2{4, 5};
  // One location for each value index, so the asset rows at 5, 10 and 11 cannot overwrite one
  // another.
  AssetLocation locations[12];
};

class EntityModelRowsTest : public GridPaneFixture {
 protected:
  // The rows of every value, as a grid holds them.
  std::vector<wxPGProperty*> Rows() {
    std::vector<wxPGProperty*> rows;
    for (int i = 0; i < property.GetPropertyCount(); ++i) {
      wxPGProperty* row = MakeValueRow(property, i);
      if (row) {
        row->SetName("row" + std::to_string(i));
        frame->grid->Append(row);
      }
      // A null row is kept in the list, so that a row's position stays equal to its value's index.
      // Rows appended above belong to the grid, which deletes them.
      rows.push_back(row);
    }
    return rows;
  }

  EveryTypeProperty property;
};

TEST_F(EntityModelRowsTest, EveryTypeGetsItsRowAndTheRowsValue) {
  const std::vector<wxPGProperty*> rows = Rows();
  EXPECT_NE(dynamic_cast<wxBoolProperty*>(rows[0]), nullptr);
  EXPECT_EQ(rows[1]->GetValue().GetDouble(), 0.5);
  wxColour colour;
  colour << rows[2]->GetValue();
  EXPECT_EQ(colour, wxColour(30, 20, 10));  // bytes are blue, green, red
  // Type 4 has no row, and MakeValueRow answers null for it.
  EXPECT_EQ(rows[3], nullptr);
  EXPECT_EQ(Vec3FRefFromVariant(rows[4]->GetValue()), Vec3F(1, 2, 3));
  ASSERT_NE(dynamic_cast<AssetProperty*>(rows[5]), nullptr);
  EXPECT_EQ(static_cast<AssetProperty*>(rows[5])->kind, AssetType::SceneGraph);
  EXPECT_EQ(rows[6]->GetValueAsString(), "plain");
  EXPECT_EQ(dynamic_cast<StringMapProperty*>(rows[6]), nullptr);
  EXPECT_EQ(rows[7]->GetValueAsString(), "High");
  EXPECT_EQ(rows[8]->GetValueAsString(), "7");
  EXPECT_EQ(Vec2IRefFromVariant(rows[9]->GetValue()), Vec2I(4, 5));
  EXPECT_EQ(static_cast<AssetProperty*>(rows[10])->kind, AssetType::Animation);
  EXPECT_EQ(static_cast<AssetProperty*>(rows[11])->kind, AssetType::Texture);
  EXPECT_EQ(rows[0]->GetLabel(), "v1");

  property.stringMap = true;
  // This row is never appended to a grid, so the test has to own and delete it.
  std::unique_ptr<wxPGProperty> map(MakeValueRow(property, 6));
  EXPECT_NE(dynamic_cast<StringMapProperty*>(map.get()), nullptr);
}

TEST_F(EntityModelRowsTest, EditedRowsWriteBackThroughTheirTypesSetter) {
  const std::vector<wxPGProperty*> rows = Rows();
  wxVariant colour;
  colour << wxColour(200, 100, 50);
  wxVariant vec3;
  vec3 << Vec3F(-1, 0.25f, 9);
  wxVariant vec2;
  vec2 << Vec2I(-3, 8);
  // Index 3 is left out because it has no row, and the asset rows at 5, 10 and 11 because they
  // carry a location instead of an edited value.
  const std::pair<int, wxVariant> edits[] = {
      {0, wxVariant(true)}, {1, wxVariant(2.75)}, {2, colour},     {4, vec3},
      {6, wxVariant(wxString::FromUTF8("t\xC3\xA4xt"))}, {7, wxVariant(0L)}, {8, wxVariant(42L)}, {9, vec2},
  };
  for (const auto& [i, value] : edits) {
    // This changes only the row; WriteValueRow then carries the row's value into the property.
    frame->grid->ChangePropertyValue(rows[size_t(i)], value);
    EXPECT_TRUE(WriteValueRow(property, i, rows[size_t(i)])) << i;
  }
  EXPECT_TRUE(property.flag);
  EXPECT_FLOAT_EQ(property.number, 2.75f);
  // The colour set was red 200, green 100, blue 50, and it is stored in the order blue, green,
  // red.
  EXPECT_EQ(property.colour, (Color3{50, 100, 200}));
  EXPECT_EQ(property.vec3, Vec3F(-1, 0.25f, 9));
  EXPECT_EQ(property.text, "t\xC3\xA4xt");
  EXPECT_EQ(property.choice, 0u);
  EXPECT_EQ(property.count, 42u);
  EXPECT_EQ(property.vec2, Vec2I(-3, 8));
  // The row passed in is a valid one, so the refusal comes from type 4 itself, and the flag must
  // keep its value.
  EXPECT_FALSE(WriteValueRow(property, 3, rows[0]));  // no data: nothing written
  EXPECT_EQ(property.flag, true);

  // An asset row writes the location it refers to.
  AssetMaterial* material = AssetMaterial::CreateNew("Glass");
  package->AddAsset(material);
  auto* asset = static_cast<AssetProperty*>(rows[11]);
  // The location is set on the row directly, without a grid edit, so the write has to read this
  // field.
  asset->location = material->GetLocation();
  EXPECT_TRUE(WriteValueRow(property, 11, asset));
  EXPECT_EQ(property.locations[11], material->GetLocation());
}

TEST_F(EntityModelRowsTest, TheOverrideBoxShowsTheValuesMaskBit) {
  // Only bit 2 is set, so the box of value 1 is clear and that of value 2 is ticked. Labels count
  // from one, which makes value 2 "v3".
  property.overrideMask = 0b100;
  EXPECT_FALSE(std::unique_ptr<wxPGProperty>(MakeOverrideRow(property, 1))->GetValue().GetBool());
  std::unique_ptr<wxPGProperty> box(MakeOverrideRow(property, 2));
  EXPECT_TRUE(box->GetValue().GetBool());
  EXPECT_EQ(box->GetLabel(), "v3");
}

}  // namespace
}  // namespace EditorTest
