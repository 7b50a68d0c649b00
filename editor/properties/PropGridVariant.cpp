/*
 * Lets a property grid hold and edit vectors of two, three or four components. Data classes wrap
 * each vector type so that wxVariant and wxAny can carry it, and composite properties built on
 * them show one child row per component. The vector in the parent's variant is the master copy:
 * RefreshChildren spreads it over the child rows, and ChildChanged returns a new vector in which
 * the edited component is replaced.
 */
#include "editor/properties/PropGridVariant.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <wx/propgrid/props.h>

namespace Tamrin {

namespace {

// The variant takes ownership of the new data object, which is why nothing deletes it here. It
// holds a copy, so later changes to value don't reach it.
template <class Data, class T>
wxVariant& StoreInVariant(wxVariant& variant, const T& value) {
  variant.SetData(new Data(value));
  return variant;
}

// The cast relies on the variant really holding Data. The type name is compared only in an
// assertion, so callers have to pass the matching kind.
template <class Data>
Data* DataOf(const wxVariant& variant, const char* typeName) {
  wxASSERT_MSG(variant.GetType() == typeName,
               wxString::Format("variant type should have been '%s' instead of '%s'", typeName,
                                variant.GetType()));
  return static_cast<Data*>(variant.GetData());
}

// A typed child value may be anything a float row parses, "inf" and "nan" included;
// out-of-range values saturate instead of overflowing the integer.
int32_t TruncateToInt32(double value, int32_t current) {
  // NaN has no integer counterpart, so the component keeps its current value.
  if (std::isnan(value)) return current;
  // Both limits are tested before the cast, since casting a double outside the range is undefined.
  // 1e10 gives 2147483647, while -3.7 passes both tests and is cut to -3.
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// At most four components, one for each letter. They are added in x, y, z, w order because
// ChildChanged later picks the component by child index.
void AddComponentRows(wxPGProperty& property, const float* components, int count) {
  static const char* const kLetters[] = {"X", "Y", "Z", "W"};
  for (int k = 0; k < count; ++k)
    property.AddPrivateChild(new wxFloatProperty(kLetters[k], wxPG_LABEL, components[k]));
}

// Also stops at the number of existing children, so a property that is only partly built is not
// read past its end.
void RefreshComponentRows(wxPGProperty& property, const float* components, int count) {
  for (int k = 0; k < count && k < static_cast<int>(property.GetChildCount()); ++k)
    property.Item(k)->SetValue(wxVariant(static_cast<double>(components[k])));
}

// The slots for z and w are filled only if the vector type has those members, decided at compile
// time. Index 2 on a Vec2F therefore meets a null slot and changes nothing, as does an index
// outside 0 to 3.
template <class Vector>
void ReplaceFloatComponent(Vector& vector, int childIndex, const wxVariant& childValue) {
  float* components[] = {&vector.x, &vector.y, nullptr, nullptr};
  if constexpr (requires { vector.z; }) components[2] = &vector.z;
  if constexpr (requires { vector.w; }) components[3] = &vector.w;
  if (childIndex < 0 || childIndex > 3 || !components[childIndex]) return;
  *components[childIndex] = static_cast<float>(childValue.GetDouble());
}

// These objects work through their constructors, which register with wx how a wxAny holding a
// vector becomes variant data. Nothing refers to them by name, yet without them that conversion
// would be lost.
wxAnyToVariantRegistrationImpl<Vec4F> gs_vec4FAnyToVariant(&Vec4FVariantData::VariantDataFactory);
wxAnyToVariantRegistrationImpl<Vec3F> gs_vec3FAnyToVariant(&Vec3FVariantData::VariantDataFactory);
wxAnyToVariantRegistrationImpl<Vec2F> gs_vec2FAnyToVariant(&Vec2FVariantData::VariantDataFactory);
wxAnyToVariantRegistrationImpl<Vec2I> gs_vec2IAnyToVariant(&Vec2IVariantData::VariantDataFactory);

}  // namespace

// ---- variant data

Vec4FVariantData::~Vec4FVariantData() = default;
// Has to equal the name that Vec4FRefFromVariant passes to DataOf, or its assertion fires. The
// same holds for the other three types.
wxString Vec4FVariantData::GetType() const { return "Vec4F"; }
// Returning true tells wx that the value was converted; the wxAny receives a copy.
bool Vec4FVariantData::GetAsAny(wxAny* any) const { *any = m_value; return true; }
// The way back from GetAsAny. The wxAny has to hold a Vec4F, and the new object belongs to whoever
// receives it.
wxVariantData* Vec4FVariantData::VariantDataFactory(const wxAny& any) {
  return new Vec4FVariantData(any.As<Vec4F>());
}

Vec3FVariantData::~Vec3FVariantData() = default;
wxString Vec3FVariantData::GetType() const { return "Vec3F"; }
bool Vec3FVariantData::GetAsAny(wxAny* any) const { *any = m_value; return true; }
wxVariantData* Vec3FVariantData::VariantDataFactory(const wxAny& any) {
  return new Vec3FVariantData(any.As<Vec3F>());
}

Vec2FVariantData::~Vec2FVariantData() = default;
wxString Vec2FVariantData::GetType() const { return "Vec2F"; }
bool Vec2FVariantData::GetAsAny(wxAny* any) const { *any = m_value; return true; }
wxVariantData* Vec2FVariantData::VariantDataFactory(const wxAny& any) {
  return new Vec2FVariantData(any.As<Vec2F>());
}

Vec2IVariantData::~Vec2IVariantData() = default;
wxString Vec2IVariantData::GetType() const { return "Vec2I"; }
bool Vec2IVariantData::GetAsAny(wxAny* any) const { *any = m_value; return true; }
wxVariantData* Vec2IVariantData::VariantDataFactory(const wxAny& any) {
  return new Vec2IVariantData(any.As<Vec2I>());
}

// ---- conversions

wxVariant& operator<<(wxVariant& variant, const Vec4F& value) { return StoreInVariant<Vec4FVariantData>(variant, value); }
wxVariant& operator<<(wxVariant& variant, const Vec3F& value) { return StoreInVariant<Vec3FVariantData>(variant, value); }
wxVariant& operator<<(wxVariant& variant, const Vec2F& value) { return StoreInVariant<Vec2FVariantData>(variant, value); }
wxVariant& operator<<(wxVariant& variant, const Vec2I& value) { return StoreInVariant<Vec2IVariantData>(variant, value); }

// Copies the vector out, so changing value afterwards leaves the variant alone.
Vec4F& operator<<(Vec4F& value, const wxVariant& variant) { return value = Vec4FRefFromVariant(variant); }
Vec3F& operator<<(Vec3F& value, const wxVariant& variant) { return value = Vec3FRefFromVariant(variant); }
Vec2F& operator<<(Vec2F& value, const wxVariant& variant) { return value = Vec2FRefFromVariant(variant); }
Vec2I& operator<<(Vec2I& value, const wxVariant& variant) { return value = Vec2IRefFromVariant(variant); }

// The reference points into the variant's data and lasts only as long as that data. Copies of a
// wxVariant share their data, so a write through it shows in them as well.
Vec4F& Vec4FRefFromVariant(wxVariant& variant) { return DataOf<Vec4FVariantData>(variant, "Vec4F")->GetValue(); }
const Vec4F& Vec4FRefFromVariant(const wxVariant& variant) { return DataOf<Vec4FVariantData>(variant, "Vec4F")->GetValue(); }
Vec3F& Vec3FRefFromVariant(wxVariant& variant) { return DataOf<Vec3FVariantData>(variant, "Vec3F")->GetValue(); }
const Vec3F& Vec3FRefFromVariant(const wxVariant& variant) { return DataOf<Vec3FVariantData>(variant, "Vec3F")->GetValue(); }
Vec2F& Vec2FRefFromVariant(wxVariant& variant) { return DataOf<Vec2FVariantData>(variant, "Vec2F")->GetValue(); }
const Vec2F& Vec2FRefFromVariant(const wxVariant& variant) { return DataOf<Vec2FVariantData>(variant, "Vec2F")->GetValue(); }
Vec2I& Vec2IRefFromVariant(wxVariant& variant) { return DataOf<Vec2IVariantData>(variant, "Vec2I")->GetValue(); }
const Vec2I& Vec2IRefFromVariant(const wxVariant& variant) { return DataOf<Vec2IVariantData>(variant, "Vec2I")->GetValue(); }

// ---- composite properties

wxIMPLEMENT_DYNAMIC_CLASS(Vec4FProperty, wxPGProperty);

// The whole vector is stored as the property's value first; the child rows then start from the
// same components.
Vec4FProperty::Vec4FProperty(const wxString& label, const wxString& name, const Vec4F& value)
    : wxPGProperty(label, name) {
  wxVariant variant;
  variant << value;
  SetValue(variant);
  const float components[] = {value.x, value.y, value.z, value.w};
  AddComponentRows(*this, components, 4);
}

Vec4FProperty::~Vec4FProperty() = default;

void Vec4FProperty::RefreshChildren() {
  // Covers a refresh that comes before the constructor has added the component rows.
  if (GetChildCount() == 0) return;
  const Vec4F& v = Vec4FRefFromVariant(m_value);
  const float components[] = {v.x, v.y, v.z, v.w};
  RefreshComponentRows(*this, components, 4);
}

// Works on a copy, so thisValue stays unchanged and the result carries the edit. With (1, 2, 3,
// 4), child 2 and the value 9 it returns (1, 2, 9, 4).
wxVariant Vec4FProperty::ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const {
  Vec4F vector;
  vector << thisValue;
  ReplaceFloatComponent(vector, childIndex, childValue);
  wxVariant result;
  result << vector;
  return result;
}

// Dynamic creation by class name needs a default constructor.
wxIMPLEMENT_DYNAMIC_CLASS(Vec3FProperty, wxPGProperty);

Vec3FProperty::Vec3FProperty(const wxString& label, const wxString& name, const Vec3F& value)
    : wxPGProperty(label, name) {
  wxVariant variant;
  variant << value;
  SetValue(variant);
  const float components[] = {value.x, value.y, value.z};
  AddComponentRows(*this, components, 3);
}

Vec3FProperty::~Vec3FProperty() = default;

void Vec3FProperty::RefreshChildren() {
  if (GetChildCount() == 0) return;
  const Vec3F& v = Vec3FRefFromVariant(m_value);
  const float components[] = {v.x, v.y, v.z};
  RefreshComponentRows(*this, components, 3);
}

// The child's double is narrowed to float, so a typed 0.1 is stored as the nearest float.
wxVariant Vec3FProperty::ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const {
  Vec3F vector;
  vector << thisValue;
  ReplaceFloatComponent(vector, childIndex, childValue);
  wxVariant result;
  result << vector;
  return result;
}

wxIMPLEMENT_DYNAMIC_CLASS(Vec2FProperty, wxPGProperty);

Vec2FProperty::Vec2FProperty(const wxString& label, const wxString& name, const Vec2F& value)
    : wxPGProperty(label, name) {
  wxVariant variant;
  variant << value;
  SetValue(variant);
  const float components[] = {value.x, value.y};
  AddComponentRows(*this, components, 2);
}

Vec2FProperty::~Vec2FProperty() = default;

void Vec2FProperty::RefreshChildren() {
  if (GetChildCount() == 0) return;
  const Vec2F& v = Vec2FRefFromVariant(m_value);
  const float components[] = {v.x, v.y};
  RefreshComponentRows(*this, components, 2);
}

// Only indexes 0 and 1 have a component here; any other returns the vector as it was.
wxVariant Vec2FProperty::ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const {
  Vec2F vector;
  vector << thisValue;
  ReplaceFloatComponent(vector, childIndex, childValue);
  wxVariant result;
  result << vector;
  return result;
}

wxIMPLEMENT_DYNAMIC_CLASS(Vec2IProperty, wxPGProperty);

Vec2IProperty::Vec2IProperty(const wxString& label, const wxString& name, const Vec2I& value)
    : wxPGProperty(label, name) {
  wxVariant variant;
  variant << value;
  SetValue(variant);
  // The children are float rows, but the integers go in as doubles and not through
  // AddComponentRows, which takes floats. A double holds each 32-bit integer exactly, whereas
  // 16777217 would become 16777216 as a float.
  AddPrivateChild(new wxFloatProperty("X", wxPG_LABEL, static_cast<double>(value.x)));
  AddPrivateChild(new wxFloatProperty("Y", wxPG_LABEL, static_cast<double>(value.y)));
}

Vec2IProperty::~Vec2IProperty() = default;

void Vec2IProperty::RefreshChildren() {
  // Both items are accessed below without a further test, so both have to exist.
  if (GetChildCount() < 2) return;
  const Vec2I& v = Vec2IRefFromVariant(m_value);
  Item(0)->SetValue(wxVariant(static_cast<long>(v.x)));
  Item(1)->SetValue(wxVariant(static_cast<long>(v.y)));
}

wxVariant Vec2IProperty::ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const {
  Vec2I vector;
  vector << thisValue;
  // Fractions are dropped and NaN keeps the old component: with (5, 7), typing -3.7 for Y gives
  // (5, -3).
  if (childIndex == 0) vector.x = TruncateToInt32(childValue.GetDouble(), vector.x);
  else if (childIndex == 1) vector.y = TruncateToInt32(childValue.GetDouble(), vector.y);
  wxVariant result;
  result << vector;
  return result;
}

}  // namespace Tamrin
