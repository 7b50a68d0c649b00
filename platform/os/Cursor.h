#pragma once

namespace Platform {

// The Windows cursor calls the game makes, over wxWidgets.
// ShowCursor keeps the system's display counter: the cursor shows while it is >= 0.
// Returns the new counter.
int ShowCursor(bool show);
// Moves the pointer to a screen position; false without a window to move it in.
bool SetCursorPos(int x, int y);

}  // namespace Platform
