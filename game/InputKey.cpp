/*
 * Translates key codes from wxWidgets to the engine's numbers, and those to Windows virtual keys
 * or to text. Each function handles digits, letters and the numeric pad by their distance from the
 * start of the run, which works only while those runs in InputKey stay unbroken and in order. The
 * lookups keep no state and can be called in any order. Going through two of them can lose detail,
 * since several keys share one result.
 */
#include "game/InputKey.h"

#include <wx/defs.h>

namespace Tamrin {

namespace {

// Windows virtual-key numbers of the keys above.
constexpr int kVkReturn = 0x0D;
constexpr int kVkShift = 0x10;
constexpr int kVkEscape = 0x1B;
constexpr int kVkSpace = 0x20;
constexpr int kVkLeft = 0x25;
constexpr int kVkUp = 0x26;
constexpr int kVkRight = 0x27;
constexpr int kVkDown = 0x28;
constexpr int kVkInsert = 0x2D;
constexpr int kVk0 = 0x30;
constexpr int kVkA = 0x41;
constexpr int kVkNumpad0 = 0x60;
constexpr int kVkLeftControl = 0xA2;
constexpr int kVkRightControl = 0xA3;
constexpr int kVkLeftMenu = 0xA4;
constexpr int kVkRightMenu = 0xA5;

// The range checks in InputKeyToText match these table sizes, so a change to either needs the
// other.
const char* const kDigitTexts[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
const char* const kLetterTexts[26] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                      "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                      "s", "t", "u", "v", "w", "x", "y", "z"};

}  // namespace

// Upper and lower case give the same key: 'd' is 3 past 'a' and 'D' is 3 past 'A', and both become
// A + 3 = 27.
int InputKeyFromWxKey(int wxKeyCode) {
  if (wxKeyCode >= '0' && wxKeyCode <= '9') return InputKey::Digit0 + (wxKeyCode - '0');
  if (wxKeyCode >= 'A' && wxKeyCode <= 'Z') return InputKey::A + (wxKeyCode - 'A');
  if (wxKeyCode >= 'a' && wxKeyCode <= 'z') return InputKey::A + (wxKeyCode - 'a');
  if (wxKeyCode >= WXK_NUMPAD0 && wxKeyCode <= WXK_NUMPAD9)
    return InputKey::Numpad0 + (wxKeyCode - WXK_NUMPAD0);
  switch (wxKeyCode) {
    case WXK_SPACE: return InputKey::Space;
    case WXK_UP: return InputKey::Up;
    case WXK_DOWN: return InputKey::Down;
    case WXK_LEFT: return InputKey::Left;
    case WXK_RIGHT: return InputKey::Right;
    case WXK_ESCAPE: return InputKey::Escape;
    // This key code doesn't tell left from right, so either Ctrl key arrives as the left one; Alt
    // behaves the same way.
    case WXK_CONTROL: return InputKey::LeftControl;
    case WXK_ALT: return InputKey::LeftAlt;
    case WXK_SHIFT: return InputKey::Shift;
    case WXK_RETURN: return InputKey::Enter;
    // The pad's 0 key sends this code when Num Lock is off, and it still counts as the pad's 0.
    case WXK_NUMPAD_INSERT: return InputKey::Numpad0;
    case WXK_NUMPAD_ENTER: return InputKey::NumpadEnter;
    default: return InputKey::None;
  }
}

// Windows numbers digits and letters like their ASCII capitals, so A + 3 = 27 gives 0x41 + 3 =
// 0x44, which is D.
int InputKeyToVirtualKey(int key) {
  if (key >= InputKey::Digit0 && key < InputKey::Digit0 + 10) return kVk0 + (key - InputKey::Digit0);
  if (key >= InputKey::A && key < InputKey::A + 26) return kVkA + (key - InputKey::A);
  if (key >= InputKey::Numpad0 && key < InputKey::Numpad0 + 10)
    return kVkNumpad0 + (key - InputKey::Numpad0);
  switch (key) {
    case InputKey::Space: return kVkSpace;
    case InputKey::Up: return kVkUp;
    case InputKey::Down: return kVkDown;
    case InputKey::Left: return kVkLeft;
    case InputKey::Right: return kVkRight;
    case InputKey::Escape: return kVkEscape;
    case InputKey::LeftControl: return kVkLeftControl;
    case InputKey::RightControl: return kVkRightControl;
    case InputKey::LeftAlt: return kVkLeftMenu;
    case InputKey::RightAlt: return kVkRightMenu;
    case InputKey::Shift: return kVkShift;
    case InputKey::Enter: return kVkReturn;
    // Windows has one virtual key for both Enter keys, so the result no longer shows which one was
    // meant.
    case InputKey::NumpadEnter: return kVkReturn;
    case InputKey::Insert: return kVkInsert;
    default: return 0;
  }
}

// Callers have to expect null, for example for Space or Enter. Numpad0 + 7 = 58 and Digit0 + 7 =
// 21 both give "7".
const char* InputKeyToText(int key) {
  if (key >= InputKey::Digit0 && key < InputKey::Digit0 + 10) return kDigitTexts[key - InputKey::Digit0];
  if (key >= InputKey::A && key < InputKey::A + 26) return kLetterTexts[key - InputKey::A];
  if (key >= InputKey::Numpad0 && key < InputKey::Numpad0 + 10)
    return kDigitTexts[key - InputKey::Numpad0];
  return nullptr;
}

}  // namespace Tamrin
