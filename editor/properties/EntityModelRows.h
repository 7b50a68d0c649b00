#pragma once

// How a value of an entity-model property becomes a grid row, and how an edited row
// goes back into the property.

#include <functional>

class wxPGProperty;
class wxPropertyGrid;
class wxPropertyGridManager;
class wxPropertyGridPage;
class wxWindow;

namespace Tamrin {

class EntityModelProperty;

// The two-page grid of the property editors: values, and which values are overridden.
struct ModelPropertyGrid {
  enum { kId = 69 };
  wxPropertyGridManager* manager = nullptr;
  wxPropertyGrid* grid = nullptr;
  wxPropertyGridPage* values = nullptr;
  wxPropertyGridPage* overrides = nullptr;

  // Created at the top of the parent's client area below a strip of that height.
  void Create(wxWindow* parent, int top);
  void Clear();
  // Both categories of the property and a row per value on each page; added reports
  // every value that got a value row, with its check box.
  void AddPropertyRows(const EntityModelProperty& property,
                       const std::function<void(int i, wxPGProperty* row, wxPGProperty* box)>& added);
  // Lays the strip and the grid out over the panel's new size.
  void Resize(wxWindow* strip, int width, int height);
};

// The row of value i, or null for a value type that has none.
wxPGProperty* MakeValueRow(const EntityModelProperty& property, int i);
// Writes the row's value into value i; false when the type has nothing to write.
bool WriteValueRow(EntityModelProperty& property, int i, wxPGProperty* row);
// The check box of value i on the overriding page, ticked by the override mask.
wxPGProperty* MakeOverrideRow(const EntityModelProperty& property, int i);

}  // namespace Tamrin
