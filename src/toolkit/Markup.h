#pragma once
// The text markup of labels and texts: {f n} font n of the window's list, {c #rrggbb} colour,
// {a} link, {u} underline, {p} paragraph, {n}{/n} line break, each closed by its slash form.
// A closing tag without its opening tag is ignored; anything else in braces is literal text.
#include <cstdint>
#include <string>
#include <vector>

namespace kv::toolkit {

struct TextRun {
    std::string text;       // UTF-8
    int font = -1;          // index in the window's font list, -1 the control's own
    uint32_t color = 0;     // 0xAARRGGBB, 0 the control's own
    bool underline = false;
    int link = -1;          // index of the link this run belongs to, -1 none
};

struct MarkupText {
    std::vector<TextRun> runs;
    int linkCount = 0;
    std::string PlainText() const;
};

MarkupText ParseMarkup(const std::string& text);

}  // namespace kv::toolkit
