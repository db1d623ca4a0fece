// kv-x11-shot OUTPUT.png [WINDOW-ID]: a screenshot of the X display (or of one window) as PNG.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kv-x11-shot OUTPUT.png [WINDOW-ID]\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "kv-x11-shot: no display\n");
        return 1;
    }
    // The id is parsed with base 0, so decimal and 0x-prefixed hex both work. Without an id the
    // root window, the whole screen, is captured.
    Window w = argc > 2 ? static_cast<Window>(std::strtoul(argv[2], nullptr, 0)) : DefaultRootWindow(d);
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) == 0) return 1;
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) return 1;
    // RGB24 stores each pixel as a 32-bit word with the top byte unused. The copy keeps the low 24
    // bits of each X pixel, so colours are right only when the visual packs pixels as 0xRRGGBB.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            auto* out = reinterpret_cast<uint32_t*>(data + y * stride) + x;
            *out = static_cast<uint32_t>(p & 0xFFFFFF);
        }
    // Required after writing directly into the surface's data and before cairo reads it.
    cairo_surface_mark_dirty(s);
    const int rc = cairo_surface_write_to_png(s, argv[1]) == CAIRO_STATUS_SUCCESS ? 0 : 1;
    cairo_surface_destroy(s);
    XDestroyImage(image);
    XCloseDisplay(d);
    return rc;
}
