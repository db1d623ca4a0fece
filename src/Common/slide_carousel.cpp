/*
 * Builds and plays the running view's slide animation. Start reads the slide texts from the
 * window's "anima_text_" controls and draws them over the numbered skin pictures. It paints the
 * results side by side into one strip, then adds a copy of the first slide so the last slide can
 * roll forward into it. Transition cuts kSteps frames out of that strip for a move between two
 * slides and caches each one under a name built from the move and the step. It then shows the
 * frames one by one through the window's overlay painter, with the slide dots on top. Transition
 * builds frames only when the "Merge" strip that Start registers is in the image cache.
 */
#include "Common/slide_carousel.h"

#include <pango/pangocairo.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "toolkit/Painter.h"

namespace kv {

using toolkit::Rect;

// The slide dots are looked up once here, so dots added to the window later are not drawn.
SlideCarousel::SlideCarousel(toolkit::Window& owner, toolkit::WindowHost& host, const Rect& area, bool enabled,
                             int slideCount, std::string fontFamily, bool whiteText)
    : owner_(owner),
      host_(host),
      area_(area),
      enabled_(enabled),
      slideCount_(slideCount),
      fontFamily_(std::move(fontFamily)),
      whiteText_(whiteText),
      options_(SlideOptions(owner)) {}

std::vector<toolkit::Control*> SlideOptions(toolkit::Window& window) {
    std::vector<toolkit::Control*> options;
    // Numbering starts at 1 and stops at the first missing name, so a gap hides every later dot.
    for (int i = 1;; ++i) {
        toolkit::Control* option = window.Find("image_play_option" + std::to_string(i));
        if (option == nullptr) break;
        options.push_back(option);
    }
    return options;
}

std::string SlideCarousel::MainText(std::string text) {
    const size_t brk = text.find("{n}");
    if (brk != std::string::npos) text.replace(brk, 3, "\n");
    return text;
}

std::string SlideCarousel::StepImageName(int code, int step) {
    char name[16];
    // The code and the step take two digits each, e.g. code 12 at step 5 gives "1205" and code 1
    // gives "0125"; snprintf never writes past the 16-byte buffer.
    std::snprintf(name, sizeof name, "%02d%02d", code, step);
    return name;
}

bool SlideCarousel::Offsets(int from, int to, int slideCount, int& start, int& end) {
    const int w = kWidth;
    // In the strip, slide index 1 sits at 0, index 2 at kWidth and index 0 at 2 * kWidth, with the
    // copy of slide 1 after the last slide. The two indices are packed into one code, e.g. a move
    // from 2 to 1 is 21. With two slides that move runs forward from kWidth to the copy at 2 *
    // kWidth; with three it runs back from kWidth to 0. Moves not listed, such as from a slide to
    // itself, return false.
    switch (from * 10 + to) {
        case 1: start = 2 * w; end = 3 * w; return true;
        case 2: start = 2 * w; end = w; return true;
        case 10: start = 0; end = 2 * w; return true;
        case 12: start = 0; end = w; return true;
        case 20: start = w; end = 2 * w; return true;
        case 21: start = w; end = slideCount == 2 ? 2 * w : 0; return true;
        default: return false;
    }
}

// Example with kWidth 650 and 25 steps: going from 650 to 1300, each step adds 650 / 25 = 26
// pixels, so step 10 lands at 910 and step 25 at 1300.
int SlideCarousel::StepOffset(int start, int end, int step) {
    // The step is cut to whole pixels first, so the last step lands exactly on the end.
    return start < end ? start + (end - start) / kSteps * step : start - (start - end) / kSteps * step;
}

void SlideCarousel::DrawTexts(cairo_t* cr, int slide) {
    // The colour is set once for both texts: white when whiteText_ is set, and otherwise a dark
    // grey of 74 out of 255 per channel.
    const double grey = 74.0 / 255.0;
    if (whiteText_) cairo_set_source_rgba(cr, 1, 1, 1, 1);
    else cairo_set_source_rgba(cr, grey, grey, grey, 1);
    auto draw = [&](const std::string& text, bool bold, const Rect& box, bool centreVertically) {
        // Each text gets a fresh layout. The font description can be freed as soon as it is set,
        // because the layout keeps its own copy.
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, fontFamily_.c_str());
        pango_font_description_set_size(font, 11 * PANGO_SCALE);
        pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        // Pango sizes are in Pango units, so the pixel box is scaled by PANGO_SCALE. Lines wrap at
        // words, or inside a word that does not fit, and are centred horizontally.
        pango_layout_set_width(layout, box.w * PANGO_SCALE);
        pango_layout_set_height(layout, box.h * PANGO_SCALE);
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
        int textW = 0, textH = 0;
        pango_layout_get_pixel_size(layout, &textW, &textH);
        const int y = centreVertically ? box.y + (box.h - textH) / 2 : box.y;
        // The clip keeps overflowing text inside its box; save and restore drop the clip before
        // the next text is drawn.
        cairo_save(cr);
        cairo_rectangle(cr, box.x, box.y, box.w, box.h);
        cairo_clip(cr);
        cairo_move_to(cr, box.x, y);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
        g_object_unref(layout);
    };
    const size_t k = static_cast<size_t>(slide);
    // The main text is drawn bold at the top of a box inset 30 pixels from each side, and the
    // extra text is centred vertically in a smaller box. A slide with an empty text, or beyond the
    // collected ones, gets none.
    if (k < slideTexts_.size() && !slideTexts_[k].empty()) {
        draw(MainText(slideTexts_[k]), true, Rect{30, 40, kWidth - 60, 100}, false);
    }
    if (k < extraTexts_.size() && !extraTexts_[k].empty()) draw(extraTexts_[k], false, Rect{194, 40, 178, 65}, true);
}

void SlideCarousel::Start() {
    slideTexts_.clear();
    extraTexts_.clear();
    // The scan stops only at a number where both the text control and the extra control are
    // missing.
    for (int n = 1;; ++n) {
        const toolkit::Control* text = owner_.Find("anima_text_" + std::to_string(n));
        const toolkit::Control* extra = owner_.Find("anima_text_extra_" + std::to_string(n));
        if (text == nullptr && extra == nullptr) break;
        if (text != nullptr) slideTexts_.push_back(text->text);
        if (extra != nullptr) extraTexts_.push_back(extra->text);
    }
    toolkit::ImageCache& images = owner_.images();
    // The strip is one slide wider than slideCount_, to hold the copy of slide 1 at the end.
    cairo_surface_t* strip = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (slideCount_ + 1) * kWidth, kHeight);
    cairo_t* stripCr = cairo_create(strip);
    for (int i = 1;; ++i) {
        cairo_surface_t* picture = images.Get("skin\\anima\\" + std::to_string(i) + ".png");
        if (picture == nullptr) break;
        cairo_surface_t* slide = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cairo_t* cr = cairo_create(slide);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_paint(cr);
        DrawTexts(cr, i - 1);
        cairo_destroy(cr);
        cairo_set_source_surface(stripCr, slide, (i - 1) * kWidth, 0);
        cairo_paint(stripCr);
        // With two slides the copy goes at 2 * kWidth, otherwise at 3 * kWidth, which matches the
        // end offsets in Offsets.
        if (i == 1) {
            images.Register("FirstFrame", slide);
            const int wrap = slideCount_ == 2 ? 2 * kWidth : 3 * kWidth;
            cairo_set_source_surface(stripCr, slide, wrap, 0);
            cairo_paint(stripCr);
        }
        cairo_surface_destroy(slide);
    }
    cairo_destroy(stripCr);
    images.Register("Merge", strip);
    cairo_surface_destroy(strip);
}

void SlideCarousel::ShowImage(const std::string& name) {
    shown_ = name;
    // The picture stays over the slide area until the next step, and the dots stay on top of it.
    // It holds no reference to the carousel, which a new run replaces.
    std::vector<std::string> dots;
    for (const toolkit::Control* option : options_) dots.push_back(option->name);
    toolkit::Window& owner = owner_;
    const Rect area = area_;
    // The painter captures copies of the name, the area and the dot names, and holds the window by
    // reference, so it keeps working after this call returns.
    owner_.SetOverlayPainter([&owner, area, name, dots](cairo_t* cr) {
        const toolkit::Control* play = owner.Find("image_play");
        // Nothing is drawn while the "image_play" control is missing or hidden.
        if (play == nullptr || !play->IsShown()) return;
        toolkit::DrawNamedImage(cr, owner.images(), name, area);
        for (const auto& dot : dots) owner.PaintControlInto(cr, dot);
    });
}

void SlideCarousel::Transition(int from, int to, int stepMs) {
    // A disabled or single-slide carousel skips the animation and returns at once.
    if (!enabled_ || slideCount_ == 1) return;
    int start = 0, end = 0;
    if (!Offsets(from, to, slideCount_, start, end)) return;
    const int code = from * 10 + to;
    toolkit::ImageCache& images = owner_.images();
    cairo_surface_t* strip = images.Get("Merge");
    auto last = std::chrono::steady_clock::now();
    for (int s = 1; s <= kSteps; ++s) {
        const std::string name = StepImageName(code, s);
        // Frames already in the cache are reused, so only the first run of a move pays for cutting
        // them. Each frame is cut by shifting the strip left by the step's offset, so the right
        // part of the strip falls on the frame.
        if (!images.Exists(name) && strip != nullptr) {
            cairo_surface_t* step = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
            cairo_t* cr = cairo_create(step);
            cairo_set_source_surface(cr, strip, -StepOffset(start, end, s), 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            images.Register(name, step);
            cairo_surface_destroy(step);
        }
        // The wait counts from when the previous frame was shown, so drawing time is part of each
        // stepMs. The first frame is shown at once, so a move takes about 24 * stepMs.
        if (s > 1) {
            const auto due = last + std::chrono::milliseconds(stepMs);
            std::this_thread::sleep_until(due);
        }
        last = std::chrono::steady_clock::now();
        ShowImage(name);
        // Transition returns only after the last step has been shown.
        host_.PresentNow(owner_);
    }
}

}  // namespace kv
