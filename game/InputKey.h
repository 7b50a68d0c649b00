#pragma once

#include <cstdint>

namespace Tamrin {

// The engine's own key numbers, so that scripts and pages never see a platform key
// code. 1 and 2 are not assigned.
struct InputKey {
  enum Enum : int32_t {
    None = 0,
    Space = 3,
    Up = 4,
    Down = 5,
    Left = 6,
    Right = 7,
    Escape = 8,
    LeftControl = 9,
    RightControl = 10,
    LeftAlt = 11,
    RightAlt = 12,
    Shift = 13,
    Digit0 = 14,  // to Digit0 + 9
    A = 24,       // to A + 25 (Z)
    Enter = 50,
    Numpad0 = 51,  // to Numpad0 + 9
    NumpadEnter = 61,
    Insert = 62,
    Last = Insert,
  };
};

// 0 for a key code that is not one of the engine's keys.
int InputKeyFromWxKey(int wxKeyCode);
// 0 for 0, the unassigned numbers and anything out of range.
int InputKeyToVirtualKey(int key);
// A one-character text of static storage, or null for keys without one. Letters are
// lower case; the numeric pad's digits read like the main keyboard's.
const char* InputKeyToText(int key);

}  // namespace Tamrin
