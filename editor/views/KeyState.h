#pragma once

#include <functional>

namespace Tamrin {

// The modifier keys the editor views tell apart by side. wx's key state cannot tell
// left from right, so this asks the X server's key map at the moment of the event.
enum class EditorKey { LeftControl, RightControl, LeftShift, RightShift };

bool IsEditorKeyDown(EditorKey key);

// Test seam: answers in place of the X server; an empty function restores it.
void SetEditorKeySource(std::function<bool(EditorKey)> source);

}  // namespace Tamrin
