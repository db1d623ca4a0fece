/*
 * Runs a window's headless loop: each pass fires due timers, waits for posted work until at most
 * the next timer is due, then runs the queue. A modal run wraps this loop in a ModalScope and
 * hides the dialog once it ends.
 */
#include "toolkit/Loop.h"

#include "toolkit/WindowHost.h"

namespace kv::toolkit {

int RunLoopOffscreen(Window& window) {
    window.BindToCurrentThread();
    while (!window.closed()) {
        const auto now = std::chrono::steady_clock::now();
        window.FireDueTimers(now);
        window.WaitForWork(window.TimeToNextTimer(now));
        window.ProcessPending();
    }
    // Hand-overs still queued run, so that no waiting thread is left behind.
    window.ProcessPending();
    return window.closeCode();
}

int RunModalOffscreen(Window& dialog, Window& owner) { return OffscreenHost().RunModal(dialog, &owner); }

int OffscreenHost::RunModal(Window& dialog, Window* owner) {
    ModalScope modal(dialog, owner);
    const int code = RunLoopOffscreen(dialog);
    dialog.Show(false);
    return code;
}

}  // namespace kv::toolkit
