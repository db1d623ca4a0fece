#pragma once
// What a window's logic asks of whatever shows it: modal runs and the screen's size. The display
// backend is one host; a headless host serves tests and offscreen runs.
#include "toolkit/Window.h"

namespace kv::toolkit {

class WindowHost {
public:
    virtual ~WindowHost() = default;
    // Runs the dialog until it is closed; the owner (if any) is disabled meanwhile.
    virtual int RunModal(Window& dialog, Window* owner) = 0;
    // Size of the screen's work area; false when unknown.
    virtual bool WorkArea(int& width, int& height) const = 0;
    // Shows the window's current picture now (an animation drawing from inside a handler).
    virtual void PresentNow(Window& window) = 0;
};

// Modal runs without a display: hand-overs and timers of the dialog only.
class OffscreenHost : public WindowHost {
public:
    int RunModal(Window& dialog, Window* owner) override;
    bool WorkArea(int& width, int& height) const override {
        width = 1920;
        height = 1080;
        return true;
    }
    void PresentNow(Window& window) override { window.Render(); }
};

}  // namespace kv::toolkit
