// kv-render-layout: renders a layout of a skin package to a PNG without a display.
//   kv-render-layout [--package ZIP] [--size W,H] [--select TAB=PAGE]... [--lang TAG]
//                    [--text NAME=TEXT]... [--show NAME]... [--hide NAME]... [--center NAME]... LAYOUT OUT.png
// --center prints "x y" of each named control's middle (where a click lands), one line each;
// --link prints the middle of the first link in a text control.
// Without --package the skin package linked into this program is used.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "SkinPackage.h"
#include "toolkit/Painter.h"
#include "toolkit/Window.h"

// Loads a layout from the given or embedded package, applies the requested size, language, pages,
// texts and visibility, and writes the PNG. After that it prints control centres and link points
// for a caller that clicks on them.
int main(int argc, char** argv) {
    std::string packagePath, layout, out, lang;
    int width = 0, height = 0;
    std::vector<std::pair<std::string, int>> pages;
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<std::string> shown, hidden, centers, links;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Returns "" when a flag is the last argument, so "--lang" alone leaves lang empty instead
        // of failing.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--package") packagePath = next();
        else if (a == "--size") std::sscanf(next().c_str(), "%d,%d", &width, &height);
        else if (a == "--lang") lang = next();
        else if (a == "--show") shown.push_back(next());
        else if (a == "--center") centers.push_back(next());
        else if (a == "--hide") hidden.push_back(next());
        else if (a == "--link") links.push_back(next());
        else if (a == "--select" || a == "--text") {
            const std::string v = next();
            // The value splits at the first '='. "tabs=2" selects page 2 of tabs, and a
            // non-numeric page becomes 0 through atoi. Text values may contain more '=' signs.
            const size_t eq = v.find('=');
            if (eq == std::string::npos) return 64;
            if (a == "--select") pages.emplace_back(v.substr(0, eq), std::atoi(v.c_str() + eq + 1));
            else texts.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (layout.empty()) layout = a;
        else if (out.empty()) out = a;
        else return 64;
    }
    if (layout.empty() || out.empty()) {
        std::cerr << "usage: kv-render-layout [--package ZIP] [--size W,H] [--select TAB=PAGE] [--lang TAG] "
                     "[--text NAME=TEXT] LAYOUT OUT.png\n";
        return 64;
    }
    std::string bytes;
    if (!packagePath.empty()) {
        std::ifstream in(packagePath, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        bytes = s.str();
    }
    const kv::SkinPackage own(bytes);
    // own is always built, from empty bytes when there is no --package, but it is referenced only
    // when a path was given.
    const kv::SkinPackage& package = packagePath.empty() ? kv::SkinPackage::Embedded() : own;
    kv::toolkit::Window window(package);
    std::string error;
    if (!window.Load(layout, error)) {
        std::cerr << "kv-render-layout: " << error << "\n";
        return 1;
    }
    if (width > 0 && height > 0) window.Resize(width, height);
    if (!lang.empty()) window.SetTextLanguage(lang);
    // Settings apply in a fixed order: pages, texts, shows, then hides. A name given to both
    // --show and --hide ends up hidden.
    for (const auto& [name, page] : pages) window.SelectPage(window.Find(name), page);
    for (const auto& [name, text] : texts) window.SetText(window.Find(name), text);
    for (const auto& name : shown) window.SetVisible(window.Find(name), true);
    for (const auto& name : hidden) window.SetVisible(window.Find(name), false);
    // The PNG is written before any centre or link lookup, so a later failure still leaves the
    // picture on disk while exiting 1.
    if (!window.RenderPng(out)) {
        std::cerr << "kv-render-layout: cannot write " << out << "\n";
        return 1;
    }
    for (const auto& name : centers) {
        const kv::toolkit::Control* c = window.Find(name);
        if (c == nullptr || !c->IsShown()) {
            std::cerr << "kv-render-layout: " << name << " is not shown\n";
            return 1;
        }
        // Integer division, e.g. x 10 with w 25 gives 22.
        std::cout << c->rect.x + c->rect.w / 2 << " " << c->rect.y + c->rect.h / 2 << "\n";
    }
    const kv::toolkit::PaintContext ctx{&window.spec(), &window.images(), lang, nullptr, -1};
    for (const auto& name : links) {
        const kv::toolkit::Control* c = window.Find(name);
        int left = -1, right = -1, row = -1;
        // Scans rows top to bottom and stops after the first row that has any pixel where LinkAt
        // returns 0. left and right are that row's first and last such x.
        for (int y = c != nullptr ? c->rect.y : 0; c != nullptr && y < c->rect.bottom() && left < 0; ++y)
            for (int x = c->rect.x; x < c->rect.right(); ++x)
                if (kv::toolkit::LinkAt(*c, ctx, x, y) == 0) {
                    if (left < 0) left = x, row = y;
                    right = x;
                }
        if (left < 0) {
            std::cerr << "kv-render-layout: " << name << " shows no link\n";
            return 1;
        }
        // Prints the horizontal middle and 6 pixels below the found row, e.g. left 40, right 100,
        // row 200 gives "70 206".
        std::cout << (left + right) / 2 << " " << row + 6 << "\n";
    }
    return 0;
}
