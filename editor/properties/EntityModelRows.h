#pragma once

// How a value of an entity-model property becomes a grid row, and how an edited row
// goes back into the property.

class wxPGProperty;

namespace Tamrin {

class EntityModelProperty;

// The row of value i, or null for a value type that has none.
wxPGProperty* MakeValueRow(const EntityModelProperty& property, int i);
// Writes the row's value into value i; false when the type has nothing to write.
bool WriteValueRow(EntityModelProperty& property, int i, wxPGProperty* row);
// The check box of value i on the overriding page, ticked by the override mask.
wxPGProperty* MakeOverrideRow(const EntityModelProperty& property, int i);

}  // namespace Tamrin
