/*
 * Holds a loaded skin window's control tree and turns input into control state and notifications.
 * Mouse, key and text input set flags such as hot, pushed, focused and selected on controls and
 * then call Invalidate. Render lays out again while layoutDirty_ is set and repaints the cached
 * surface only while dirty_ is set. Scripted helpers such as Click, SelectComboItem and TypeInto
 * replay the same mouse and text events. Other threads hand work over through Post or Call, which
 * runs in ProcessPending, and timers fire from FireDueTimers.
 */
#include "toolkit/Window.h"

#include <algorithm>

#include "toolkit/Painter.h"

namespace kv::toolkit {

// The thread that constructs the window is recorded as its UI thread.
Window::Window(const SkinPackage& package) : package_(package), images_(package), uiThread_(std::this_thread::get_id()) {}

Window::~Window() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

bool Window::Load(const std::string& layoutFile, std::string& error) {
    if (!BuildWindowLayout(package_, layoutFile, spec_, root_, error)) return false;
    // Resizes to the layout's own size, which also marks the layout for redoing.
    Resize(spec_.width, spec_.height);
    return true;
}

void Window::Resize(int w, int h) {
    // Sizes are at least 1 px; layout waits for the next Render, hit test or key.
    width_ = std::max(1, w);
    height_ = std::max(1, h);
    layoutDirty_ = true;
    Invalidate();
}

void Window::Move(int x, int y) {
    x_ = x;
    y_ = y;
}

void Window::CenterOn(int screenW, int screenH) { Move((screenW - width_) / 2, (screenH - height_) / 2); }

void Window::Show(bool show) {
    shown_ = show;
    if (show) minimized_ = false;
}

void Window::Layout() {
    if (root_) Arrange(*root_, Rect{0, 0, width_, height_});
    layoutDirty_ = false;
}

cairo_surface_t* Window::Render() {
    if (layoutDirty_) Layout();
    // The surface is recreated after a size change and repainted only while dirty_ is set, so an
    // unchanged window returns the previous frame untouched.
    if (surface_ != nullptr && (cairo_image_surface_get_width(surface_) != width_ ||
                                cairo_image_surface_get_height(surface_) != height_)) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
    }
    if (surface_ == nullptr) {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
        dirty_ = true;
    }
    if (!dirty_) return surface_;
    cairo_t* cr = cairo_create(surface_);
    // Clearing first keeps a transparent window from showing its previous frame; an opaque window
    // is then filled with white.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (!spec_.transparent) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    if (root_) {
        PaintContext ctx{&spec_, &images_, language_, hoverLinkControl_, hoverLink_};
        PaintTree(cr, *root_, ctx);
    }
    // The overlay draws last, above the tree and any open combo list.
    if (overlay_) overlay_(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    dirty_ = false;
    return surface_;
}

void Window::PaintControlInto(cairo_t* cr, const std::string& name) {
    if (layoutDirty_) Layout();
    Control* c = Find(name);
    if (c == nullptr) return;
    PaintContext ctx{&spec_, &images_, language_, hoverLinkControl_, hoverLink_};
    PaintControlOnto(cr, *c, ctx);
}

bool Window::RenderPng(const std::string& path) {
    return cairo_surface_write_to_png(Render(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// Returns the deepest non-container control under the point. Later children are tried first
// because they are painted on top. A point on a container's bare background yields null, and a tab
// layout searches only its selected page.
Control* Window::HitTest(Control& c, int x, int y) {
    if (!c.visible || !c.rect.Contains(x, y)) return nullptr;
    if (c.kind == Kind::TabLayout) {
        if (c.selectedPage >= 0 && static_cast<size_t>(c.selectedPage) < c.children.size())
            return HitTest(*c.children[static_cast<size_t>(c.selectedPage)], x, y);
        return nullptr;
    }
    for (auto it = c.children.rbegin(); it != c.children.rend(); ++it)
        if (Control* hit = HitTest(**it, x, y)) return hit;
    return c.IsContainer() ? nullptr : &c;
}

Control* Window::HitTest(int x, int y) {
    if (layoutDirty_) Layout();
    return root_ ? HitTest(*root_, x, y) : nullptr;
}

// caption holds insets: x and y are the left and top insets, w is measured in from the right edge,
// and h is the band's bottom. The point must also hit no control, so buttons in the band still get
// clicks. For example, caption 0,0,0,30 on a 400 px window covers x 0 to 399 and y 0 to 29.
bool Window::InCaption(int x, int y) const {
    const Rect& c = spec_.caption;  // left, top, right, bottom insets; bottom is the band's height
    if (c.h <= 0) return false;
    return x >= c.x && x < width_ - c.w && y >= c.y && y < c.h && const_cast<Window*>(this)->HitTest(x, y) == nullptr;
}

// Moves the hot flag to the control under the pointer; a disabled one becomes hover_ but never
// hot. It also tracks the hovered link of a markup control, and invalidates only when one of these
// changes.
void Window::MouseMove(int x, int y) {
    if (!enabled_) return;
    Control* hit = HitTest(x, y);
    if (hit != hover_) {
        if (hover_ != nullptr) hover_->hot = false;
        hover_ = hit;
        if (hover_ != nullptr && hover_->IsEnabledInTree()) hover_->hot = true;
        Invalidate();
    }
    const Control* linkControl = nullptr;
    int link = -1;
    if (hit != nullptr && hit->showHtml) {
        PaintContext ctx{&spec_, &images_, language_, nullptr, -1};
        link = LinkAt(*hit, ctx, x, y);
        if (link >= 0) linkControl = hit;
    }
    if (linkControl != hoverLinkControl_ || link != hoverLink_) {
        hoverLinkControl_ = linkControl;
        hoverLink_ = link;
        Invalidate();
    }
}

// Depth-first search for the first combo with dropped set; hidden controls and unselected pages
// are searched as well.
Control* Window::OpenCombo() {
    std::vector<Control*> stack = {root_.get()};
    while (!stack.empty()) {
        Control* c = stack.back();
        stack.pop_back();
        if (c == nullptr) continue;
        if (c->kind == Kind::Combo && c->dropped) return c;
        for (auto& ch : c->children) stack.push_back(ch.get());
    }
    return nullptr;
}

void Window::MouseDown(int x, int y) {
    if (!enabled_) return;
    // An open combo list takes the press first.
    if (Control* c = OpenCombo()) {
        const int rowH = 24;
        const Rect list{c->rect.x, c->rect.bottom(), c->rect.w, ComboListHeight(*c)};
        // Any press while a list is open closes the list; only a press inside the list also
        // selects.
        c->dropped = false;
        Invalidate();
        if (list.Contains(x, y)) {
            // row counts visible items, as the list skips hidden ones; for example, 30 px into the
            // list with scrollY 24 gives row 2, the third visible item.
            int row = (y - list.y + c->scrollY) / rowH;
            for (size_t i = 0; i < c->items.size(); ++i) {
                if (!c->items[i].visible) continue;
                if (row-- == 0) {
                    SelectItem(c, static_cast<int>(i), true);
                    break;
                }
            }
        }
        return;
    }
    Control* hit = HitTest(x, y);
    // Only an enabled control becomes pressed_, and MouseUp acts only on pressed_.
    pressed_ = hit != nullptr && hit->IsEnabledInTree() ? hit : nullptr;
    if (pressed_ != nullptr) {
        pressed_->pushed = true;
        if (pressed_->Focusable()) SetFocus(pressed_);
        if (pressed_->kind == Kind::Edit && !pressed_->readOnly) {
            // A press in an editable edit puts the caret at the end of the text, not at the
            // pointer.
            pressed_->caret = pressed_->anchor = pressed_->text.size();
        }
        Invalidate();
    }
}

void Window::MouseUp(int x, int y) {
    if (!enabled_) return;
    Control* c = pressed_;
    pressed_ = nullptr;
    // The press completes only when the release is inside the same enabled control, so dragging
    // off cancels it. A release on a link sends "link" with the link's index instead of pressing.
    if (c == nullptr) return;
    c->pushed = false;
    Invalidate();
    if (!c->rect.Contains(x, y) || !c->IsEnabledInTree()) return;
    if (c->showHtml) {
        PaintContext ctx{&spec_, &images_, language_, nullptr, -1};
        const int link = LinkAt(*c, ctx, x, y);
        if (link >= 0) {
            Notify("link", c, link);
            return;
        }
    }
    Press(c);
}

// Runs a control's default action. A check box toggles and sends selectchanged before click. An
// option sends selectchanged only when newly selected. An opening combo scrolls so that the
// current item fits at the bottom of its list.
void Window::Press(Control* c) {
    switch (c->kind) {
        case Kind::Button:
            Notify("click", c);
            break;
        case Kind::CheckBox:
            c->selected = !c->selected;
            Invalidate();
            Notify("selectchanged", c);
            Notify("click", c);
            break;
        case Kind::Option:
            if (!c->selected) {
                SelectOption(c, true);
                Notify("selectchanged", c);
            }
            Notify("click", c);
            break;
        case Kind::Combo:
            c->dropped = !c->dropped;
            // For example, curSel 12 with a 240 px list gives 12*24+24-240 = 72 px of scroll,
            // making row 12 the last one shown.
            if (c->dropped) c->scrollY = std::max(0, c->curSel * 24 + 24 - ComboListHeight(*c));
            Invalidate();
            break;
        default:
            break;
    }
}

void Window::Wheel(int x, int y, int delta) {
    // An open combo list scrolls first.
    if (Control* c = OpenCombo()) {
        const int limit = std::max(0, c->VisibleItemCount() * 24 - ComboListHeight(*c));
        c->scrollY = std::clamp(c->scrollY - delta, 0, limit);
        Invalidate();
        return;
    }
    // Otherwise the nearest scrolling ancestor of the control under the pointer takes the wheel,
    // and a positive delta scrolls up. A rich edit without vscroll gets a large limit, and layout
    // is redone because Arrange applies scrollY.
    for (Control* c = HitTest(x, y); c != nullptr; c = c->parent) {
        if (c->kind == Kind::RichEdit || c->vscroll) {
            const int limit = c->vscroll ? std::max(0, ContentHeight(*c) - c->rect.h) : 1 << 20;
            c->scrollY = std::clamp(c->scrollY - delta, 0, limit);
            layoutDirty_ = true;
            Invalidate();
            return;
        }
    }
}

// Builds the Tab order with a depth-first walk in child order over visible, enabled controls with
// a non-empty rectangle. Inside a tab layout only the selected page is walked, and a disabled
// container hides its whole subtree.
void Window::CollectFocusable(Control& c, std::vector<Control*>& out) {
    if (!c.visible || !c.enabled) return;
    if (c.kind == Kind::TabLayout) {
        if (c.selectedPage >= 0 && static_cast<size_t>(c.selectedPage) < c.children.size())
            CollectFocusable(*c.children[static_cast<size_t>(c.selectedPage)], out);
        return;
    }
    if (c.Focusable() && c.rect.w > 0 && c.rect.h > 0) out.push_back(&c);
    for (auto& ch : c.children) CollectFocusable(*ch, out);
}

void Window::SetFocus(Control* c) {
    if (focus_ == c) return;
    if (focus_ != nullptr) focus_->focused = false;
    focus_ = c;
    if (focus_ != nullptr) focus_->focused = true;
    Invalidate();
}

void Window::KeyDown(Key key) {
    if (!enabled_ || !root_) return;
    // onKey can consume a key before the window handles it.
    if (onKey && onKey(key)) return;
    if (layoutDirty_) Layout();
    if (key == Key::Tab || key == Key::ShiftTab) {
        std::vector<Control*> order;
        CollectFocusable(*root_, order);
        if (order.empty()) return;
        // Tab wraps from last to first and Shift+Tab from first to last. When the focused control
        // is not in the order, Tab goes to the first control and Shift+Tab to the last.
        auto it = std::find(order.begin(), order.end(), focus_);
        size_t next = 0;
        if (it != order.end()) {
            const size_t at = static_cast<size_t>(it - order.begin());
            next = key == Key::Tab ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
        } else if (key == Key::ShiftTab) {
            next = order.size() - 1;
        }
        SetFocus(order[next]);
        return;
    }
    Control* c = focus_;
    if (c == nullptr || !c->IsShown() || !c->IsEnabledInTree()) return;
    if (c->kind == Kind::Combo) {
        if (key == Key::Up || key == Key::Down) {
            const int step = key == Key::Down ? 1 : -1;
            // Up and Down move to the nearest visible item and stop at either end without
            // wrapping; from curSel -1, Down selects the first visible item.
            for (int i = c->curSel + step; i >= 0 && i < static_cast<int>(c->items.size()); i += step) {
                if (!c->items[static_cast<size_t>(i)].visible) continue;
                SelectItem(c, i, true);
                break;
            }
        } else if (key == Key::Return || key == Key::Space) {
            c->dropped = !c->dropped;
            Invalidate();
        } else if (key == Key::Escape && c->dropped) {
            c->dropped = false;
            Invalidate();
        }
        return;
    }
    if (c->kind == Kind::Edit) {
        std::string& t = c->text;
        // prev and next step over whole UTF-8 sequences by skipping continuation bytes (10xxxxxx),
        // so the arrow keys and erasing never split a character.
        auto prev = [&t](size_t i) {
            if (i == 0) return i;
            --i;
            while (i > 0 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
            return i;
        };
        auto next = [&t](size_t i) {
            if (i >= t.size()) return t.size();
            ++i;
            while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
            return i;
        };
        const size_t a = std::min(c->anchor, c->caret);
        const size_t b = std::max(c->anchor, c->caret);
        switch (key) {
            case Key::Left: c->caret = c->anchor = prev(c->caret); break;
            case Key::Right: c->caret = c->anchor = next(c->caret); break;
            case Key::Home: c->caret = c->anchor = 0; break;
            case Key::End: c->caret = c->anchor = t.size(); break;
            case Key::SelectAll: c->anchor = 0; c->caret = t.size(); break;
            case Key::Backspace:
                if (c->readOnly) break;
                // With a selection, Backspace and Delete remove it; otherwise they remove one
                // character before or after the caret.
                if (a != b) t.erase(a, b - a), c->caret = c->anchor = a;
                else if (c->caret > 0) {
                    const size_t p = prev(c->caret);
                    t.erase(p, c->caret - p);
                    c->caret = c->anchor = p;
                }
                break;
            case Key::Delete:
                if (c->readOnly) break;
                if (a != b) t.erase(a, b - a), c->caret = c->anchor = a;
                else if (c->caret < t.size()) t.erase(c->caret, next(c->caret) - c->caret);
                break;
            default: break;
        }
        Invalidate();
        return;
    }
    // Other focused controls treat Return and Space like a click.
    if (key == Key::Return || key == Key::Space) Press(c);
}

// Typed text replaces the selection, or is inserted at the caret, and the caret ends after it; for
// example, typing "xy" into "ab|c" gives "abxy|c".
void Window::TextInput(const std::string& utf8) {
    Control* c = focus_;
    if (c == nullptr || c->kind != Kind::Edit || c->readOnly || !c->IsEnabledInTree()) return;
    const size_t a = std::min(c->anchor, c->caret);
    const size_t b = std::max(c->anchor, c->caret);
    c->text.replace(a, b - a, utf8);
    c->caret = c->anchor = a + utf8.size();
    Invalidate();
}

// Replays move, press and release at the control's centre, so hover, focus and notifications
// happen as they would for a real click. It fails for an unknown, hidden or zero-sized control.
bool Window::Click(const std::string& name) {
    Control* c = Find(name);
    if (layoutDirty_) Layout();
    if (c == nullptr || !c->IsShown() || c->rect.w <= 0 || c->rect.h <= 0) return false;
    const int x = c->rect.x + c->rect.w / 2;
    const int y = c->rect.y + c->rect.h / 2;
    MouseMove(x, y);
    MouseDown(x, y);
    MouseUp(x, y);
    return true;
}

// Scans the control on a 2 px grid and clicks the first point over the given link; returns false
// when no scanned point hits it.
bool Window::ClickLink(const std::string& name, int link) {
    Control* c = Find(name);
    if (layoutDirty_) Layout();
    if (c == nullptr || !c->IsShown()) return false;
    PaintContext ctx{&spec_, &images_, language_, nullptr, -1};
    for (int y = c->rect.y; y < c->rect.bottom(); y += 2)
        for (int x = c->rect.x; x < c->rect.right(); x += 2)
            if (LinkAt(*c, ctx, x, y) == link) {
                MouseMove(x, y);
                MouseDown(x, y);
                MouseUp(x, y);
                return true;
            }
    return false;
}

// Opens the list with Click, scrolls it so the item's row comes into view, then presses the middle
// of that row. Returns whether curSel ended at index.
bool Window::SelectComboItem(const std::string& name, int index) {
    Control* c = Find(name);
    if (c == nullptr || c->kind != Kind::Combo || index < 0 || static_cast<size_t>(index) >= c->items.size() ||
        !c->items[static_cast<size_t>(index)].visible)
        return false;
    if (!Click(name)) return false;  // opens the list
    if (layoutDirty_) Layout();
    int row = 0;
    for (int i = 0; i < index; ++i) row += c->items[static_cast<size_t>(i)].visible ? 1 : 0;
    const int x = c->rect.x + c->rect.w / 2;
    // Scroll the list so that the row is in view, as a user would.
    const int height = ComboListHeight(*c);
    c->scrollY = std::max(0, row * 24 + 24 - height);
    // For example, row 3 with no scroll is 3*24+12 = 84 px below the combo, the middle of the
    // fourth row.
    const int y = c->rect.bottom() + row * 24 - c->scrollY + 12;
    MouseDown(x, y);
    MouseUp(x, y);
    return c->curSel == index;
}

bool Window::TypeInto(const std::string& name, const std::string& utf8) {
    // Clicking first focuses the edit and moves the caret to the end, so the text is appended.
    if (!Click(name)) return false;
    TextInput(utf8);
    return true;
}

void Window::Notify(const std::string& type, Control* sender, int index) {
    if (onNotify) onNotify(Notification{type, sender, index});
}

void Window::SetText(Control* c, const std::string& text) {
    if (c == nullptr) return;
    c->text = text;
    // The caret is clamped so it stays within the new text.
    if (c->kind == Kind::Edit) c->caret = c->anchor = std::min(c->caret, text.size());
    Invalidate();
}

void Window::SetVisible(Control* c, bool v) {
    if (c == nullptr) return;
    c->visible = v;
    // Visibility changes how siblings flow, so layout is redone.
    layoutDirty_ = true;
    Invalidate();
}

void Window::SetEnabledControl(Control* c, bool e) {
    if (c == nullptr) return;
    c->enabled = e;
    Invalidate();
}

void Window::SelectPage(Control* tab, int page) {
    if (tab == nullptr || tab->kind != Kind::TabLayout || page < 0 || static_cast<size_t>(page) >= tab->children.size())
        return;
    tab->selectedPage = page;
    layoutDirty_ = true;
    Invalidate();
}

void Window::SetProgress(Control* c, int value) {
    if (c == nullptr) return;
    // For example, with range 0 to 100, a value of 150 is stored as 100.
    c->value = std::clamp(value, c->minValue, c->maxValue);
    Invalidate();
}

void Window::SelectOption(Control* c, bool selected) {
    if (c == nullptr) return;
    // Selecting an option clears every other option of its group across the whole tree;
    // deselecting touches only c.
    if (selected && c->kind == Kind::Option && !c->group.empty() && root_) {
        std::vector<Control*> stack = {root_.get()};
        while (!stack.empty()) {
            Control* o = stack.back();
            stack.pop_back();
            if (o != c && o->kind == Kind::Option && o->group == c->group) o->selected = false;
            for (auto& ch : o->children) stack.push_back(ch.get());
        }
    }
    c->selected = selected;
    Invalidate();
}

void Window::SelectItem(Control* combo, int index, bool notify) {
    if (combo == nullptr || index < 0 || static_cast<size_t>(index) >= combo->items.size()) return;
    const bool changed = combo->curSel != index;
    combo->curSel = index;
    Invalidate();
    // itemselect fires only when the index changes, so reselecting the current item sends nothing.
    if (notify && changed) Notify("itemselect", combo, index);
}

void Window::SetFixedHeight(Control* c, int h) {
    if (c == nullptr) return;
    c->fixedHeight = h;
    layoutDirty_ = true;
    Invalidate();
}

void Window::SetBkImage(Control* c, const std::string& image) {
    if (c == nullptr) return;
    c->bkImage = ParseImageAttribute(image);
    Invalidate();
}

void Window::Post(std::function<void()> work) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.push_back(std::move(work));
        // The hook is copied under the lock and called outside it, so the hook may post again.
        // notify_all wakes a WaitForWork in the loop.
        wake = workPosted_;
    }
    queueCv_.notify_all();
    if (wake) wake();
}

void Window::SetWorkPostedHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    workPosted_ = std::move(hook);
}

void Window::Call(const std::function<void()>& work) {
    if (OnUiThread()) {
        work();
        return;
    }
    // From another thread, the work is queued and the caller blocks until the UI thread has run
    // it, which is why work can be captured by reference. The promise is shared so the queued
    // closure keeps it alive.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    Post([&work, done] {
        work();
        done->set_value();
    });
    finished.wait();
}

void Window::PostMessage(int id, intptr_t wparam, intptr_t lparam) {
    Post([this, id, wparam, lparam] {
        if (onMessage) onMessage(id, wparam, lparam);
    });
}

// Unlike PostMessage, this blocks through Call and returns onMessage's result, or 0 when there is
// no handler.
intptr_t Window::SendMessage(int id, intptr_t wparam, intptr_t lparam) {
    intptr_t result = 0;
    Call([&] { result = onMessage ? onMessage(id, wparam, lparam) : 0; });
    return result;
}

// Takes one item at a time under the lock and runs it unlocked, so work can post more work, which
// this same call also runs. Returns how many items ran.
size_t Window::ProcessPending() {
    size_t done = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (queue_.empty()) break;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
        ++done;
    }
    return done;
}

bool Window::WaitForWork(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(queueMutex_);
    // Returns true when work is queued, possibly without waiting; false when the timeout passes
    // with an empty queue.
    return queueCv_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
}

void Window::SetTimer(int id, int periodMs) {
    // Periods under 1 ms become 1 ms. The first firing comes one period from now, and setting an
    // existing id again restarts it.
    const auto period = std::chrono::milliseconds(std::max(1, periodMs));
    timers_[id] = Timer{period, std::chrono::steady_clock::now() + period};
}

void Window::KillTimer(int id) { timers_.erase(id); }

void Window::FireDueTimers(std::chrono::steady_clock::time_point now) {
    // Ids are gathered first because onTimer may set or kill timers during the loop. A due timer
    // fires once per call however late it is, and its next due time counts from now.
    std::vector<int> due;
    for (auto& [id, t] : timers_)
        if (t.due <= now) due.push_back(id);
    for (int id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end()) continue;  // killed by an earlier handler
        it->second.due = now + it->second.period;
        if (onTimer) onTimer(id);
    }
}

std::chrono::milliseconds Window::TimeToNextTimer(std::chrono::steady_clock::time_point now) const {
    // The loop waits at most 1000 ms, or until the next timer is due; an overdue timer gives 0.
    auto best = std::chrono::milliseconds(1000);
    for (const auto& [id, t] : timers_)
        best = std::min(best, std::max(std::chrono::milliseconds(0),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now)));
    return best;
}

}  // namespace kv::toolkit
