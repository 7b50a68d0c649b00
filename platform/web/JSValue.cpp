#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/web/Web.h"

namespace web {

void JSArray::Push(const JSValue& value) { m_items.push_back(value); }

const JSValue& JSArray::At(size_t index) const {
  return index < m_items.size() ? m_items[index] : JSValue::Undefined();
}

bool JSObject::HasProperty(const WebString& name) const { return m_properties.count(name) != 0; }

JSValue JSObject::GetProperty(const WebString& name) const {
  auto it = m_properties.find(name);
  return it == m_properties.end() ? JSValue() : it->second;
}

void JSObject::SetProperty(const WebString& name, const JSValue& value) {
  if (m_type == kJSObjectType_Local) m_properties[name] = value;
}

JSValue::JSValue(bool value) : m_kind(Kind::Boolean), m_bool(value) {}
JSValue::JSValue(int value) : m_kind(Kind::Integer), m_number(value) {}
JSValue::JSValue(double value) : m_kind(Kind::Double), m_number(value) {}
JSValue::JSValue(const WebString& value) : m_kind(Kind::String), m_string(value.ToUTF8()) {}
JSValue::JSValue(const JSArray& value)
    : m_kind(Kind::Array), m_array(std::make_shared<const JSArray>(value)) {}
JSValue::JSValue(const JSObject& value)
    : m_kind(Kind::Object), m_object(std::make_shared<const JSObject>(value)) {}

const JSValue& JSValue::Undefined() {
  static const JSValue undefined;
  return undefined;
}

JSValue JSValue::Null() {
  JSValue value;
  value.m_kind = Kind::Null;
  return value;
}

bool JSValue::ToBoolean() const {
  switch (m_kind) {
    case Kind::Boolean: return m_bool;
    case Kind::Integer:
    case Kind::Double: return m_number != 0.0 && !std::isnan(m_number);
    case Kind::String: return !m_string.empty();
    case Kind::Array:
    case Kind::Object: return true;
    default: return false;
  }
}

double JSValue::ToDouble() const {
  switch (m_kind) {
    case Kind::Boolean: return m_bool ? 1.0 : 0.0;
    case Kind::Integer:
    case Kind::Double: return m_number;
    case Kind::String: {
      char* end = nullptr;
      double d = std::strtod(m_string.c_str(), &end);
      return end && *end == '\0' && !m_string.empty() ? d : std::nan("");
    }
    case Kind::Null: return 0.0;
    default: return std::nan("");
  }
}

int JSValue::ToInteger() const {
  // ToInt32: NaN and infinities give 0, everything else wraps modulo 2^32.
  double d = ToDouble();
  if (!std::isfinite(d)) return 0;
  double t = std::trunc(d);
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  uint32_t u = static_cast<uint32_t>(m);
  return static_cast<int>(u);
}

static std::string NumberText(double d) {
  if (!std::isfinite(d)) return "null";
  char buffer[64];
  if (d == std::trunc(d) && std::fabs(d) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", d);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
  }
  return buffer;
}

WebString JSValue::ToString() const {
  std::string text;
  switch (m_kind) {
    case Kind::Undefined: text = "undefined"; break;
    case Kind::Null: text = "null"; break;
    case Kind::Boolean: text = m_bool ? "true" : "false"; break;
    case Kind::Integer:
    case Kind::Double: text = std::isnan(m_number) ? "NaN" : NumberText(m_number); break;
    case Kind::String: text = m_string; break;
    case Kind::Array: text = ""; break;
    case Kind::Object: text = "[object Object]"; break;
  }
  return WebString::CreateFromUTF8(text.data(), text.size());
}

const JSArray& JSValue::ToArray() const {
  static const JSArray empty;
  return m_array ? *m_array : empty;
}

const JSObject& JSValue::ToObject() const {
  static const JSObject empty;
  return m_object ? *m_object : empty;
}

std::string ToJSONString(const std::string& utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else if (c == 0xe2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(utf8[i + 2]) == 0xa8 ||
                    static_cast<unsigned char>(utf8[i + 2]) == 0xa9)) {
          // U+2028 and U+2029 end a line in older script grammars.
          out += static_cast<unsigned char>(utf8[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string ToJSON(const JSArray& array) {
  std::string out = "[";
  for (size_t i = 0; i < array.size(); ++i) {
    if (i) out += ",";
    out += ToJSON(array[i]);
  }
  return out + "]";
}

std::string ToJSON(const JSValue& value) {
  switch (value.kind()) {
    case JSValue::Kind::Boolean: return value.ToBoolean() ? "true" : "false";
    case JSValue::Kind::Integer:
    case JSValue::Kind::Double: return NumberText(value.ToDouble());
    case JSValue::Kind::String: return ToJSONString(value.ToString().ToUTF8());
    case JSValue::Kind::Array: return ToJSON(value.ToArray());
    case JSValue::Kind::Object: {
      const JSObject& object = value.ToObject();
      if (object.type() != kJSObjectType_Local) return "null";
      std::string out = "{";
      bool first = true;
      for (const auto& [name, item] : object.m_properties) {
        if (!first) out += ",";
        first = false;
        out += ToJSONString(name.ToUTF8()) + ":" + ToJSON(item);
      }
      return out + "}";
    }
    default: return "null";
  }
}

}  // namespace web
