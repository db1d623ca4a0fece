/*
 * Turns XML layout files from the skin package into a Control tree and a window description.
 * BuildWindowLayout reads the attributes of a Window root into the WindowSpec and builds the
 * root's children under a fresh container. BuildControlTree builds one root element without a
 * WindowSpec, so Font elements there are ignored. BuildElement and BuildChildren recurse through
 * the elements: a control element becomes a Control attached to its parent, Include pulls in
 * another file, Item and ListLabelElement add entries to the parent's items, and Font fills the
 * font table. The first failure stops the build and leaves its message in error.
 */
#include "toolkit/LayoutBuilder.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>

namespace kv::toolkit {
namespace {

// The limit on Include nesting makes files that include each other end with an error instead of
// recursing without end.
constexpr int kMaxIncludeDepth = 8;

// Sides that are missing stay 0, so "4,2" gives l 4, t 2, r 0, b 0.
Insets ParseInsets(const char* v) {
    int a[4];
    ParseFourInts(v, a);
    return Insets{a[0], a[1], a[2], a[3]};
}

// Only "true" and "1" count. "True", "yes" or a missing attribute are false, so visible="yes"
// hides a control.
bool True(const char* v) { return v != nullptr && (std::strcmp(v, "true") == 0 || std::strcmp(v, "1") == 0); }

// "Control" builds a plain container.
bool KindOf(const std::string& element, Kind& kind) {
    static const std::pair<const char*, Kind> kinds[] = {
        {"Container", Kind::Container},   {"Control", Kind::Container},       {"VerticalLayout", Kind::VerticalLayout},
        {"HorizontalLayout", Kind::HorizontalLayout}, {"TabLayout", Kind::TabLayout}, {"Label", Kind::Label},
        {"Text", Kind::Text},             {"Button", Kind::Button},           {"Option", Kind::Option},
        {"CheckBox", Kind::CheckBox},     {"Combo", Kind::Combo},             {"Edit", Kind::Edit},
        {"Progress", Kind::Progress},     {"RichEdit", Kind::RichEdit},
    };
    for (const auto& [n, k] : kinds)
        if (element == n) {
            kind = k;
            return true;
        }
    return false;
}

void ApplyAttributes(const tinyxml2::XMLElement* e, Control& c) {
    for (const auto* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string n = a->Name();
        const char* v = a->Value();
        if (n == "name") c.name = v;
        else if (n == "text") c.text = v;
        else if (n == "tooltip") c.tooltip = v;
        else if (n == "width") c.fixedWidth = std::atoi(v);
        else if (n == "height") c.fixedHeight = std::atoi(v);
        else if (n == "padding") c.padding = ParseInsets(v);
        else if (n == "inset") c.inset = ParseInsets(v);
        else if (n == "childpadding") c.childPadding = std::atoi(v);
        else if (n == "float") c.floating = True(v);
        else if (n == "pos") {
            const Insets p = ParseInsets(v);
            // pos is left,top,right,bottom, like image rects: "10,10,60,40" gives a 50 by 30 rect
            // at 10,10.
            c.floatPos = Rect{p.l, p.t, p.r - p.l, p.b - p.t};
        } else if (n == "visible") c.visible = True(v);
        else if (n == "enabled") c.enabled = True(v);
        else if (n == "font") c.font = std::atoi(v);
        else if (n == "textcolor") c.textColor = ParseColor(v);
        else if (n == "disabledtextcolor") c.disabledTextColor = ParseColor(v);
        else if (n == "bkcolor") c.bkColor = ParseColor(v);
        else if (n == "bordercolor") c.borderColor = ParseColor(v);
        else if (n == "bordersize") c.borderSize = std::atoi(v);
        else if (n == "align") c.align = v;
        else if (n == "valign") c.valign = v;
        else if (n == "multiline") c.multiline = True(v);
        else if (n == "showhtml") c.showHtml = True(v);
        else if (n == "textpadding") c.textPadding = ParseInsets(v);
        else if (n == "bkimage") c.bkImage = ParseImageAttribute(v);
        else if (n == "normalimage") c.normalImage = ParseImageAttribute(v);
        else if (n == "hotimage") c.hotImage = ParseImageAttribute(v);
        else if (n == "pushedimage") c.pushedImage = ParseImageAttribute(v);
        else if (n == "disabledimage") c.disabledImage = ParseImageAttribute(v);
        else if (n == "focusedimage") c.focusedImage = ParseImageAttribute(v);
        else if (n == "selectedimage") c.selectedImage = ParseImageAttribute(v);
        else if (n == "selectedhotimage") c.selectedHotImage = ParseImageAttribute(v);
        else if (n == "foreimage") c.foreImage = ParseImageAttribute(v);
        else if (n == "group") c.group = v;
        else if (n == "selected") c.selected = True(v);
        else if (n == "selectedid") c.selectedPage = std::atoi(v);
        else if (n == "min") c.minValue = std::atoi(v);
        else if (n == "max") c.maxValue = std::atoi(v);
        else if (n == "value") c.value = std::atoi(v);
        else if (n == "readonly") c.readOnly = True(v);
        else if (n == "vscrollbar") c.vscroll = True(v);
        else if (n == "dropheight") c.dropHeight = std::atoi(v);
        else c.extra[n] = v;
    }
    // This comes after the loop, so showhtml="false" cannot turn markup off for these kinds.
    if (c.kind == Kind::Text || c.kind == Kind::RichEdit) c.showHtml = true;  // these always render markup
}

bool LoadDocument(const SkinPackage& package, const std::string& file, tinyxml2::XMLDocument& doc, std::string& error) {
    std::string text;
    if (!package.Read(file, text)) {
        error = "missing layout " + file;
        return false;
    }
    // A document that parses but has no element is rejected as well.
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS || doc.RootElement() == nullptr) {
        error = "bad layout " + file + ": " + (doc.ErrorStr() != nullptr ? doc.ErrorStr() : "");
        return false;
    }
    return true;
}

bool BuildChildren(const SkinPackage& package, const tinyxml2::XMLElement* e, Control& parent, WindowSpec* window,
                   int depth, std::string& error);

// One element: a control (with its children), an include, a combo item, a font.
bool BuildElement(const SkinPackage& package, const tinyxml2::XMLElement* e, Control& parent, WindowSpec* window,
                  int depth, std::string& error) {
    const std::string element = e->Name();
    if (element == "Font") {
        // Fonts are collected only while building a window layout. BuildControlTree passes no
        // WindowSpec.
        if (window != nullptr) {
            FontSpec f;
            if (const char* n = e->Attribute("name")) f.family = n;
            f.size = e->IntAttribute("size", 12);
            f.bold = True(e->Attribute("bold"));
            f.italic = True(e->Attribute("italic"));
            f.underline = True(e->Attribute("underline"));
            // Without an id, the font goes to the next free slot. Ids outside 0..255 are dropped,
            // and a larger id grows the table with default entries in between: id 5 on an empty
            // table gives six entries.
            const int id = e->IntAttribute("id", static_cast<int>(window->fonts.size()));
            if (id >= 0 && id < 256) {
                if (static_cast<size_t>(id) >= window->fonts.size()) window->fonts.resize(static_cast<size_t>(id) + 1);
                window->fonts[static_cast<size_t>(id)] = f;
            }
        }
        return true;
    }
    if (element == "Include") {
        // Only Include raises depth. Ordinary nesting of controls keeps the same depth.
        if (depth >= kMaxIncludeDepth) {
            error = "includes nested too deep";
            return false;
        }
        const char* source = e->Attribute("source");
        tinyxml2::XMLDocument doc;
        // The included document lives only for this call. The controls built from it copy the
        // strings they need into their own fields.
        if (source == nullptr || !LoadDocument(package, source, doc, error)) return false;
        const tinyxml2::XMLElement* root = doc.RootElement();
        // An included Window adds its children to the current parent, and its own window
        // attributes are not read. Any other root is built as one element under the parent.
        if (std::strcmp(root->Name(), "Window") == 0) return BuildChildren(package, root, parent, window, depth + 1, error);
        return BuildElement(package, root, parent, window, depth + 1, error);
    }
    if (element == "ListLabelElement" || element == "Item") {
        ComboItem item;
        if (const char* t = e->Attribute("text")) item.text = t;
        if (const char* t = e->Attribute("tooltip")) item.tooltip = t;
        if (const char* v = e->Attribute("visible")) item.visible = True(v);
        parent.items.push_back(item);
        // A selected item sets curSel to its index, and when several are selected the last one
        // wins.
        if (True(e->Attribute("selected"))) parent.curSel = static_cast<int>(parent.items.size()) - 1;
        return true;
    }
    // Default and Image elements are accepted and skipped, together with anything inside them.
    if (element == "Default" || element == "Image") return true;  // nothing of ours
    Kind kind;
    if (!KindOf(element, kind)) {
        error = "unknown element " + element;
        return false;
    }
    auto control = std::make_unique<Control>(kind);
    ApplyAttributes(e, *control);
    control->parent = &parent;
    // The reference is taken before the move, because control is empty afterwards, while the tree
    // keeps the object.
    Control& ref = *control;
    parent.children.push_back(std::move(control));
    // Children attach to the new control at the same include depth.
    return BuildChildren(package, e, ref, window, depth, error);
}

bool BuildChildren(const SkinPackage& package, const tinyxml2::XMLElement* e, Control& parent, WindowSpec* window,
                   int depth, std::string& error) {
    for (const auto* child = e->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
        if (!BuildElement(package, child, parent, window, depth, error)) return false;
    return true;
}

}  // namespace

bool BuildWindowLayout(const SkinPackage& package, const std::string& file, WindowSpec& window,
                       std::unique_ptr<Control>& root, std::string& error) {
    tinyxml2::XMLDocument doc;
    if (!LoadDocument(package, file, doc, error)) return false;
    const tinyxml2::XMLElement* w = doc.RootElement();
    if (std::strcmp(w->Name(), "Window") != 0) {
        error = file + " is not a window layout";
        return false;
    }
    // Only the first two numbers are used, so "600,400" gives width 600 and height 400.
    const Insets size = ParseInsets(w->Attribute("size"));
    window.width = size.l;
    window.height = size.t;
    window.sizeBox = ParseInsets(w->Attribute("sizebox"));
    const Insets caption = ParseInsets(w->Attribute("caption"));
    // The four caption numbers go into x, y, w and h unchanged, so "0,0,0,40" gives w 0 and h 40.
    window.caption = Rect{caption.l, caption.t, caption.r, caption.b};
    const Insets round = ParseInsets(w->Attribute("roundcorner"));
    window.roundX = round.l;
    window.roundY = round.t;
    if (const char* v = w->Attribute("linkcolor")) window.linkColor = ParseColor(v);
    if (const char* v = w->Attribute("linkhovercolor")) window.linkHoverColor = ParseColor(v);
    if (const char* v = w->Attribute("disabledfontcolor")) window.disabledTextColor = ParseColor(v);
    if (const char* v = w->Attribute("defaultfontcolor")) window.defaultTextColor = ParseColor(v);
    window.transparent = True(w->Attribute("transparent"));
    // The window's children sit in one container that fills it.
    root = std::make_unique<Control>(Kind::Container);
    // root is assigned before the build, so on failure the caller holds whatever part of the tree
    // was built.
    return BuildChildren(package, w, *root, &window, 0, error);
}

std::unique_ptr<Control> BuildControlTree(const SkinPackage& package, const std::string& file, std::string& error) {
    tinyxml2::XMLDocument doc;
    if (!LoadDocument(package, file, doc, error)) return nullptr;
    auto root = std::make_unique<Control>(Kind::Container);
    // The file's root element becomes the single child of a new Container. On failure the partial
    // tree is dropped and null is returned.
    if (!BuildElement(package, doc.RootElement(), *root, nullptr, 0, error)) return nullptr;
    return root;
}

}  // namespace kv::toolkit
