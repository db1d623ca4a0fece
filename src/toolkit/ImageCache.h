#pragma once
// Named images: pictures of the skin package (PNG) loaded on first use, and in-memory ARGB
// bitmaps registered under a name.
#include <cairo.h>

#include <map>
#include <string>

#include "SkinPackage.h"

namespace kv::toolkit {

class ImageCache {
public:
    explicit ImageCache(const SkinPackage& package) : package_(package) {}
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The image of that name, or null (owned by the cache).
    cairo_surface_t* Get(const std::string& name);
    // Takes a reference to the surface; a later registration of the name replaces it.
    void Register(const std::string& name, cairo_surface_t* surface);
    bool Exists(const std::string& name);

private:
    static std::string Key(const std::string& name);
    const SkinPackage& package_;
    std::map<std::string, cairo_surface_t*> images_;
};

}  // namespace kv::toolkit
