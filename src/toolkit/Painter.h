#pragma once
// Drawing a control tree with cairo, and text with pango (markup runs, fallback fonts,
// right-to-left and complex scripts).
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

#include "toolkit/Control.h"
#include "toolkit/ImageCache.h"
#include "toolkit/LayoutBuilder.h"
#include "toolkit/Markup.h"

namespace kv::toolkit {

struct PaintContext {
    const WindowSpec* window = nullptr;
    ImageCache* images = nullptr;
    std::string language;          // BCP 47 tag for the text shaper ("ja", "zh-cn", "ar", ...)
    const Control* hoverLink = nullptr;
    int hoverLinkIndex = -1;
};

// Lays out positions and sizes of the tree inside r.
void Arrange(Control& control, const Rect& r);
// Paints the tree (and an open combo's list on top).
void PaintTree(cairo_t* cr, Control& root, const PaintContext& ctx);
// The height of an open combo list (its rows, at most the drop height).
int ComboListHeight(const Control& c);
// The height of a container's content (for scrolling areas).
int ContentHeight(const Control& c);
// Paints one control (and its children) onto a surface, e.g. over a picture drawn there.
void PaintControlOnto(cairo_t* cr, Control& control, const PaintContext& ctx);
// Draws an image (whole, or its source rectangle) into dest.
void DrawImage(cairo_t* cr, cairo_surface_t* image, const ImageRef& ref, const Rect& dest);
void DrawNamedImage(cairo_t* cr, ImageCache& images, const std::string& name, const Rect& dest);

// The pango layout of a control's text, ready to draw at the text rectangle's origin; the link
// of each byte range is looked up with LinkAtIndex.
struct TextLayout {
    PangoLayout* layout = nullptr;  // owned
    MarkupText markup;
    std::vector<std::pair<size_t, int>> runStarts;  // byte offset of each run and its link
    Rect box;                                       // where the text goes
    ~TextLayout();
    int LinkAtIndex(int byteIndex) const;
};
void MakeTextLayout(cairo_t* cr, const Control& c, const PaintContext& ctx, TextLayout& out);
// The link under window point (x, y) in a text control, -1 when none.
int LinkAt(const Control& c, const PaintContext& ctx, int x, int y);

}  // namespace kv::toolkit
