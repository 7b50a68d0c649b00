#pragma once

#include <cstdint>

#include "engine/core/Message.h"
#include "game/ScriptMath.h"

namespace Tamrin {

struct InputDevice {
  enum Enum : int32_t {
    Key = 1,    // a keyboard key or a controller button
    Mouse = 2,
  };
};

// A key or button went down (32) or up (33), or the mouse moved (34).
class InputMsg : public Message {
 public:
  InputMsg(int32_t type, int32_t device, int32_t code, const Vec2I& position)
      : Message(type), m_device(device), m_code(code), m_x(position.x), m_y(position.y) {}

  static RefPtr<InputMsg> Create(int32_t type, int32_t device, int32_t code, const Vec2I& position) {
    return RefPtr<InputMsg>(new InputMsg(type, device, code, position));
  }

  int32_t GetDevice() const { return m_device; }
  // Keys: an InputKey; mouse: the button, 1 left, 2 right.
  int32_t GetCode() const { return m_code; }
  // Mouse: the pointer in the window's client area; keys: 0.
  int32_t GetX() const { return m_x; }
  int32_t GetY() const { return m_y; }

 private:
  int32_t m_device;
  int32_t m_code;
  int32_t m_x;
  int32_t m_y;
};

}  // namespace Tamrin
