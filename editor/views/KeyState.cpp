/*
 * Tells whether a given modifier key is held, from the installed source if there is one and
 * otherwise from the X server's key map.
 */
#include "editor/views/KeyState.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace Tamrin {

namespace {

std::function<bool(EditorKey)>& Source() {
  static std::function<bool(EditorKey)> source;
  return source;
}

// One connection for the process, opened on first use on the display wx runs on.
Display* KeyDisplay() {
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

}  // namespace

bool IsEditorKeyDown(EditorKey key) {
  // Asked before KeyDisplay, so with a source installed no X connection is opened.
  if (Source()) return Source()(key);
  Display* display = KeyDisplay();
  if (!display) return false;
  KeySym symbol = XK_Control_L;
  switch (key) {
    case EditorKey::LeftControl: symbol = XK_Control_L; break;
    case EditorKey::RightControl: symbol = XK_Control_R; break;
    case EditorKey::LeftShift: symbol = XK_Shift_L; break;
    case EditorKey::RightShift: symbol = XK_Shift_R; break;
  }
  const KeyCode code = XKeysymToKeycode(display, symbol);
  // Zero means that no key on this keyboard produces the symbol.
  if (code == 0) return false;
  char keys[32];
  XQueryKeymap(display, keys);
  // The map holds one bit per key code: code 37 is bit 5 of byte 4.
  return (keys[code / 8] >> (code % 8)) & 1;
}

void SetEditorKeySource(std::function<bool(EditorKey)> source) { Source() = std::move(source); }

}  // namespace Tamrin
