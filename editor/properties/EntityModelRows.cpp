/*
 * Converts between the values of an entity-model property and the rows of a property grid, and
 * manages the two pages that hold those rows. MakeValueRow and WriteValueRow switch on the same
 * value types, so a type added to one needs its case in the other. AddPropertyRows makes the rows
 * and hands each value row with its check box to the caller, whose change handler later passes the
 * row back to WriteValueRow.
 */
#include "editor/properties/EntityModelRows.h"

#include <cstdlib>
#include <vector>

#include <wx/propgrid/advprops.h>
#include <wx/propgrid/manager.h>
#include <wx/propgrid/props.h>

#include "editor/properties/EditorText.h"
#include "editor/assets/AssetEditorGrid.h"
#include "editor/properties/PropGridVariant.h"
#include "editor/properties/StringMapProperty.h"
#include "editor/properties/AssetProperty.h"
#include "engine/asset/Asset.h"
#include "engine/world/EntityModelProperty.h"

namespace Tamrin {

namespace {
using Value = EntityModelProperty::ValueType;

// Other types fall through to Texture, which is right only because MakeValueRow calls this for the
// three location types alone.
uint32_t AssetKindOf(uint32_t type) {
  if (type == Value::SceneGraphLocation) return AssetType::SceneGraph;
  if (type == Value::AnimationLocation) return AssetType::Animation;
  return AssetType::Texture;
}
}  // namespace

wxPGProperty* MakeValueRow(const EntityModelProperty& property, int i) {
  const std::string name = property.GetPropertyName(i);
  const wxString label = Wide(name);
  switch (property.GetPropertyType(i)) {
    case Value::Bool: {
      // The getter's result isn't tested; this default is what the row shows if nothing gets
      // written.
      bool value = false;
      property.GetValueBool(i, &value);
      return new wxBoolProperty(label, wxPG_LABEL, value);
    }
    case Value::Float: {
      float value = 0.0f;
      property.GetValueFloat(i, &value);
      return new wxFloatProperty(label, wxPG_LABEL, double(value));
    }
    case Value::Color: {
      Color3 value{};
      property.GetValueColor(i, &value);
      // The stored order is blue, green, red: {10, 20, 30} becomes wxColour(30, 20, 10).
      // WriteValueRow turns it round again.
      return new wxColourProperty(label, wxPG_LABEL, wxColour(value[2], value[1], value[0]));
    }
    case Value::Vec3F: {
      Vec3F value;
      property.GetValueVec3F(i, &value);
      return new Vec3FProperty(label, wxPG_LABEL, value);
    }
    case Value::SceneGraphLocation:
    case Value::AnimationLocation:
    case Value::TextureLocation: {
      AssetLocation value;
      property.GetValueAssetLocation(i, &value);
      return new AssetProperty(name, value, AssetKindOf(property.GetPropertyType(i)));
    }
    case Value::String: {
      std::string value;
      property.GetValueString(i, &value);
      // A string map is stored as plain text and differs only in its row; both kinds are written
      // back through the String case.
      if (property.IsStringMap(i)) return new StringMapProperty(name, value);
      return new wxStringProperty(label, wxPG_LABEL, Wide(value));
    }
    case Value::Enum_: {
      std::vector<std::string> names;
      property.GetEnumNames(i, names);
      uint32_t value = 0;
      property.GetValueUInt(i, &value);
      wxArrayString labels;
      wxArrayInt values;
      // Each choice gets its position as its value, so the third name stands for 2. WriteValueRow
      // relies on this when it stores the selected position directly.
      for (size_t k = 0; k < names.size(); ++k) {
        labels.Add(Wide(names[k]));
        values.Add(int(k));
      }
      return new wxEnumProperty(label, wxPG_LABEL, labels, values, int(value));
    }
    case Value::UInt: {
      uint32_t value = 0;
      property.GetValueUInt(i, &value);
      return new wxUIntProperty(label, wxPG_LABEL, value);
    }
    case Value::Vec2I: {
      Vec2I value;
      property.GetValueVec2I(i, &value);
      return new Vec2IProperty(label, wxPG_LABEL, value);
    }
    default:
      // AddPropertyRows still adds a check box for such a value, but reports nothing to its
      // caller.
      return nullptr;
  }
}

// The row has to be the one made for this same i, since the property's type decides how the row is
// read.
bool WriteValueRow(EntityModelProperty& property, int i, wxPGProperty* row) {
  const wxVariant variant = row->GetValue();
  switch (property.GetPropertyType(i)) {
    case Value::Bool: {
      const bool value = variant.GetBool();
      return property.SetValueBool(i, &value);
    }
    case Value::Float: {
      double value = 0.0;
      // Text that doesn't parse as a number ends here, before the property is touched.
      if (!row->GetValueAsString().ToCDouble(&value)) return false;
      const float f = float(value);
      return property.SetValueFloat(i, &f);
    }
    case Value::Color: {
      wxColour colour;
      colour << variant;
      const Color3 value{colour.Blue(), colour.Green(), colour.Red()};
      return property.SetValueColor(i, &value);
    }
    case Value::Vec3F: {
      Vec3F value;
      value << variant;
      return property.SetValueVec3F(i, &value);
    }
    case Value::SceneGraphLocation:
    case Value::AnimationLocation:
    case Value::TextureLocation: {
      // The reference is taken from the row object because the row's own value is only display
      // text.
      auto* asset = dynamic_cast<AssetProperty*>(row);
      return asset && property.SetValueAssetLocation(i, &asset->location);
    }
    case Value::String: {
      const std::string value = Narrow(row->GetValueAsString());
      return property.SetValueString(i, &value);
    }
    case Value::Enum_: {
      const int choice = row->GetChoiceSelection();
      // A negative selection means that no choice is picked.
      if (choice < 0) return false;
      const uint32_t value = uint32_t(choice);
      return property.SetValueUInt(i, &value);
    }
    case Value::UInt: {
      unsigned long long value = 0;
      // Parsing into 64 bits lets a number that is too large be refused instead of cut: 4294967295
      // passes, 4294967296 does not.
      if (!row->GetValueAsString().ToULongLong(&value) || value > 0xffffffffull) return false;
      const uint32_t u = uint32_t(value);
      return property.SetValueUInt(i, &u);
    }
    case Value::Vec2I: {
      Vec2I value;
      value << variant;
      return property.SetValueVec2I(i, &value);
    }
    default:
      return false;
  }
}

// Value 5 is ticked when the mask contains 1 << 5 = 32. The index is taken modulo 32, just as the
// change handlers do when they set the bit.
wxPGProperty* MakeOverrideRow(const EntityModelProperty& property, int i) {
  auto* row = new wxBoolProperty(Wide(property.GetPropertyName(i)), wxPG_LABEL,
                                 ((property.overrideMask >> (uint32_t(i) % 32)) & 1u) != 0);
  row->SetAttribute(wxPG_BOOL_USE_CHECKBOX, true);
  return row;
}

void ModelPropertyGrid::Create(wxWindow* parent, int top) {
  // The size is only a start; Resize replaces it when the panel is sized.
  const AssetEditorGrid made = CreatePropertyGrid(parent, kId, wxPoint(0, top), wxSize(100, 100));
  manager = made.manager;
  grid = made.grid;
  values = made.page;
  overrides = manager->AddPage("Overriding Setting");
  overrides->SetColumnProportion(0, 2);
  overrides->SetColumnProportion(1, 2);
}

// Does nothing before Create. The rows are deleted, so callers must drop the row pointers they
// keep.
void ModelPropertyGrid::Clear() {
  if (!manager) return;
  values->Clear();
  overrides->Clear();
}

void ModelPropertyGrid::AddPropertyRows(
    const EntityModelProperty& property,
    const std::function<void(int i, wxPGProperty* row, wxPGProperty* box)>& added) {
  const wxString category = "[" + Wide(property.GetTypeName()) + "]";
  wxPGProperty* valueCategory = values->Append(new wxPropertyCategory(category));
  wxPGProperty* overrideCategory = overrides->Append(new wxPropertyCategory(category));
  for (int i = 0; i < property.GetPropertyCount(); ++i) {
    // A page wants unique row names; two kinds may name a value alike.
    const wxString name = category + Wide(property.GetPropertyName(i));
    wxPGProperty* row = MakeValueRow(property, i);
    if (row) {
      // The name is set before the row joins the page, because the page registers a row under its
      // name; the label stays the plain one.
      row->SetName(name);
      values->AppendIn(valueCategory, row);
    }
    wxPGProperty* box = MakeOverrideRow(property, i);
    box->SetName(name);
    overrides->AppendIn(overrideCategory, box);
    // Reported once both rows are on their pages, so the caller may keep the pointers until Clear.
    if (row) added(i, row, box);
  }
}

void ModelPropertyGrid::Resize(wxWindow* strip, int width, int height) {
  if (!manager) return;
  // The strip keeps its height and the grid gets the rest: a panel 600 high with a strip of 30
  // leaves 570.
  const int h = strip->GetSize().y;
  strip->SetSize(width, h);
  manager->SetSize(width, height - h);
}

}  // namespace Tamrin
