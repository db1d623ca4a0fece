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

// A modal run's hold on its owner: the dialog is shown and the owner disabled for the run, then
// the owner is enabled as it was and repainted.
class ModalScope {
public:
    ModalScope(Window& dialog, Window* owner) : owner_(owner), wasEnabled_(owner != nullptr && owner->enabled()) {
        dialog.owner = owner;
        if (owner_ != nullptr) owner_->SetEnabled(false);
        dialog.Show(true);
    }
    ~ModalScope() {
        if (owner_ == nullptr) return;
        owner_->SetEnabled(wasEnabled_);
        owner_->Invalidate();
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    Window* owner_;
    bool wasEnabled_;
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
