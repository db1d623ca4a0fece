// kv-bench-window: timings of the installer window.
//   kv-bench-window repaint [N]         full repaints of the 650 x 560 main window, offscreen
//   kv-bench-window first-frame CMD...  starts CMD and waits until a window of the installer's
//                                       class shows drawn pixels; prints the time since the start
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SkinPackage.h"
#include "toolkit/Window.h"

// Passed to posix_spawn so the started program inherits this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Converts a duration to fractional milliseconds.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The first Render happens before the loop, so one-time setup costs stay out of the timings. Each
// run calls Invalidate first, so every timed Render redraws the whole window.
int Repaint(int n) {
    kv::toolkit::Window window(kv::SkinPackage::Embedded());
    std::string error;
    if (!window.Load("InstallMainWnd.xml", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    window.Resize(650, 560);
    window.SelectPage(window.Find("set_layout"), 0);  // the licence: the most text
    window.SetText(window.Find("license_text"), window.Find("license_english")->text);
    window.Render();
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        window.Invalidate();
        const auto t0 = Clock::now();
        window.Render();
        times.push_back(Ms(Clock::now() - t0));
    }
    std::sort(times.begin(), times.end());
    // Percentiles are picked by index into the sorted times: with n = 200, the median is
    // times[100] and p95 is times[190]. main keeps n at 10 or more, so the indices stay in range.
    std::printf("full repaint 650x560: median %.2f ms, p95 %.2f ms, max %.2f ms (%d runs)\n", times[times.size() / 2],
                times[times.size() * 95 / 100], times.back(), n);
    return 0;
}

// Frees both strings XGetClassHint allocates; a window without a class hint gives false.
bool HasClass(Display* d, ::Window w, const char* name) {
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint) == 0) return false;
    const bool match = hint.res_class != nullptr && std::strcmp(hint.res_class, name) == 0;
    if (hint.res_class) XFree(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    return match;
}

// The clock starts before the spawn. Top-level windows are polled every 0.5 ms for up to 10 s, and
// the first viewable window of the class whose sampled pixel is not black ends the wait.
int FirstFrame(char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 1;
    const auto start = Clock::now();
    pid_t pid = -1;
    // argv[0] is used as a path because posix_spawn does not search PATH. argv is the tail of
    // main's argv, so it keeps its null terminator.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return 1;
    double shown = -1;
    while (shown < 0 && Ms(Clock::now() - start) < 10000) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && shown < 0; ++i) {
            XWindowAttributes a{};
            if (!HasClass(d, children[i], "KESTROVANE_UI_Frame") || XGetWindowAttributes(d, children[i], &a) == 0 ||
                a.map_state != IsViewable)
                continue;
            // Drawn: the install button's middle is no longer the unpainted black.
            XImage* image = XGetImage(d, children[i], a.width / 2, 190, 1, 1, AllPlanes, ZPixmap);
            if (image != nullptr) {
                // The mask keeps the 24 colour bits, so any non-black pixel counts as drawn.
                if ((XGetPixel(image, 0, 0) & 0xFFFFFF) != 0) shown = Ms(Clock::now() - start);
                XDestroyImage(image);
            }
        }
        if (children) XFree(children);
        if (shown < 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // The child is stopped and reaped even on a timeout, before the failure exit below.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(d);
    if (shown < 0) return 1;
    std::printf("first frame after %.1f ms\n", shown);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // N is at least 10; a non-numeric N reads as 0 through atoi and becomes 10.
    if (mode == "repaint") return Repaint(argc > 2 ? std::max(10, std::atoi(argv[2])) : 200);
    if (mode == "first-frame" && argc > 2) return FirstFrame(argv + 2);
    std::fprintf(stderr, "usage: kv-bench-window repaint [N] | first-frame CMD...\n");
    // Exit code 64 marks wrong usage.
    return 64;
}
