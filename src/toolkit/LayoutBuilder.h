#pragma once
// Builds control trees from the XML layouts of the skin package (format: src/toolkit/README.md).
#include <memory>
#include <string>
#include <vector>

#include "SkinPackage.h"
#include "toolkit/Control.h"

namespace kv::toolkit {

struct FontSpec {
    std::string family = "Tahoma";
    int size = 12;  // pixels
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

struct WindowSpec {
    int width = 0;
    int height = 0;
    Insets sizeBox;
    Rect caption;  // the band that drags the window (left, top, right, bottom as insets)
    int roundX = 0, roundY = 0;
    uint32_t linkColor = 0xFF0000FF;
    uint32_t linkHoverColor = 0xFFE18407;
    uint32_t disabledTextColor = 0xFFA7A6AA;
    uint32_t defaultTextColor = 0xFF000000;
    bool transparent = false;
    std::vector<FontSpec> fonts;
};

// The window layout: window attributes, fonts and the control tree. False with a reason.
bool BuildWindowLayout(const SkinPackage& package, const std::string& file, WindowSpec& window,
                       std::unique_ptr<Control>& root, std::string& error);
// A control tree from another file of the package (no window attributes).
std::unique_ptr<Control> BuildControlTree(const SkinPackage& package, const std::string& file, std::string& error);

}  // namespace kv::toolkit
