#pragma once
// The control tree of a skinned window: containers (vertical, horizontal, tab) and the controls
// the installer's layouts use. One class with a kind keeps the tree plain; behaviour lives in the
// layout engine, the painter and the window's input handling.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kv::toolkit {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    int right() const { return x + w; }
    int bottom() const { return y + h; }
};

struct Insets {
    int l = 0, t = 0, r = 0, b = 0;
};

// An image attribute: "skin/x.png" or "file='skin/x.png' source='0,0,200,44' dest='...'
// corner='...'"; source and dest are left,top,right,bottom.
struct ImageRef {
    std::string file;
    bool hasSource = false;
    Rect source;
    bool hasDest = false;
    Rect dest;
    bool empty() const { return file.empty(); }
};
ImageRef ParseImageAttribute(const std::string& value);
// Up to four comma-separated integers ("l,t,r,b"); missing ones are 0. Returns how many were read.
int ParseFourInts(const char* text, int out[4]);
uint32_t ParseColor(const std::string& value);  // "#AARRGGBB" or "#RRGGBB"

enum class Kind {
    Container,
    VerticalLayout,
    HorizontalLayout,
    TabLayout,
    Label,
    Text,
    Button,
    Option,
    CheckBox,
    Combo,
    Edit,
    Progress,
    RichEdit,
};

struct ComboItem {
    std::string text;
    bool visible = true;
    std::string tooltip;
};

class Control {
public:
    explicit Control(Kind k) : kind(k) {}
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Kind kind;
    std::string name;
    std::string text;
    std::string tooltip;
    Control* parent = nullptr;
    std::vector<std::unique_ptr<Control>> children;

    // Geometry.
    int fixedWidth = 0;  // 0: take what the parent gives
    int fixedHeight = 0;
    Insets padding;  // space around the control inside its parent
    Insets inset;    // space inside a container around its children
    int childPadding = 0;
    bool floating = false;
    Rect floatPos;
    Rect rect;  // computed by the layout

    // Look.
    bool visible = true;
    bool enabled = true;
    int font = -1;
    uint32_t textColor = 0;
    uint32_t disabledTextColor = 0;
    uint32_t bkColor = 0;
    uint32_t borderColor = 0;
    int borderSize = 0;
    std::string align = "left";  // left, center, right
    std::string valign = "center";
    bool multiline = false;
    bool showHtml = false;
    Insets textPadding;
    ImageRef bkImage;
    ImageRef normalImage, hotImage, pushedImage, disabledImage, focusedImage;
    ImageRef selectedImage, selectedHotImage;
    ImageRef foreImage;  // progress

    // State.
    bool hot = false;
    bool pushed = false;
    bool focused = false;
    bool selected = false;  // option, check box
    std::string group;      // option group
    int selectedPage = 0;   // tab layout
    int minValue = 0, maxValue = 100, value = 0;  // progress
    std::vector<ComboItem> items;  // combo
    int curSel = -1;
    bool dropped = false;
    int dropHeight = 0;
    bool readOnly = false;  // edit, rich edit
    size_t caret = 0;       // edit: byte offset of the caret
    size_t anchor = 0;      // edit: other end of the selection
    int scrollY = 0;        // rich edit, scrolling containers
    bool vscroll = false;
    std::map<std::string, std::string> extra;  // attributes the toolkit does not read itself

    bool IsContainer() const {
        return kind == Kind::Container || kind == Kind::VerticalLayout || kind == Kind::HorizontalLayout ||
               kind == Kind::TabLayout;
    }
    bool Focusable() const {
        return kind == Kind::Button || kind == Kind::Option || kind == Kind::CheckBox || kind == Kind::Combo ||
               kind == Kind::Edit;
    }
    // Visible itself and in every ancestor (a tab shows only its selected page).
    bool IsShown() const;
    bool IsEnabledInTree() const;
    Control* Find(const std::string& controlName);
    int VisibleItemCount() const;
};

}  // namespace kv::toolkit
