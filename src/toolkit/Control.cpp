/*
 * Parses the string forms of skin attributes (rectangles, image references, colours) and answers
 * tree queries on controls by walking parent pointers upward or children downward. The parsers
 * fall back to neutral values on bad input, so a layout with an unreadable attribute still builds.
 */
#include "toolkit/Control.h"

#include <cstdlib>
#include <cstring>

namespace kv::toolkit {

namespace {
// Source and dest are written as left,top,right,bottom and stored as origin plus size:
// "10,20,110,64" gives x 10, y 20, w 100, h 44. Fewer than four numbers reject the rect.
bool ParseRect(const std::string& v, Rect& r) {
    int a[4];
    if (ParseFourInts(v.c_str(), a) != 4) return false;
    r = Rect{a[0], a[1], a[2] - a[0], a[3] - a[1]};
    return true;
}

// Returns the text between the quotes after key=; a missing key or an unclosed quote gives an
// empty string.
std::string Quoted(const std::string& v, const std::string& key) {
    const size_t at = v.find(key + "='");
    if (at == std::string::npos) return "";
    const size_t start = at + key.size() + 2;
    const size_t end = v.find('\'', start);
    return end == std::string::npos ? "" : v.substr(start, end - start);
}
}  // namespace

int ParseFourInts(const char* text, int out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = 0;
    if (text == nullptr) return 0;
    const char* p = text;
    // Commas and spaces separate the numbers. Reading stops where strtol finds no digits, and the
    // slots not reached stay 0.
    for (int i = 0; i < 4; ++i) {
        while (*p == ',' || *p == ' ') ++p;
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p) return i;
        out[i] = static_cast<int>(v);
        p = end;
    }
    return 4;
}

ImageRef ParseImageAttribute(const std::string& value) {
    ImageRef ref;
    // A value without a single quote is a bare file name with no source or dest.
    if (value.find('\'') == std::string::npos) {
        ref.file = value;
        return ref;
    }
    ref.file = Quoted(value, "file");
    ref.hasSource = ParseRect(Quoted(value, "source"), ref.source);
    ref.hasDest = ParseRect(Quoted(value, "dest"), ref.dest);
    return ref;
}

uint32_t ParseColor(const std::string& value) {
    std::string hex = value;
    if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
    const uint32_t v = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    // Six or fewer hex digits get full alpha, so "#336699" becomes 0xFF336699, while "#80336699"
    // keeps its 0x80 alpha.
    return hex.size() > 6 ? v : (0xFF000000u | v);
}

bool Control::IsShown() const {
    for (const Control* c = this; c != nullptr; c = c->parent) {
        if (!c->visible) return false;
        const Control* p = c->parent;
        // A page of a tab layout counts as shown only when its index among the parent's children
        // equals selectedPage.
        if (p != nullptr && p->kind == Kind::TabLayout) {
            int index = 0;
            for (const auto& child : p->children) {
                if (child.get() == c) break;
                ++index;
            }
            if (index != p->selectedPage) return false;
        }
    }
    return true;
}

bool Control::IsEnabledInTree() const {
    for (const Control* c = this; c != nullptr; c = c->parent)
        if (!c->enabled) return false;
    return true;
}

Control* Control::Find(const std::string& controlName) {
    if (name == controlName) return this;
    for (auto& c : children)
        if (Control* found = c->Find(controlName)) return found;
    return nullptr;
}

int Control::VisibleItemCount() const {
    int n = 0;
    for (const auto& i : items) n += i.visible ? 1 : 0;
    return n;
}

}  // namespace kv::toolkit
