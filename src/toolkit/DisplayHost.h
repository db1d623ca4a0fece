#pragma once
// Shows windows on the display (SDL2: X11 under Xvfb, or SDL's offscreen driver) and runs their
// message loop: input, timers, hand-overs from other threads, repaint. One host per process, on
// the UI thread.
#include <map>
#include <string>

#include "toolkit/WindowHost.h"

struct SDL_Window;

namespace kv::toolkit {

class DisplayHost : public WindowHost {
public:
    DisplayHost();
    ~DisplayHost() override;
    DisplayHost(const DisplayHost&) = delete;
    DisplayHost& operator=(const DisplayHost&) = delete;

    bool ok() const { return ok_; }
    // Runs until the window is closed; returns its close code.
    int Run(Window& window);
    // The same, with the owner disabled meanwhile (it still repaints).
    int RunModal(Window& dialog, Window* owner) override;
    bool WorkArea(int& width, int& height) const override;
    void PresentNow(Window& window) override;
    // Physical and logical size of the main display.
    bool Screen(int& physicalW, int& physicalH, int& logicalW) const;

private:
    struct Shown {
        SDL_Window* sdl = nullptr;
        int w = 0, h = 0, x = 0, y = 0;
        bool visible = false;
        bool shaped = false;
        bool minimized = false;
        std::string icon;
    };
    void Sync(Window& w);
    void Present(Window& w);
    void Dispatch(Window& active);
    Window* ByWindowId(unsigned id);
    void Forget(Window& w);

    bool ok_ = false;
    unsigned wakeEvent_ = 0;
    std::map<Window*, Shown> shown_;
};

}  // namespace kv::toolkit
