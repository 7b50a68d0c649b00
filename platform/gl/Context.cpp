/*
 * Holds the process-wide provider as a bare pointer, null until set, never deleted here.
 */
#include "platform/gl/Context.h"

namespace gl {
namespace {
ContextProvider* currentProvider = nullptr;
}

void SetContextProvider(ContextProvider* provider) { currentProvider = provider; }
ContextProvider* GetContextProvider() { return currentProvider; }

}  // namespace gl
