/*
 * Lays out and paints a control tree onto a cairo context, with text shaped by pango. Arrange
 * gives each control its rectangle, top-down, before painting. PaintTree then draws each visible
 * control in tree order (background, progress fill, state image, text, border, focus frame,
 * children, scroll bar), each clipped to its rectangle. Open combo lists are painted afterwards so
 * they lie above everything else. MakeTextLayout serves both painting and LinkAt's hit tests, so
 * both see the same wrapping, alignment and link byte ranges.
 */
#include "toolkit/Painter.h"

#include <algorithm>
#include <cmath>

namespace kv::toolkit {
namespace {
void PaintControl(cairo_t* cr, Control& c, const PaintContext& ctx);
}  // namespace
// Declared here so PaintComboList can call it; it is defined outside the anonymous namespace
// because the header exports it.
int ComboListHeight(const Control& c);

namespace {

// Splits 0xAARRGGBB into cairo's 0 to 1 components; for example 0xFF0000FF gives red 0, green 0,
// blue 1 and alpha 1.
void SetColor(cairo_t* cr, uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0,
                          ((argb >> 24) & 0xff) / 255.0);
}

// Family list with the fallbacks the skin's Windows fonts need here.
std::string Families(const std::string& family) {
    // Pango reads the comma-separated family string as an ordered list, so the skin's own family
    // is tried before any fallback.
    return family + ",Noto Sans,Noto Sans Arabic,Noto Sans Thai,Noto Sans Devanagari,Noto Sans CJK JP,Noto Sans CJK SC";
}

// A negative or out-of-range index falls back to the window's first font. With no window or no
// fonts it falls back to a default FontSpec (Tahoma, 12). For example, index 5 with three fonts
// gives fonts[0].
const FontSpec& FontOf(const PaintContext& ctx, int index) {
    static const FontSpec fallback;
    if (ctx.window == nullptr || index < 0 || static_cast<size_t>(index) >= ctx.window->fonts.size()) {
        if (ctx.window != nullptr && !ctx.window->fonts.empty()) return ctx.window->fonts[0];
        return fallback;
    }
    return ctx.window->fonts[static_cast<size_t>(index)];
}

// The size is absolute (pixels times PANGO_SCALE), so it does not follow the surface's resolution.
// The caller frees the returned description. Underline is not part of a description;
// MakeTextLayout adds it as an attribute.
PangoFontDescription* Describe(const FontSpec& f) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, Families(f.family).c_str());
    pango_font_description_set_absolute_size(d, f.size * PANGO_SCALE);
    pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

// A disabled control (itself or an ancestor, as IsEnabledInTree decides) uses its own disabled
// colour, then the window's, then a fixed grey. Zero means unset at each step.
uint32_t TextColorOf(const Control& c, const PaintContext& ctx) {
    if (!c.IsEnabledInTree())
        return c.disabledTextColor != 0 ? c.disabledTextColor : (ctx.window ? ctx.window->disabledTextColor : 0xFFA7A6AA);
    if (c.textColor != 0) return c.textColor;
    return ctx.window != nullptr ? ctx.window->defaultTextColor : 0xFF000000;
}

// Picks one image by priority. A selected option or check box tries its selected images first,
// then come disabled, pushed, hot, focused and finally normal. Each step is skipped when its image
// is empty, so a control without a pushed image still shows hot while pressed.
const ImageRef& StateImage(const Control& c) {
    const bool enabled = c.IsEnabledInTree();
    if ((c.kind == Kind::Option || c.kind == Kind::CheckBox) && c.selected) {
        if (c.hot && !c.selectedHotImage.empty()) return c.selectedHotImage;
        if (!c.selectedImage.empty()) return c.selectedImage;
    }
    if (!enabled && !c.disabledImage.empty()) return c.disabledImage;
    if (c.pushed && !c.pushedImage.empty()) return c.pushedImage;
    if (c.hot && !c.hotImage.empty()) return c.hotImage;
    if (c.focused && !c.focusedImage.empty()) return c.focusedImage;
    return c.normalImage;
}

void PaintControl(cairo_t* cr, Control& c, const PaintContext& ctx);

void PaintText(cairo_t* cr, const Control& c, const PaintContext& ctx) {
    // Combos are skipped because PaintControl paints their current item through a temporary label.
    if (c.kind == Kind::Combo) return;
    // An empty edit is still laid out so that its caret can be drawn.
    if (c.text.empty() && c.kind != Kind::Edit) return;
    TextLayout t;
    MakeTextLayout(cr, c, ctx, t);
    if (t.layout == nullptr) return;
    cairo_save(cr);
    cairo_rectangle(cr, t.box.x, t.box.y, t.box.w, t.box.h);
    cairo_clip(cr);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(t.layout, &width, &height);
    double y = t.box.y;
    // Scrolling texts start at the box top, shifted up by scrollY. Other texts are placed by
    // valign; for example, a 16 px text in a 40 px box with center starts 12 px down.
    if (c.kind == Kind::RichEdit || c.multiline) y -= c.scrollY;
    else if (c.valign == "center") y += (t.box.h - height) / 2.0;
    else if (c.valign == "bottom") y += t.box.h - height;
    if (c.kind == Kind::Edit && c.focused && c.anchor != c.caret) {
        // Selection highlight.
        const int a = static_cast<int>(std::min(c.anchor, c.caret));
        const int b = static_cast<int>(std::max(c.anchor, c.caret));
        PangoRectangle ra, rb;
        pango_layout_index_to_pos(t.layout, a, &ra);
        pango_layout_index_to_pos(t.layout, b, &rb);
        cairo_set_source_rgba(cr, 0.2, 0.45, 0.9, 0.35);
        cairo_rectangle(cr, t.box.x + ra.x / PANGO_SCALE, y, (rb.x - ra.x) / PANGO_SCALE, height);
        cairo_fill(cr);
    }
    SetColor(cr, TextColorOf(c, ctx));
    cairo_move_to(cr, t.box.x, y);
    pango_cairo_show_layout(cr, t.layout);
    if (c.kind == Kind::Edit && c.focused) {
        PangoRectangle pos;
        pango_layout_index_to_pos(t.layout, static_cast<int>(c.caret), &pos);
        SetColor(cr, 0xFF202020);
        // The caret is a 1 px bar at least 12 px tall, so it stays visible when the layout's
        // height is smaller.
        cairo_rectangle(cr, t.box.x + pos.x / PANGO_SCALE, y, 1, std::max(height, 12));
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// Draws the open list below the combo, 24 px per visible item, scrolled by the combo's scrollY.
// Hidden items take no row: row counts visible items while i indexes all items. This matches the
// row arithmetic in Window::MouseDown and Window::SelectComboItem.
void PaintComboList(cairo_t* cr, const Control& c, const PaintContext& ctx) {
    const int rowH = 24;
    const int h = ComboListHeight(c);
    const Rect box{c.rect.x, c.rect.bottom(), c.rect.w, h};
    cairo_save(cr);
    SetColor(cr, 0xFFFFFFFF);
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_fill_preserve(cr);
    SetColor(cr, 0xFFBFBFBF);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_clip(cr);
    int row = 0;
    for (size_t i = 0; i < c.items.size(); ++i) {
        if (!c.items[i].visible) continue;
        const Rect r{box.x, box.y + row * rowH - c.scrollY, box.w, rowH};
        if (static_cast<int>(i) == c.curSel) {
            SetColor(cr, 0xFFE8F0FE);
            cairo_rectangle(cr, r.x, r.y, r.w, r.h);
            cairo_fill(cr);
        }
        // Each row goes through PaintText via a temporary label carrying the item's text, font and
        // colour, with 8 px side padding.
        Control item(Kind::Label);
        item.text = c.items[i].text;
        item.rect = r;
        item.font = c.font;
        item.textPadding = Insets{8, 0, 8, 0};
        item.textColor = c.textColor;
        PaintText(cr, item, ctx);
        ++row;
    }
    cairo_restore(cr);
}

// The thin vertical scroll bar of a scrolling area whose content is taller than the area.
void PaintScrollBar(cairo_t* cr, const Control& c) {
    // The thumb's height is the visible fraction of the rail, at least 24 px, and it moves over
    // the rest of the rail in proportion to scrollY. For example, rect.h 204 and content 400 give
    // a 200 px rail, a 102 px thumb and 98 px of travel; scrollY 98 of 196 puts the thumb 49 px
    // down.
    const int content = ContentHeight(c);
    if (content <= c.rect.h) return;
    const double railX = c.rect.right() - 8;
    SetColor(cr, 0xFFF0F2F5);
    cairo_rectangle(cr, railX, c.rect.y + 2, 6, c.rect.h - 4);
    cairo_fill(cr);
    const double visible = static_cast<double>(c.rect.h) / content;
    const double thumbH = std::max(24.0, (c.rect.h - 4) * visible);
    const double travel = (c.rect.h - 4) - thumbH;
    const double at = content > c.rect.h ? static_cast<double>(c.scrollY) / (content - c.rect.h) : 0;
    SetColor(cr, 0xFFC9CED6);
    cairo_rectangle(cr, railX, c.rect.y + 2 + travel * std::clamp(at, 0.0, 1.0), 6, thumbH);
    cairo_fill(cr);
}

void PaintChildren(cairo_t* cr, Control& c, const PaintContext& ctx) {
    // A tab layout paints only its selected page. Other containers paint children in order, so
    // later siblings cover earlier ones.
    if (c.kind == Kind::TabLayout) {
        if (c.selectedPage >= 0 && static_cast<size_t>(c.selectedPage) < c.children.size())
            PaintControl(cr, *c.children[static_cast<size_t>(c.selectedPage)], ctx);
        return;
    }
    for (auto& child : c.children) PaintControl(cr, *child, ctx);
}

void PaintControl(cairo_t* cr, Control& c, const PaintContext& ctx) {
    // A hidden or empty-sized control skips its whole subtree.
    if (!c.visible || c.rect.w <= 0 || c.rect.h <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, c.rect.x, c.rect.y, c.rect.w, c.rect.h);
    cairo_clip(cr);
    if (c.bkColor != 0) {
        SetColor(cr, c.bkColor);
        cairo_paint(cr);
    }
    if (!c.bkImage.empty()) DrawImage(cr, ctx.images->Get(c.bkImage.file), c.bkImage, c.rect);
    if (c.kind == Kind::Progress) {
        // range is at least 1, so min equal to max does not divide by zero. For example, min 0,
        // max 200 and value 50 fill a quarter of the width.
        const double range = std::max(1, c.maxValue - c.minValue);
        const double f = std::clamp((c.value - c.minValue) / range, 0.0, 1.0);
        const Rect fore{c.rect.x, c.rect.y, static_cast<int>(std::lround(c.rect.w * f)), c.rect.h};
        if (fore.w > 0 && !c.foreImage.empty()) {
            cairo_save(cr);
            cairo_rectangle(cr, fore.x, fore.y, fore.w, fore.h);
            cairo_clip(cr);
            // The fore image is drawn over the whole rectangle but clipped to the filled part, so
            // it is revealed rather than squeezed.
            DrawImage(cr, ctx.images->Get(c.foreImage.file), c.foreImage, c.rect);
            cairo_restore(cr);
        }
    }
    const ImageRef& state = StateImage(c);
    if (!state.empty()) DrawImage(cr, ctx.images->Get(state.file), state, c.rect);
    if (c.kind == Kind::Combo && c.curSel >= 0 && static_cast<size_t>(c.curSel) < c.items.size()) {
        Control shown(Kind::Label);
        shown.text = c.items[static_cast<size_t>(c.curSel)].text;
        shown.rect = c.rect;
        shown.font = c.font;
        shown.textColor = c.textColor;
        // Without its own left padding, a combo's text gets 8 px on the left and keeps 28 px clear
        // at the right edge.
        shown.textPadding = c.textPadding.l == 0 ? Insets{8, 0, 28, 0} : c.textPadding;
        PaintText(cr, shown, ctx);
    } else {
        PaintText(cr, c, ctx);
    }
    if (c.borderSize > 0 && c.borderColor != 0) {
        SetColor(cr, c.borderColor);
        cairo_set_line_width(cr, c.borderSize);
        // A cairo stroke is centred on its path, so insetting by half the width keeps the whole
        // border inside the clip.
        const double half = c.borderSize / 2.0;
        cairo_rectangle(cr, c.rect.x + half, c.rect.y + half, c.rect.w - c.borderSize, c.rect.h - c.borderSize);
        cairo_stroke(cr);
    }
    if (c.focused && c.kind != Kind::Edit) {
        // The focus is visible: a dotted frame inside the control.
        const double dash[] = {1.0, 2.0};
        // The dash is 1 px on and 2 px off; the 0.5 offsets put the 1 px line on whole pixels.
        cairo_set_dash(cr, dash, 2, 0);
        cairo_set_line_width(cr, 1);
        SetColor(cr, 0xFF404040);
        cairo_rectangle(cr, c.rect.x + 1.5, c.rect.y + 1.5, c.rect.w - 3, c.rect.h - 3);
        cairo_stroke(cr);
    }
    PaintChildren(cr, c, ctx);
    // The scroll bar comes after the children, so it lies above them.
    if (c.vscroll) PaintScrollBar(cr, c);
    cairo_restore(cr);
}

// Collects open combos in paint order, using the same visibility and selected-page rules as
// PaintChildren, so a combo on a page that is not shown gets no list.
void FindDropped(Control& c, std::vector<Control*>& out) {
    if (!c.visible) return;
    if (c.kind == Kind::Combo && c.dropped) out.push_back(&c);
    if (c.kind == Kind::TabLayout) {
        if (c.selectedPage >= 0 && static_cast<size_t>(c.selectedPage) < c.children.size())
            FindDropped(*c.children[static_cast<size_t>(c.selectedPage)], out);
        return;
    }
    for (auto& child : c.children) FindDropped(*child, out);
}

}  // namespace

// Allows 24 px per visible item, capped at dropHeight, or 240 px when that is unset; for example,
// 15 items give 360, cut to 240.
int ComboListHeight(const Control& c) {
    return std::min(c.VisibleItemCount() * 24, c.dropHeight > 0 ? c.dropHeight : 240);
}

// Measures from the area's top to the lowest visible, non-floating child's bottom plus its bottom
// padding. It adds scrollY back, because Arrange shifts children up by it, and then adds the
// bottom inset. For example, rect.y 100, scrollY 30, a lowest bottom of 370 and inset 10 give 310.
int ContentHeight(const Control& c) {
    int bottom = c.rect.y;
    for (const auto& child : c.children)
        if (child->visible && !child->floating) bottom = std::max(bottom, child->rect.bottom() + child->padding.b);
    return bottom + c.scrollY - c.rect.y + c.inset.b;
}

// Unlike PaintTree, this does not paint open combo lists.
void PaintControlOnto(cairo_t* cr, Control& control, const PaintContext& ctx) { PaintControl(cr, control, ctx); }

TextLayout::~TextLayout() {
    if (layout != nullptr) g_object_unref(layout);
}

// runStarts is in ascending offset order, so the last run starting at or before byteIndex holds
// it. For example, starts 0 (link -1), 6 (link 0) and 12 (link -1) give link 0 for index 8.
int TextLayout::LinkAtIndex(int byteIndex) const {
    int link = -1;
    for (const auto& [start, runLink] : runStarts) {
        if (static_cast<int>(start) > byteIndex) break;
        link = runLink;
    }
    return link;
}

// Joins all runs into one string and records each run's start offset and link. Each run's font,
// colour and underline become pango attributes over its byte range. The layout's base font is the
// control's font, and runs only override it.
void MakeTextLayout(cairo_t* cr, const Control& c, const PaintContext& ctx, TextLayout& out) {
    out.box = Rect{c.rect.x + c.textPadding.l, c.rect.y + c.textPadding.t, c.rect.w - c.textPadding.l - c.textPadding.r,
                   c.rect.h - c.textPadding.t - c.textPadding.b};
    if (c.kind == Kind::CheckBox || c.kind == Kind::Option) {
        // Applied only when no left padding is set, so skins that pad the text themselves are not
        // shifted twice.
        if (c.textPadding.l == 0) out.box.x += 20, out.box.w -= 20;  // room for the box
    }
    out.layout = pango_cairo_create_layout(cr);
    PangoContext* context = pango_layout_get_context(out.layout);
    if (!ctx.language.empty()) pango_context_set_language(context, pango_language_from_string(ctx.language.c_str()));
    // The layout is told its context changed after the language is set, so shaping uses that
    // language.
    pango_layout_context_changed(out.layout);
    const FontSpec& base = FontOf(ctx, c.font);
    PangoFontDescription* baseDesc = Describe(base);
    pango_layout_set_font_description(out.layout, baseDesc);
    pango_font_description_free(baseDesc);

    if (c.showHtml) {
        out.markup = ParseMarkup(c.text);
    } else {
        // Without showHtml the whole text is one unstyled run, so braces show as typed.
        out.markup.runs.push_back(TextRun{c.text, -1, 0, false, -1});
    }
    std::string plain;
    PangoAttrList* attrs = pango_attr_list_new();
    for (const auto& run : out.markup.runs) {
        const unsigned start = static_cast<unsigned>(plain.size());
        out.runStarts.emplace_back(plain.size(), run.link);
        plain += run.text;
        const unsigned end = static_cast<unsigned>(plain.size());
        auto add = [&](PangoAttribute* a) {
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(attrs, a);
        };
        if (run.font >= 0) {
            const FontSpec& f = FontOf(ctx, run.font);
            PangoFontDescription* d = Describe(f);
            add(pango_attr_font_desc_new(d));
            pango_font_description_free(d);
            if (f.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        } else if (base.underline) {
            add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        }
        uint32_t color = run.color;
        // The hovered link takes the hover colour over any {c} colour. Other links keep their own
        // colour, or use the window's link colour when they have none.
        if (run.link >= 0 && ctx.hoverLink == &c && ctx.hoverLinkIndex == run.link && ctx.window != nullptr)
            color = ctx.window->linkHoverColor;
        else if (run.link >= 0 && color == 0 && ctx.window != nullptr)
            color = ctx.window->linkColor;
        if (color != 0)
            add(pango_attr_foreground_new(static_cast<guint16>(((color >> 16) & 0xff) * 257),
                                          static_cast<guint16>(((color >> 8) & 0xff) * 257),
                                          static_cast<guint16>((color & 0xff) * 257)));
        if (run.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    }
    pango_layout_set_text(out.layout, plain.c_str(), static_cast<int>(plain.size()));
    pango_layout_set_attributes(out.layout, attrs);
    pango_attr_list_unref(attrs);
    const bool wrap = c.multiline || c.kind == Kind::RichEdit || (c.kind == Kind::Text && plain.find('\n') != std::string::npos);
    // Text controls always get word wrapping at the box width; other single-line controls are
    // ellipsized at the end instead.
    if (wrap || c.kind == Kind::Text) {
        pango_layout_set_width(out.layout, std::max(1, out.box.w) * PANGO_SCALE);
        pango_layout_set_wrap(out.layout, PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(out.layout, std::max(1, out.box.w) * PANGO_SCALE);
        pango_layout_set_ellipsize(out.layout, PANGO_ELLIPSIZE_END);
    }
    pango_layout_set_auto_dir(out.layout, TRUE);
    // The layout's alignment is absolute; pango reads it relative to a right-to-left paragraph.
    const bool rtl = pango_layout_get_direction(out.layout, 0) == PANGO_DIRECTION_RTL;
    PangoAlignment alignment = PANGO_ALIGN_LEFT;
    if (c.align == "center") alignment = PANGO_ALIGN_CENTER;
    else if (c.align == "right") alignment = rtl ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
    else alignment = rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(out.layout, alignment);
}

int LinkAt(const Control& c, const PaintContext& ctx, int x, int y) {
    // A 1x1 surface is enough because only the layout's metrics are needed.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    TextLayout t;
    MakeTextLayout(cr, c, ctx, t);
    int link = -1;
    if (t.markup.linkCount > 0) {
        int w = 0, h = 0;
        pango_layout_get_pixel_size(t.layout, &w, &h);
        // The text is offset by the same scroll and centring rules as in PaintText, and the point
        // is made relative to the box before pango_layout_xy_to_index.
        double top = t.box.y;
        if (c.kind == Kind::RichEdit || c.multiline) top -= c.scrollY;
        else if (c.valign == "center") top += (t.box.h - h) / 2.0;
        int index = 0, trailing = 0;
        // A point outside the text's lines returns false and leaves link at -1.
        if (pango_layout_xy_to_index(t.layout, (x - t.box.x) * PANGO_SCALE, static_cast<int>((y - top) * PANGO_SCALE),
                                     &index, &trailing))
            link = t.LinkAtIndex(index);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return link;
}

// Scales the source rectangle (the whole image by default) onto the destination; a ref's dest is
// an offset and size relative to dest. For example, a 10x10 source drawn into 40x20 is scaled by 4
// across and 2 down.
void DrawImage(cairo_t* cr, cairo_surface_t* image, const ImageRef& ref, const Rect& dest) {
    if (image == nullptr) return;
    const int iw = cairo_image_surface_get_width(image);
    const int ih = cairo_image_surface_get_height(image);
    const Rect src = ref.hasSource ? ref.source : Rect{0, 0, iw, ih};
    const Rect dst = ref.hasDest ? Rect{dest.x + ref.dest.x, dest.y + ref.dest.y, ref.dest.w, ref.dest.h} : dest;
    if (src.w <= 0 || src.h <= 0 || dst.w <= 0 || dst.h <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, dst.x, dst.y, dst.w, dst.h);
    cairo_clip(cr);
    cairo_translate(cr, dst.x, dst.y);
    cairo_scale(cr, static_cast<double>(dst.w) / src.w, static_cast<double>(dst.h) / src.h);
    // The source is offset by the source rectangle's origin in scaled space, so only that part
    // lands inside the clip.
    cairo_set_source_surface(cr, image, -src.x, -src.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

void DrawNamedImage(cairo_t* cr, ImageCache& images, const std::string& name, const Rect& dest) {
    DrawImage(cr, images.Get(name), ImageRef{}, dest);
}

// Lists are painted after the whole tree and outside any control's clip, so they can extend past
// the combo's parent.
void PaintTree(cairo_t* cr, Control& root, const PaintContext& ctx) {
    PaintControl(cr, root, ctx);
    std::vector<Control*> dropped;
    FindDropped(root, dropped);
    for (Control* c : dropped) PaintComboList(cr, *c, ctx);
}

// Sets the control's rectangle, then places its children inside the inset content box. Floating
// children go at floatPos, relative to r. Vertical and horizontal layouts stack flowing children
// along one axis. Any other container lays each flowing child over the whole content box.
void Arrange(Control& c, const Rect& r) {
    c.rect = r;
    if (!c.IsContainer()) return;
    const Rect content{r.x + c.inset.l, r.y + c.inset.t, r.w - c.inset.l - c.inset.r, r.h - c.inset.t - c.inset.b};
    std::vector<Control*> flow;
    for (auto& child : c.children) {
        if (child->floating) {
            // Floating controls are placed relative to their parent's own rectangle.
            Arrange(*child, Rect{r.x + child->floatPos.x, r.y + child->floatPos.y, child->floatPos.w, child->floatPos.h});
        } else if (child->visible || c.kind == Kind::TabLayout) {
            flow.push_back(child.get());
        }
    }
    // Cross-axis placement keeps a fixed size; otherwise the child takes the span less its
    // padding, never below zero.
    auto cross = [](const Control& ch, int start, int span, bool horizontal) {
        const int before = horizontal ? ch.padding.t : ch.padding.l;
        const int after = horizontal ? ch.padding.b : ch.padding.r;
        const int fixed = horizontal ? ch.fixedHeight : ch.fixedWidth;
        return std::make_pair(start + before, fixed > 0 ? fixed : std::max(0, span - before - after));
    };
    if (c.kind == Kind::VerticalLayout || c.kind == Kind::HorizontalLayout) {
        const bool horizontal = c.kind == Kind::HorizontalLayout;
        const int avail = horizontal ? content.w : content.h;
        int fixedTotal = 0;
        int flexible = 0;
        // Sums fixed sizes, paddings and the gaps between children. Children without a fixed
        // main-axis size split the rest equally.
        for (size_t i = 0; i < flow.size(); ++i) {
            const Control& ch = *flow[i];
            const int size = horizontal ? ch.fixedWidth : ch.fixedHeight;
            fixedTotal += (horizontal ? ch.padding.l + ch.padding.r : ch.padding.t + ch.padding.b) + std::max(0, size);
            if (i > 0) fixedTotal += c.childPadding;
            if (size <= 0) ++flexible;
        }
        // For example, a 300 px column with one 100 px fixed child, two flexible ones and
        // childPadding 10 gives a fixed total of 120, and each flexible child gets 90 px. Any
        // division remainder stays unused.
        const int share = flexible > 0 ? std::max(0, avail - fixedTotal) / flexible : 0;
        // A scrolling layout starts scrollY above its content box, which is why ContentHeight adds
        // scrollY back.
        int pos = (horizontal ? content.x : content.y) - (c.vscroll ? c.scrollY : 0);
        for (Control* ch : flow) {
            const int size = horizontal ? ch->fixedWidth : ch->fixedHeight;
            const int length = size > 0 ? size : share;
            pos += horizontal ? ch->padding.l : ch->padding.t;
            if (horizontal) {
                const auto [y, h] = cross(*ch, content.y, content.h, true);
                Arrange(*ch, Rect{pos, y, length, h});
            } else {
                const auto [x, w] = cross(*ch, content.x, content.w, false);
                Arrange(*ch, Rect{x, pos, w, length});
            }
            pos += length + (horizontal ? ch->padding.r : ch->padding.b) + c.childPadding;
        }
        return;
    }
    for (Control* ch : flow) {
        const auto [x, w] = cross(*ch, content.x, content.w, false);
        const auto [y, h] = cross(*ch, content.y, content.h, true);
        Arrange(*ch, Rect{x, y, w, h});
    }
}

}  // namespace kv::toolkit
