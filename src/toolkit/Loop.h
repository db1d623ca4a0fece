#pragma once
// The message loop of a window without a display: hand-overs from other threads and timers.
// A modal run disables the owner until the window closes.
#include "toolkit/Window.h"

namespace kv::toolkit {

// Runs until the window is closed; returns its close code. The display backend has its own loop
// with the same rules; this one serves headless runs and tests.
int RunLoopOffscreen(Window& window);
int RunModalOffscreen(Window& dialog, Window& owner);

}  // namespace kv::toolkit
