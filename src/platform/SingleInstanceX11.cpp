/*
 * Finds a top-level X11 window whose WM_CLASS class or instance name equals the given string and
 * brings it forward. ActivateExistingWindow opens its own display connection, searches with
 * FindByClass, which tests candidates with HasClass, sends the activation request, raises and
 * focuses the window, and closes the connection, so no state survives between calls.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

#include "platform/SingleInstance.h"

namespace kv::platform {
namespace {

// Class and instance names are compared exactly and case-sensitively; a window without WM_CLASS
// never matches, and the strings Xlib returned are freed here.
bool HasClass(Display* d, ::Window w, const std::string& className) {
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint) == 0) return false;
    const bool match = (hint.res_class != nullptr && className == hint.res_class) ||
                       (hint.res_name != nullptr && className == hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    if (hint.res_name != nullptr) XFree(hint.res_name);
    return match;
}

// Top-level windows: the root's children, and one level below them for window managers that
// reparent clients into frames.
::Window FindByClass(Display* d, const std::string& className) {
    std::vector<::Window> level = {DefaultRootWindow(d)};
    // Breadth first over two levels: the root's children are all tested before any grandchild, and
    // the first match in XQueryTree's order wins.
    for (int depth = 0; depth < 2; ++depth) {
        std::vector<::Window> next;
        for (::Window parent : level) {
            ::Window root = 0, up = 0, *children = nullptr;
            unsigned count = 0;
            // A window that cannot be queried, e.g. one destroyed meanwhile, is skipped and the
            // search goes on.
            if (XQueryTree(d, parent, &root, &up, &children, &count) == 0) continue;
            for (unsigned i = 0; i < count; ++i) next.push_back(children[i]);
            if (children != nullptr) XFree(children);
        }
        for (::Window w : next)
            if (HasClass(d, w, className)) return w;
        level = std::move(next);
    }
    return 0;
}

}  // namespace

bool ActivateExistingWindow(const std::string& className) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    const ::Window w = FindByClass(d, className);
    if (w != 0) {
        // Ask the window manager first; without one, raise and focus it ourselves.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // a request from a pager-like tool: honoured even without a timestamp
        e.xclient.data.l[1] = CurrentTime;
        // Sent to the root window with these masks so the window manager receives the request.
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XMapRaised(d, w);
        XWindowAttributes attributes{};
        // Focus is set only on a viewable window, since XSetInputFocus on an unmapped one raises
        // an X error.
        if (XGetWindowAttributes(d, w, &attributes) != 0 && attributes.map_state == IsViewable)
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
        // XSync flushes the requests before the connection closes.
        XSync(d, False);
    }
    XCloseDisplay(d);
    return w != 0;
}

}  // namespace kv::platform
