// kv-make-skin-pictures OUT_DIR: draws every picture of the skin package (backgrounds, logo,
// four-state button strips, check boxes, combo frames, slide dots, progress bar, icons, the three
// feature slides and the 21 frames of the waiting ring) into OUT_DIR/skin. One style throughout:
// white and light grey surfaces, green #28bf74 for actions, blue #2F69FF for links, orange #e18407
// for hover and warnings.
#include <cairo.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Output root, set once by main from argv[1]. Save builds every path as gOut + "/skin/" + name, so
// it must be set before the first Save.
std::string gOut;

// Channels are fractions from 0 to 1, as cairo expects. The constants below divide byte values by
// 255, e.g. 0x28 / 255 ≈ 0.157.
struct Rgb {
    double r, g, b;
};
constexpr Rgb kGreen{0x28 / 255.0, 0xbf / 255.0, 0x74 / 255.0};
// kGreenHot is a lighter and kGreenDown a darker variant of kGreen, used for the hot and pushed
// cells of filled buttons.
constexpr Rgb kGreenHot{0x36 / 255.0, 0xd1 / 255.0, 0x85 / 255.0};
constexpr Rgb kGreenDown{0x1f / 255.0, 0xa3 / 255.0, 0x62 / 255.0};
constexpr Rgb kBlue{0x2f / 255.0, 0x69 / 255.0, 0xff / 255.0};
constexpr Rgb kOrange{0xe1 / 255.0, 0x84 / 255.0, 0x07 / 255.0};
constexpr Rgb kInk{0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0};
// kLine is used for borders, separators and the idle ring. kMist is used for light panel fills.
constexpr Rgb kLine{0xd9 / 255.0, 0xdd / 255.0, 0xe3 / 255.0};
constexpr Rgb kMist{0xf4 / 255.0, 0xf6 / 255.0, 0xf9 / 255.0};
constexpr Rgb kWhite{1, 1, 1};

// Alpha defaults to opaque. Every fill or stroke that follows uses whichever source was set last.
void Set(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Adds a closed rounded-rectangle path made of four quarter arcs, clockwise from the top-right
// corner. cairo_new_sub_path keeps the first arc from being joined by a line to any earlier
// current point.
void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// ARGB32 surfaces start fully transparent, so anything draw leaves untouched stays see-through in
// the PNG. The context is destroyed before the write so drawing is complete.
void Save(const std::string& name, int w, int h, const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    draw(cr);
    cairo_destroy(cr);
    const std::string path = gOut + "/skin/" + name;
    // Creates the directory part of the path so names like "anima/1.png" or "gif/bg00.png" get
    // their subfolder. Only one level is made, and the error for an existing directory is ignored.
    const size_t slash = path.rfind('/');
    ::mkdir(path.substr(0, slash).c_str(), 0755);
    // A failed write is only reported; the run continues with the next picture and main still
    // returns 0.
    if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    cairo_surface_destroy(s);
}

// A strip of four cells: normal, hot, pushed, disabled.
void Strip(const std::string& name, int cw, int ch, const std::function<void(cairo_t*, int state, int w, int h)>& cell) {
    // The strip is four cells wide, e.g. btn_install's 200×44 cell gives an 800×44 image.
    Save(name, cw * 4, ch, [&](cairo_t* cr) {
        for (int state = 0; state < 4; ++state) {
            // Each cell is shifted to x = state × cw and clipped to its own cw×ch box, so its
            // drawing cannot spill into a neighbour. The restore undoes both the shift and the
            // clip before the next state.
            cairo_save(cr);
            cairo_translate(cr, state * cw, 0);
            cairo_rectangle(cr, 0, 0, cw, ch);
            cairo_clip(cr);
            cell(cr, state, cw, ch);
            cairo_restore(cr);
        }
    });
}

// States map to fills: 0 kGreen, 1 kGreenHot, 2 kGreenDown, 3 a pale grey-green for disabled.
void FilledButton(cairo_t* cr, int state, int w, int h, double radius) {
    const Rgb fill = state == 1 ? kGreenHot : state == 2 ? kGreenDown : kGreen;
    // The half-pixel inset with w−1 and h−1 keeps the shape and its anti-aliased edge inside the
    // cell.
    RoundRect(cr, 0.5, 0.5, w - 1, h - 1, radius);
    if (state == 3) Set(cr, Rgb{0.78, 0.85, 0.81});
    else Set(cr, fill);
    cairo_fill(cr);
    if (state != 3 && state != 2) {  // a soft top light
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
        // The gloss fades from 14 % white at the top to nothing at the bottom. It is drawn only on
        // the normal and hot cells, so pushed and disabled look flat.
        cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.14);
        cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
        // The path is added again because cairo_fill consumed the first one.
        RoundRect(cr, 0.5, 0.5, w - 1, h - 1, radius);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
}

// The fill goes from white to pale grey as the state moves toward pushed; state 3 keeps the white
// fill and only greys the border. The border turns orange on hover. fill_preserve keeps the path
// for the stroke.
void OutlineButton(cairo_t* cr, int state, int w, int h, double radius) {
    RoundRect(cr, 0.5, 0.5, w - 1, h - 1, radius);
    Set(cr, state == 2 ? Rgb{0.90, 0.91, 0.93} : state == 1 ? Rgb{0.97, 0.98, 0.99} : kWhite);
    cairo_fill_preserve(cr);
    Set(cr, state == 1 ? kOrange : state == 3 ? Rgb{0.9, 0.9, 0.9} : kLine);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// Lays out text with Pango from a font string such as "Noto Sans Bold 8". (x, y) is the layout's
// top-left corner, not the baseline, so callers place glyphs by their box.
void Text(cairo_t* cr, const std::string& text, const char* font, double x, double y, Rgb c, double alpha = 1) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* d = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, text.c_str(), -1);
    Set(cr, c, alpha);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// The product mark: a green rounded square with a document and a repair check.
void Logo(cairo_t* cr, double size) {
    // The corner radius is 22 % of size, e.g. 72 gives 15.84. The gradient runs diagonally from
    // light to dark green.
    const double r = size * 0.22;
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, size, size);
    cairo_pattern_add_color_stop_rgb(g, 0, 0x36 / 255.0, 0xd1 / 255.0, 0x85 / 255.0);
    cairo_pattern_add_color_stop_rgb(g, 1, 0x1a / 255.0, 0x9c / 255.0, 0x5c / 255.0);
    RoundRect(cr, 0, 0, size, size, r);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // Document with a folded corner.
    const double dx = size * 0.27, dy = size * 0.18, dw = size * 0.46, dh = size * 0.62, fold = size * 0.13;
    cairo_move_to(cr, dx, dy);
    cairo_line_to(cr, dx + dw - fold, dy);
    cairo_line_to(cr, dx + dw, dy + fold);
    cairo_line_to(cr, dx + dw, dy + dh);
    cairo_line_to(cr, dx, dy + dh);
    cairo_close_path(cr);
    Set(cr, kWhite);
    cairo_fill(cr);
    // The check.
    cairo_set_line_width(cr, size * 0.075);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, dx + dw * 0.22, dy + dh * 0.55);
    cairo_line_to(cr, dx + dw * 0.44, dy + dh * 0.75);
    cairo_line_to(cr, dx + dw * 0.80, dy + dh * 0.32);
    Set(cr, kGreen);
    cairo_stroke(cr);
}

// A white base with a horizontal green-to-blue band over the top 52 %. complete only raises the
// green end from 10 % to 16 % alpha.
void Background(cairo_t* cr, int w, int h, bool complete) {
    Set(cr, kWhite);
    cairo_paint(cr);
    // A quiet band of colour behind the title and the mark.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, 0x28 / 255.0, 0xbf / 255.0, 0x74 / 255.0, complete ? 0.16 : 0.10);
    cairo_pattern_add_color_stop_rgba(p, 1, 0x2f / 255.0, 0x69 / 255.0, 0xff / 255.0, 0.10);
    cairo_rectangle(cr, 0, 0, w, h * 0.52);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    // Soft circles.
    for (int i = 0; i < 3; ++i) {
        // Circle centres step left by 7 % of the width and radii grow by 40. For 650×360 that
        // gives centres x = 533, 487.5, 442 at y = 43.2 with radii 80, 120, 160; overlaps lighten
        // the band further.
        cairo_arc(cr, w * (0.82 - i * 0.07), h * 0.12, 80.0 + i * 40, 0, 2 * M_PI);
        Set(cr, kWhite, 0.10);
        cairo_fill(cr);
    }
    // A one-pixel kLine rule along the bottom row.
    cairo_rectangle(cr, 0, h - 1, w, 1);
    Set(cr, kLine);
    cairo_fill(cr);
}

void Slide(int n, int w, int h) {
    Save("anima/" + std::to_string(n) + ".png", w, h, [&](cairo_t* cr) {
        // n selects the tint and accent: 1 green, 2 blue, any other value orange.
        const Rgb a = n == 1 ? Rgb{0.90, 0.97, 0.93} : n == 2 ? Rgb{0.91, 0.94, 1.0} : Rgb{1.0, 0.95, 0.89};
        Set(cr, a);
        cairo_paint(cr);
        // Decorative shapes at the bottom, clear of the texts drawn over the top.
        const Rgb accent = n == 1 ? kGreen : n == 2 ? kBlue : kOrange;
        for (int i = 0; i < 5; ++i) {
            // Cards sit at x = 120, 225, 330, 435, 540, and odd ones drop 18 px (y 170 or 188).
            // The lower cards end at y 280 and the last card's right edge is at 612, inside
            // 650×300.
            const double x = 120 + i * 105;
            const double y = 170 + (i % 2) * 18;
            RoundRect(cr, x, y, 72, 92, 10);
            Set(cr, kWhite);
            cairo_fill(cr);
            RoundRect(cr, x + 12, y + 14, 48, 6, 3);
            Set(cr, accent, 0.55);
            cairo_fill(cr);
            RoundRect(cr, x + 12, y + 28, 36, 6, 3);
            Set(cr, kLine);
            cairo_fill(cr);
            // Only the middle card, at x 330, gets the accent disc with a white check.
            if (i == 2) {
                cairo_arc(cr, x + 36, y + 62, 16, 0, 2 * M_PI);
                Set(cr, accent);
                cairo_fill(cr);
                cairo_set_line_width(cr, 4);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                cairo_move_to(cr, x + 28, y + 62);
                cairo_line_to(cr, x + 34, y + 68);
                cairo_line_to(cr, x + 45, y + 55);
                Set(cr, kWhite);
                cairo_stroke(cr);
            }
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kv-make-skin-pictures OUT_DIR\n");
        // 64 is the conventional usage-error exit status.
        return 64;
    }
    // The two mkdir calls below ignore errors, so existing directories are fine. They create one
    // level each, so OUT_DIR's parent must already exist.
    gOut = argv[1];
    ::mkdir(gOut.c_str(), 0755);
    ::mkdir((gOut + "/skin").c_str(), 0755);

    // These two backgrounds differ only in the complete flag passed to Background.
    Save("backgroud.png", 650, 360, [](cairo_t* cr) { Background(cr, 650, 360, false); });
    Save("backgroud_complete.png", 650, 360, [](cairo_t* cr) { Background(cr, 650, 360, true); });
    Save("bg_setting.png", 650, 200, [](cairo_t* cr) {
        Set(cr, kMist);
        cairo_paint(cr);
        cairo_rectangle(cr, 0, 0, 650, 1);
        Set(cr, kLine);
        cairo_fill(cr);
    });
    Save("bg_message.png", 500, 190, [](cairo_t* cr) {
        Set(cr, kWhite);
        cairo_paint(cr);
        cairo_rectangle(cr, 0, 0, 500, 30);
        Set(cr, kMist);
        cairo_fill(cr);
    });
    Save("waiting.png", 320, 320, [](cairo_t* cr) {
        cairo_arc(cr, 160, 160, 150, 0, 2 * M_PI);
        Set(cr, kWhite);
        cairo_fill_preserve(cr);
        Set(cr, kLine);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    });
    Save("logo.png", 72, 72, [](cairo_t* cr) { Logo(cr, 72); });
    Save("logo_running.png", 64, 64, [](cairo_t* cr) { Logo(cr, 64); });

    // A radius of 22 on 44-pixel-high cells gives pill-shaped ends. The smaller buttons use 4 for
    // slight rounding, except btn_min, which uses 14.
    Strip("btn_install.png", 200, 44, [](cairo_t* cr, int s, int w, int h) { FilledButton(cr, s, w, h, 22); });
    Strip("btn_start_now.png", 200, 44, [](cairo_t* cr, int s, int w, int h) { FilledButton(cr, s, w, h, 22); });
    Strip("btn_yes.png", 110, 28, [](cairo_t* cr, int s, int w, int h) { FilledButton(cr, s, w, h, 4); });
    Strip("btn_no.png", 110, 28, [](cairo_t* cr, int s, int w, int h) { OutlineButton(cr, s, w, h, 4); });
    Strip("btn_browse.png", 80, 28, [](cairo_t* cr, int s, int w, int h) { OutlineButton(cr, s, w, h, 4); });
    Strip("btn_min.png", 110, 28, [](cairo_t* cr, int s, int w, int h) { OutlineButton(cr, s, w, h, 14); });
    // Returns a cell drawer that captures close. Hot and pushed cells fill the whole cell, red for
    // close and grey otherwise, at 90 % and 100 % alpha. Normal and disabled cells keep a
    // transparent background.
    auto titleButton = [](bool close) {
        return [close](cairo_t* cr, int s, int w, int h) {
            if (s == 1 || s == 2) {
                cairo_rectangle(cr, 0, 0, w, h);
                Set(cr, close ? Rgb{0.91, 0.30, 0.24} : Rgb{0.88, 0.90, 0.93}, s == 2 ? 1.0 : 0.9);
                cairo_fill(cr);
            }
            // The glyph is white on the red hot or pushed close cell, light grey when disabled,
            // and dark grey otherwise.
            const Rgb ink = close && (s == 1 || s == 2) ? kWhite : s == 3 ? Rgb{0.75, 0.75, 0.75} : Rgb{0.35, 0.38, 0.42};
            Set(cr, ink);
            cairo_set_line_width(cr, 1.5);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            if (close) {
                // The close glyph is two 10-pixel diagonals through the centre. The minimise glyph
                // is a 12-pixel bar half a pixel below centre.
                cairo_move_to(cr, w / 2.0 - 5, h / 2.0 - 5);
                cairo_line_to(cr, w / 2.0 + 5, h / 2.0 + 5);
                cairo_move_to(cr, w / 2.0 + 5, h / 2.0 - 5);
                cairo_line_to(cr, w / 2.0 - 5, h / 2.0 + 5);
            } else {
                cairo_move_to(cr, w / 2.0 - 6, h / 2.0 + 0.5);
                cairo_line_to(cr, w / 2.0 + 6, h / 2.0 + 0.5);
            }
            cairo_stroke(cr);
        };
    };
    Strip("button_min.png", 30, 30, titleButton(false));
    Strip("button_close.png", 30, 30, titleButton(true));

    // Draws a 13×13 box inset by 1.5 in a 16×16 image. The checked box is green with a darker
    // border and a white check; the unchecked box is white with a grey border.
    auto box = [](bool checked) {
        return [checked](cairo_t* cr) {
            RoundRect(cr, 1.5, 1.5, 13, 13, 3);
            Set(cr, checked ? kGreen : kWhite);
            cairo_fill_preserve(cr);
            Set(cr, checked ? kGreenDown : Rgb{0.70, 0.73, 0.77});
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            if (checked) {
                cairo_set_line_width(cr, 2);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                cairo_move_to(cr, 4.5, 8.5);
                cairo_line_to(cr, 7, 11);
                cairo_line_to(cr, 11.5, 5.5);
                Set(cr, kWhite);
                cairo_stroke(cr);
            }
        };
    };
    // checkbox_h gets the unchecked box and checkbox_p the checked one.
    Save("checkbox_h.png", 16, 16, box(false));
    Save("checkbox_p.png", 16, 16, box(true));
    // A 260×28 frame with a chevron from x 238 to 248 and y 11 to 16. over turns both the border
    // and the chevron orange.
    auto combo = [](bool over) {
        return [over](cairo_t* cr) {
            RoundRect(cr, 0.5, 0.5, 259, 27, 3);
            Set(cr, kWhite);
            cairo_fill_preserve(cr);
            Set(cr, over ? kOrange : kLine);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            cairo_move_to(cr, 238, 11);
            cairo_line_to(cr, 243, 16);
            cairo_line_to(cr, 248, 11);
            Set(cr, over ? kOrange : Rgb{0.45, 0.48, 0.52});
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
        };
    };
    Save("Combo_nor.png", 260, 28, combo(false));
    Save("combo_over.png", 260, 28, combo(true));
    // The slide dots are circles of radius 3 that fill the 6×6 image: 85 % white when normal,
    // solid green when selected.
    Save("OptionNormal.png", 6, 6, [](cairo_t* cr) {
        cairo_arc(cr, 3, 3, 3, 0, 2 * M_PI);
        Set(cr, kWhite, 0.85);
        cairo_fill(cr);
    });
    Save("OptionSelected.png", 6, 6, [](cairo_t* cr) {
        cairo_arc(cr, 3, 3, 3, 0, 2 * M_PI);
        Set(cr, kGreen);
        cairo_fill(cr);
    });
    // The progress track is solid grey. progress.png below is a full-width gradient from kGreen to
    // kGreenHot of the same 650×6 size.
    Save("bkprogress.png", 650, 6, [](cairo_t* cr) {
        Set(cr, Rgb{0.89, 0.91, 0.93});
        cairo_paint(cr);
    });
    Save("progress.png", 650, 6, [](cairo_t* cr) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 650, 0);
        cairo_pattern_add_color_stop_rgb(p, 0, 0x28 / 255.0, 0xbf / 255.0, 0x74 / 255.0);
        cairo_pattern_add_color_stop_rgb(p, 1, 0x36 / 255.0, 0xd1 / 255.0, 0x85 / 255.0);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    });
    Save("warning.png", 16, 16, [](cairo_t* cr) {
        cairo_move_to(cr, 8, 1);
        cairo_line_to(cr, 15.5, 14.5);
        cairo_line_to(cr, 0.5, 14.5);
        cairo_close_path(cr);
        Set(cr, kOrange);
        cairo_fill(cr);
        // The "!" layout box starts at (6.2, 3) inside the orange triangle.
        Text(cr, "!", "Noto Sans Bold 8", 6.2, 3, kWhite);
    });
    // A 40×40 disc of radius 19 with a white mark. A "?" starts at x 13 and any other mark at
    // 16.5.
    auto round = [](Rgb c, const char* mark) {
        return [c, mark](cairo_t* cr) {
            cairo_arc(cr, 20, 20, 19, 0, 2 * M_PI);
            Set(cr, c);
            cairo_fill(cr);
            Text(cr, mark, "Noto Sans Bold 17", mark[0] == '?' ? 13 : 16.5, 5, kWhite);
        };
    };
    Save("message_help.png", 40, 40, round(kBlue, "?"));
    Save("message_exclamation.png", 40, 40, round(kOrange, "!"));
    // Writes anima/1.png to anima/3.png, each 650×300.
    for (int n = 1; n <= 3; ++n) Slide(n, 650, 300);
    // The waiting ring: 21 frames of an arc turning around the disc.
    for (int f = 0; f <= 20; ++f) {
        char name[32];
        // %02d gives two-digit names, gif/bg00.png to gif/bg20.png.
        std::snprintf(name, sizeof name, "gif/bg%02d.png", f);
        Save(name, 320, 320, [f](cairo_t* cr) {
            // A full grey track ring of radius 138 and width 6 at 60 % alpha, under the green arc.
            cairo_set_line_width(cr, 6);
            cairo_arc(cr, 160, 160, 138, 0, 2 * M_PI);
            Set(cr, kLine, 0.6);
            cairo_stroke(cr);
            // Each frame advances the start by 2π/21 ≈ 17.1°, beginning at the top (−π/2). The arc
            // spans 0.6π = 108°. Frame 20 starts at about 252.9°, and one more step would land
            // back on frame 0, so the sequence loops smoothly.
            const double start = -M_PI / 2 + f * (2 * M_PI / 21);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_arc(cr, 160, 160, 138, start, start + M_PI * 0.6);
            Set(cr, kGreen);
            cairo_stroke(cr);
        });
    }
    return 0;
}
