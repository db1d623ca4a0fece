/*
 * Turns brace-tagged label text into styled runs. Characters gather in a pending buffer, and that
 * buffer becomes a run with the current style each time a recognised tag changes the style. Each
 * opening tag pushes the style then in force onto a stack. A closing tag restores the style saved
 * by the nearest matching opening tag. PlainText joins the runs back into the displayed string.
 */
#include "toolkit/Markup.h"

#include <cstdlib>

namespace kv::toolkit {

std::string MarkupText::PlainText() const {
    std::string out;
    for (const auto& r : runs) out += r.text;
    return out;
}

MarkupText ParseMarkup(const std::string& text) {
    struct State {
        int font = -1;
        uint32_t color = 0;
        bool underline = false;
        int link = -1;
    };
    struct Open {
        char tag;
        State saved;
    };
    MarkupText out;
    State state;
    std::vector<Open> open;
    std::string pending;
    auto flush = [&] {
        // An empty buffer makes no run, so adjacent tags never yield zero-length runs.
        if (pending.empty()) return;
        out.runs.push_back({pending, state.font, state.color, state.underline, state.link});
        pending.clear();
    };
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '{') {
            pending.push_back(text[i++]);
            continue;
        }
        const size_t close = text.find('}', i);
        if (close == std::string::npos) {
            pending += text.substr(i);
            break;
        }
        const std::string tag = text.substr(i + 1, close - i - 1);
        const bool closing = !tag.empty() && tag[0] == '/';
        const std::string name = closing ? tag.substr(1) : tag.substr(0, tag.find(' '));
        const std::string arg = closing || tag.find(' ') == std::string::npos ? "" : tag.substr(tag.find(' ') + 1);
        // Only the one-letter names f, c, a, u, p and n count as tags. For example "{b}" or "{fx
        // 2}" stays in the text verbatim, braces included.
        if (name.size() != 1 || std::string("fcaupn").find(name[0]) == std::string::npos) {
            pending += text.substr(i, close - i + 1);  // not a tag of ours: literal text
            i = close + 1;
            continue;
        }
        const char t = name[0];
        flush();
        if (closing) {
            // Unwind to the matching opening tag; a stray closing tag changes nothing.
            for (size_t k = open.size(); k-- > 0;) {
                if (open[k].tag != t) continue;
                // Restoring the saved state also drops tags opened after the match, so "{u}{c
                // #f00}x{/u}" ends both the underline and the colour.
                state = open[k].saved;
                open.resize(k);
                break;
            }
            if (t == 'p') pending.push_back('\n');
        } else {
            open.push_back({t, state});
            switch (t) {
                case 'f': state.font = std::atoi(arg.c_str()); break;
                case 'c': {
                    const std::string hex = arg.size() > 0 && arg[0] == '#' ? arg.substr(1) : arg;
                    const unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
                    // Up to six hex digits get an opaque alpha: "#ff0000" becomes 0xFFFF0000,
                    // while "80ff0000" keeps its own alpha of 0x80.
                    state.color = hex.size() > 6 ? static_cast<uint32_t>(v) : (0xFF000000u | static_cast<uint32_t>(v));
                    break;
                }
                // Each {a} takes the next link index, so the third link in the text has index 2.
                case 'a': state.link = out.linkCount++; break;
                case 'u': state.underline = true; break;
                case 'p':
                    // A paragraph at the very start of the text adds no leading line break.
                    if (!out.runs.empty()) pending.push_back('\n');
                    break;
                case 'n':
                    pending.push_back('\n');
                    open.pop_back();  // {n} stands alone; its {/n} is then a stray closing tag
                    break;
            }
        }
        i = close + 1;
    }
    flush();
    return out;
}

}  // namespace kv::toolkit
