/*
 * Lets four engine vector types travel through wxVariant, the value type that wxPropertyGrid
 * stores and passes around. Each data class wraps one vector as reference-counted variant data,
 * the << operators move a vector into or out of a variant, and the RefFromVariant functions give
 * access by reference. The property classes sit on top: a row has the whole vector as its value,
 * ChildChanged merges an edited component into it, and RefreshChildren carries it out to the child
 * rows.
 */
#pragma once

// Vector values in property grids: a variant kind per engine vector type, with
// their wxAny conversions, and composite rows with one child row per component.

#include <wx/any.h>
#include <wx/propgrid/property.h>
#include <wx/variant.h>

#include "engine/core/Vec.h"

namespace Tamrin {

class Vec4FVariantData : public wxVariantData {
 public:
  // The vector is copied in, so the caller's variable may go away afterwards. A wxVariant built
  // from a data object made with new takes over its first reference, and the object is deleted
  // when the last one is dropped.
  explicit Vec4FVariantData(const Vec4F& value = Vec4F()) : m_value(value) {}
  ~Vec4FVariantData() override;
  // Never equal, so that setting a row to the same vector still counts as a change.
  bool Eq(wxVariantData&) const override { return false; }
  // wxVariant tells kinds apart by this string, so each vector class needs one of its own.
  wxString GetType() const override;
  // An unshared copy whose single reference belongs to the caller; wxVariant asks for it when it
  // must detach from data that other variants share.
  wxVariantData* Clone() const override { return new Vec4FVariantData(m_value); }
  bool GetAsAny(wxAny* any) const override;
  // The way back from wxAny, static so that it can serve as a plain function pointer.
  static wxVariantData* VariantDataFactory(const wxAny& any);
  // Copies of a wxVariant share one data object, so a write through this reference shows in each
  // of them unless the variant was unshared first.
  Vec4F& GetValue() { return m_value; }
  const Vec4F& GetValue() const { return m_value; }

 private:
  Vec4F m_value;
};

class Vec3FVariantData : public wxVariantData {
 public:
  explicit Vec3FVariantData(const Vec3F& value = Vec3F()) : m_value(value) {}
  ~Vec3FVariantData() override;
  // Two variants both holding (1, 2, 3) compare unequal, so == cannot be used to find out whether
  // a vector changed.
  bool Eq(wxVariantData&) const override { return false; }
  wxString GetType() const override;
  wxVariantData* Clone() const override { return new Vec3FVariantData(m_value); }
  bool GetAsAny(wxAny* any) const override;
  static wxVariantData* VariantDataFactory(const wxAny& any);
  Vec3F& GetValue() { return m_value; }
  const Vec3F& GetValue() const { return m_value; }

 private:
  Vec3F m_value;
};

class Vec2FVariantData : public wxVariantData {
 public:
  explicit Vec2FVariantData(const Vec2F& value = Vec2F()) : m_value(value) {}
  ~Vec2FVariantData() override;
  bool Eq(wxVariantData&) const override { return false; }
  wxString GetType() const override;
  wxVariantData* Clone() const override { return new Vec2FVariantData(m_value); }
  bool GetAsAny(wxAny* any) const override;
  static wxVariantData* VariantDataFactory(const wxAny& any);
  Vec2F& GetValue() { return m_value; }
  const Vec2F& GetValue() const { return m_value; }

 private:
  Vec2F m_value;
};

class Vec2IVariantData : public wxVariantData {
 public:
  explicit Vec2IVariantData(const Vec2I& value = Vec2I()) : m_value(value) {}
  ~Vec2IVariantData() override;
  bool Eq(wxVariantData&) const override { return false; }
  wxString GetType() const override;
  wxVariantData* Clone() const override { return new Vec2IVariantData(m_value); }
  bool GetAsAny(wxAny* any) const override;
  static wxVariantData* VariantDataFactory(const wxAny& any);
  Vec2I& GetValue() { return m_value; }
  const Vec2I& GetValue() const { return m_value; }

 private:
  Vec2I m_value;
};

// The left operand is the destination in both directions: variant << value stores a vector, value
// << variant reads one back.
wxVariant& operator<<(wxVariant& variant, const Vec4F& value);
wxVariant& operator<<(wxVariant& variant, const Vec3F& value);
wxVariant& operator<<(wxVariant& variant, const Vec2F& value);
wxVariant& operator<<(wxVariant& variant, const Vec2I& value);

// The variant must hold the matching kind (checked only by debug assertions).
Vec4F& operator<<(Vec4F& value, const wxVariant& variant);
Vec3F& operator<<(Vec3F& value, const wxVariant& variant);
Vec2F& operator<<(Vec2F& value, const wxVariant& variant);
Vec2I& operator<<(Vec2I& value, const wxVariant& variant);

// Do not keep the reference past the life of the variant or across an assignment to it.
Vec4F& Vec4FRefFromVariant(wxVariant& variant);
const Vec4F& Vec4FRefFromVariant(const wxVariant& variant);
Vec3F& Vec3FRefFromVariant(wxVariant& variant);
const Vec3F& Vec3FRefFromVariant(const wxVariant& variant);
Vec2F& Vec2FRefFromVariant(wxVariant& variant);
const Vec2F& Vec2FRefFromVariant(const wxVariant& variant);
Vec2I& Vec2IRefFromVariant(wxVariant& variant);
const Vec2I& Vec2IRefFromVariant(const wxVariant& variant);

class Vec4FProperty : public wxPGProperty {
  // wx creates objects by class name through a default constructor, which the constructor below
  // supplies only because all its arguments have defaults.
  wxDECLARE_DYNAMIC_CLASS(Vec4FProperty);

 public:
  explicit Vec4FProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                         const Vec4F& value = Vec4F());
  ~Vec4FProperty() override;
  // childIndex is the zero-based place of the edited child, so the order in which children are
  // added decides which component an edit reaches. The method is const: the new vector goes back
  // as the result.
  wxVariant ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const override;
  void RefreshChildren() override;
};

class Vec3FProperty : public wxPGProperty {
  wxDECLARE_DYNAMIC_CLASS(Vec3FProperty);

 public:
  explicit Vec3FProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                         const Vec3F& value = Vec3F());
  ~Vec3FProperty() override;
  wxVariant ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const override;
  void RefreshChildren() override;
};

class Vec2FProperty : public wxPGProperty {
  wxDECLARE_DYNAMIC_CLASS(Vec2FProperty);

 public:
  explicit Vec2FProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                         const Vec2F& value = Vec2F());
  ~Vec2FProperty() override;
  wxVariant ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const override;
  void RefreshChildren() override;
};

// The children are float rows holding whole numbers; edits are truncated toward zero.
class Vec2IProperty : public wxPGProperty {
  wxDECLARE_DYNAMIC_CLASS(Vec2IProperty);

 public:
  explicit Vec2IProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                         const Vec2I& value = Vec2I());
  ~Vec2IProperty() override;
  // With truncation an edit of 2.9 gives 2 and one of -2.9 gives -2, where rounding down would
  // give -3.
  wxVariant ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const override;
  void RefreshChildren() override;
};

}  // namespace Tamrin
