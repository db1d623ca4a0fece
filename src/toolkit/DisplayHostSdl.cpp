/*
 * Binds the toolkit's Window objects to SDL windows and drives them. Run loops over pending
 * hand-overs and due timers, syncs and presents every known window, and then waits for SDL events
 * and dispatches them. shown_ holds each window's SDL handle together with the size, position,
 * visibility, minimized state and icon last pushed to SDL, so Sync only makes calls for what
 * changed. A window enters shown_ when it is first synced and leaves through Forget when its Run
 * ends. A custom SDL event registered at start-up wakes the wait when another thread posts work to
 * a window.
 */
#include <SDL.h>
#include <SDL_shape.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/SystemFacts.h"
#include "toolkit/DisplayHost.h"

namespace kv::toolkit {
namespace {

// The draggable result lets the window manager move the borderless window when a press lands in
// the caption area.
SDL_HitTestResult HitTest(SDL_Window*, const SDL_Point* p, void* data) {
    const auto* w = static_cast<Window*>(data);
    return w->InCaption(p->x, p->y) ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

// Only the keys the toolkit handles are translated, and every other key returns false. Plain
// characters reach the window through text input events instead. Ctrl+A becomes SelectAll, while a
// plain 'a' returns false.
bool MapKey(const SDL_Keysym& k, Key& key) {
    const bool shift = (k.mod & KMOD_SHIFT) != 0;
    const bool ctrl = (k.mod & KMOD_CTRL) != 0;
    switch (k.sym) {
        case SDLK_TAB: key = shift ? Key::ShiftTab : Key::Tab; return true;
        case SDLK_RETURN: case SDLK_KP_ENTER: key = Key::Return; return true;
        case SDLK_SPACE: key = Key::Space; return true;
        case SDLK_ESCAPE: key = Key::Escape; return true;
        case SDLK_UP: key = Key::Up; return true;
        case SDLK_DOWN: key = Key::Down; return true;
        case SDLK_LEFT: key = Key::Left; return true;
        case SDLK_RIGHT: key = Key::Right; return true;
        case SDLK_HOME: key = Key::Home; return true;
        case SDLK_END: key = Key::End; return true;
        case SDLK_BACKSPACE: key = Key::Backspace; return true;
        case SDLK_DELETE: key = Key::Delete; return true;
        case SDLK_a:
            if (ctrl) {
                key = Key::SelectAll;
                return true;
            }
            return false;
        default: return false;
    }
}

// The class a second start looks for; set before the window is first mapped.
void SetWindowClass(SDL_Window* window, const std::string& className) {
    if (className.empty()) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    XClassHint hint;
    // XClassHint holds non-const char pointers, so the name is copied into a local string whose
    // buffer lives until XSetClassHint returns.
    std::string name = className;
    hint.res_name = name.data();
    hint.res_class = name.data();
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
    // Flushing sends the hint to the X server at once instead of leaving it in the output buffer.
    XFlush(info.info.x11.display);
}

}  // namespace

DisplayHost::DisplayHost() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // If initialisation fails, ok_ stays false and the host does nothing further.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return;
    // With no real display SDL falls back to its offscreen driver: a window nobody can see or
    // close. That counts as no display unless it was asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    // For example, the "offscreen" driver with SDL_VIDEODRIVER unset gives up, while
    // SDL_VIDEODRIVER=offscreen keeps going.
    if (driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        (asked == nullptr || std::strcmp(asked, driver) != 0)) {
        SDL_Quit();
        return;
    }
    // SDL_RegisterEvents returns (Uint32)-1 when no event numbers are left, and in that case ok_
    // stays false.
    wakeEvent_ = SDL_RegisterEvents(1);
    ok_ = wakeEvent_ != static_cast<unsigned>(-1);
    // Text input is on for the whole process, so typed characters arrive as SDL_TEXTINPUT events.
    SDL_StartTextInput();
    // The system probes learn the screen from here.
    platform::SetScreenProbe([this](platform::ScreenFacts& f) { return Screen(f.physicalWidth, f.physicalHeight, f.logicalWidth); });
}

DisplayHost::~DisplayHost() {
    // The probe and the work hooks are cleared first so nothing calls back into a host that is
    // being torn down. SDL_Quit runs only when ok_ is set.
    platform::SetScreenProbe(nullptr);
    for (auto& [w, s] : shown_) {
        w->SetWorkPostedHook(nullptr);
        if (s.sdl != nullptr) SDL_DestroyWindow(s.sdl);
    }
    if (ok_) SDL_Quit();
}

bool DisplayHost::Screen(int& physicalW, int& physicalH, int& logicalW) const {
    SDL_DisplayMode mode;
    SDL_Rect bounds;
    // Physical size comes from the current display mode and logical width from the display bounds.
    // If either query fails, the result is false and the outputs are left untouched.
    if (!ok_ || SDL_GetCurrentDisplayMode(0, &mode) != 0 || SDL_GetDisplayBounds(0, &bounds) != 0) return false;
    physicalW = mode.w;
    physicalH = mode.h;
    logicalW = bounds.w;
    return true;
}

void DisplayHost::Sync(Window& w) {
    // operator[] adds an empty entry for a window not seen before, so any window passed here
    // becomes known to the host and is synced and presented by Run from then on.
    Shown& s = shown_[&w];
    if (s.sdl == nullptr) {
        // An invisible window gets no SDL window until it first becomes visible.
        if (!w.visible()) return;
        // A transparent layout gets a shaped window: only its painted pixels are the window.
        if (w.spec().transparent)
            s.sdl = SDL_CreateShapedWindow(w.title().c_str(), static_cast<unsigned>(w.x()), static_cast<unsigned>(w.y()),
                                           static_cast<unsigned>(w.width()), static_cast<unsigned>(w.height()),
                                           SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
        // A plain window is used when shaped creation was not tried or failed.
        if (s.sdl == nullptr)
            s.sdl = SDL_CreateWindow(w.title().c_str(), w.x(), w.y(), w.width(), w.height(),
                                     SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
        if (s.sdl == nullptr) return;
        // Whether shaping really took is recorded so Present sets a shape only on shaped windows.
        s.shaped = SDL_IsShapedWindow(s.sdl) == SDL_TRUE;
        SetWindowClass(s.sdl, w.className());
        s.w = w.width();
        s.h = w.height();
        s.x = w.x();
        s.y = w.y();
        // HitTest receives the Window pointer, so the Window must outlive its SDL window. Forget
        // and the destructor destroy the SDL window.
        SDL_SetWindowHitTest(s.sdl, &HitTest, &w);
        const unsigned wake = wakeEvent_;
        // The hook may run on another thread. It only pushes the registered wake event, which
        // makes a waiting Dispatch return so that Run processes the posted work.
        w.SetWorkPostedHook([wake] {
            SDL_Event e{};
            e.type = wake;
            SDL_PushEvent(&e);
        });
        w.Invalidate();
    }
    // A new size means the window surface no longer matches the old picture, so a repaint is
    // requested.
    if (s.w != w.width() || s.h != w.height()) {
        SDL_SetWindowSize(s.sdl, w.width(), w.height());
        s.w = w.width();
        s.h = w.height();
        w.Invalidate();
    }
    if (s.x != w.x() || s.y != w.y()) {
        SDL_SetWindowPosition(s.sdl, w.x(), w.y());
        s.x = w.x();
        s.y = w.y();
    }
    SDL_SetWindowTitle(s.sdl, w.title().c_str());
    // The icon is set only when its name changes. The name is recorded even when the image fails
    // to load, so a missing icon is not retried on every pass.
    if (s.icon != w.icon() && !w.icon().empty()) {
        if (cairo_surface_t* image = w.images().Get(w.icon())) {
            // The SDL surface wraps the cairo pixels in place, and the wrapper is freed once the
            // icon has been set from it.
            SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
                cairo_image_surface_get_data(image), cairo_image_surface_get_width(image),
                cairo_image_surface_get_height(image), 32, cairo_image_surface_get_stride(image),
                SDL_PIXELFORMAT_ARGB8888);
            if (icon != nullptr) {
                SDL_SetWindowIcon(s.sdl, icon);
                SDL_FreeSurface(icon);
            }
        }
        s.icon = w.icon();
    }
    // A window that has just been shown is raised and repainted because it has no content yet.
    if (w.visible() && !s.visible) {
        SDL_ShowWindow(s.sdl);
        SDL_RaiseWindow(s.sdl);
        s.visible = true;
        w.Invalidate();
    } else if (!w.visible() && s.visible) {
        SDL_HideWindow(s.sdl);
        s.visible = false;
    }
    // Minimizing applies only to a window that is already shown.
    if (w.minimized() && s.visible && !s.minimized) {
        SDL_MinimizeWindow(s.sdl);
        s.minimized = true;
    } else if (!w.minimized() && s.minimized) {
        SDL_RestoreWindow(s.sdl);
        SDL_RaiseWindow(s.sdl);
        s.minimized = false;
        w.Invalidate();
    }
}

void DisplayHost::Present(Window& w) {
    Shown& s = shown_[&w];
    // Nothing is rendered for a window without an SDL window, a hidden window or a window that is
    // not dirty.
    if (s.sdl == nullptr || !s.visible || !w.dirty()) return;
    cairo_surface_t* surface = w.Render();
    SDL_Surface* target = SDL_GetWindowSurface(s.sdl);
    if (target == nullptr) return;
    // cairo's ARGB32 pixels, as native 32-bit words, match SDL_PIXELFORMAT_ARGB8888, so the buffer
    // is wrapped without conversion.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
        cairo_image_surface_get_height(surface), 32, cairo_image_surface_get_stride(surface), SDL_PIXELFORMAT_ARGB8888);
    if (source != nullptr && s.shaped) {
        SDL_WindowShapeMode mode;
        mode.mode = ShapeModeBinarizeAlpha;
        // With a cutoff of 1, only fully transparent pixels fall outside the window's shape.
        mode.parameters.binarizationCutoff = 1;
        SDL_SetWindowShape(s.sdl, source, &mode);
    }
    if (source != nullptr) {
        // With no blending, the blit copies the pixels, alpha included, over the old contents
        // instead of compositing onto them.
        SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_FreeSurface(source);
        SDL_UpdateWindowSurface(s.sdl);
    }
}

// This is a linear search. Events for windows this host does not know, such as ones already
// forgotten, get null and are ignored.
Window* DisplayHost::ByWindowId(unsigned id) {
    for (auto& [w, s] : shown_)
        if (s.sdl != nullptr && SDL_GetWindowID(s.sdl) == id) return w;
    return nullptr;
}

void DisplayHost::Forget(Window& w) {
    auto it = shown_.find(&w);
    if (it == shown_.end()) return;
    w.SetWorkPostedHook(nullptr);
    if (it->second.sdl != nullptr) SDL_DestroyWindow(it->second.sdl);
    shown_.erase(it);
}

void DisplayHost::Dispatch(Window& active) {
    SDL_Event e;
    const auto now = std::chrono::steady_clock::now();
    // The wait is capped by the active window's next timer and by 50 ms, and it is at least 1 ms.
    // A timer due in 200 ms waits 50 ms, and an overdue one waits 1 ms.
    const int wait = static_cast<int>(std::min<long long>(active.TimeToNextTimer(now).count(), 50));
    // A zero return (timeout or error) goes back to Run, which fires the due timers.
    if (SDL_WaitEventTimeout(&e, std::max(1, wait)) == 0) return;
    // After the first event, everything already queued is drained without waiting.
    do {
        Window* target = nullptr;
        switch (e.type) {
            case SDL_MOUSEMOTION: target = ByWindowId(e.motion.windowID); if (target) target->MouseMove(e.motion.x, e.motion.y); break;
            case SDL_MOUSEBUTTONDOWN:
                target = ByWindowId(e.button.windowID);
                if (target && e.button.button == SDL_BUTTON_LEFT) target->MouseDown(e.button.x, e.button.y);
                break;
            case SDL_MOUSEBUTTONUP:
                target = ByWindowId(e.button.windowID);
                if (target && e.button.button == SDL_BUTTON_LEFT) target->MouseUp(e.button.x, e.button.y);
                break;
            case SDL_MOUSEWHEEL: {
                target = ByWindowId(e.wheel.windowID);
                int x = 0, y = 0;
                SDL_GetMouseState(&x, &y);
                // Wheel events carry no pointer position here, so the current mouse position is
                // read. One notch becomes a delta of 40.
                if (target) target->Wheel(x, y, e.wheel.y * 40);
                break;
            }
            case SDL_KEYDOWN: {
                target = ByWindowId(e.key.windowID);
                Key key;
                if (target && MapKey(e.key.keysym, key)) target->KeyDown(key);
                break;
            }
            case SDL_TEXTINPUT:
                target = ByWindowId(e.text.windowID);
                if (target) target->TextInput(e.text.text);
                break;
            case SDL_WINDOWEVENT:
                target = ByWindowId(e.window.windowID);
                if (target == nullptr) break;
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    // A close request handler may refuse the close. Without a handler the window
                    // closes directly.
                    if (target->onCloseRequest) target->onCloseRequest();
                    else target->Close();
                } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    target->Invalidate();
                } else if (e.window.event == SDL_WINDOWEVENT_RESTORED) {
                    // shown_ is updated together with the window, so the next Sync sees no
                    // difference and does not restore or minimize the window again.
                    target->Restore();
                    shown_[target].minimized = false;
                    target->Invalidate();
                } else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                    target->Minimize();
                    shown_[target].minimized = true;
                } else if (e.window.event == SDL_WINDOWEVENT_MOVED) {
                    target->Move(e.window.data1, e.window.data2);
                    // The recorded position follows the move so that Sync does not move the window
                    // back.
                    shown_[target].x = e.window.data1;
                    shown_[target].y = e.window.data2;
                }
                break;
            // A quit request goes to the window whose loop is running.
            case SDL_QUIT:
                if (active.onCloseRequest) active.onCloseRequest();
                else active.Close();
                break;
            default:
                break;
        }
    } while (SDL_PollEvent(&e) != 0);
}

// Nested Runs for modal dialogs keep serving every known window, so owners still repaint while a
// dialog runs.
int DisplayHost::Run(Window& window) {
    window.BindToCurrentThread();
    while (!window.closed()) {
        // Pending work and timers of all known windows are handled each pass, not only those of
        // the run window.
        for (auto& [w, s] : shown_) {
            w->ProcessPending();
            w->FireDueTimers(std::chrono::steady_clock::now());
        }
        window.ProcessPending();
        window.FireDueTimers(std::chrono::steady_clock::now());
        // The run window is synced first, so on its first pass it gets its SDL window before the
        // presenting loop below.
        Sync(window);
        for (auto& [w, s] : shown_) {
            Sync(*w);
            Present(*w);
        }
        // A close caused by timers or hand-overs ends the loop before it waits again.
        if (window.closed()) break;
        Dispatch(window);
    }
    window.ProcessPending();  // no hand-over is left waiting
    // Dropping the SDL window makes a closed dialog vanish while the owner's loop carries on.
    Forget(window);
    return window.closeCode();
}

int DisplayHost::RunModal(Window& dialog, Window* owner) {
    // The scope object lives across the whole nested Run of the dialog.
    ModalScope modal(dialog, owner);
    return Run(dialog);
}

void DisplayHost::PresentNow(Window& window) {
    // Sync comes first so a window not shown yet gets its SDL window. Present still paints only a
    // visible, dirty window.
    Sync(window);
    Present(window);
}

bool DisplayHost::WorkArea(int& width, int& height) const {
    SDL_Rect usable;
    // The usable bounds of the first display are the desktop area SDL reports as free for windows.
    if (!ok_ || SDL_GetDisplayUsableBounds(0, &usable) != 0) return false;
    width = usable.w;
    height = usable.h;
    return true;
}

}  // namespace kv::toolkit
