/*
 * Loads named PNG images from the skin package on first request and keeps them, keyed by
 * SkinPackage::Key of the name, together with surfaces registered by the program. The cache holds
 * one reference per stored surface and releases all of them when it is destroyed. A null entry
 * records a name that could not be loaded.
 */
#include "toolkit/ImageCache.h"

#include <cstring>

namespace kv::toolkit {
namespace {

struct Reader {
    const std::string* data;
    size_t at;
};

// Feeds cairo's PNG reader from the bytes in memory. A request for more bytes than remain reports
// a read error, which makes the load fail.
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->data->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

ImageCache::~ImageCache() {
    for (auto& [name, surface] : images_)
        if (surface != nullptr) cairo_surface_destroy(surface);
}

std::string ImageCache::Key(const std::string& name) { return SkinPackage::Key(name); }

cairo_surface_t* ImageCache::Get(const std::string& name) {
    const std::string key = Key(name);
    auto it = images_.find(key);
    if (it != images_.end()) return it->second;
    cairo_surface_t* surface = nullptr;
    std::string bytes;
    if (package_.Read(name, bytes)) {
        Reader reader{&bytes, 0};
        surface = cairo_image_surface_create_from_png_stream(&ReadPng, &reader);
        // A failed decode still returns a surface object in an error state, so it is destroyed and
        // the name is stored as null.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
    }
    images_[key] = surface;  // a missing picture is remembered as missing
    return surface;
}

// Registering also replaces a name remembered as missing, so later Get calls return the registered
// surface.
void ImageCache::Register(const std::string& name, cairo_surface_t* surface) {
    const std::string key = Key(name);
    auto it = images_.find(key);
    if (it != images_.end() && it->second != nullptr) cairo_surface_destroy(it->second);
    // The cache takes its own reference, and the caller keeps and releases its own.
    images_[key] = cairo_surface_reference(surface);
}

bool ImageCache::Exists(const std::string& name) { return Get(name) != nullptr; }

}  // namespace kv::toolkit
