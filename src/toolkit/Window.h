#pragma once
// A skinned window built from a layout: its controls, input, notifications, timers and
// messages. Everything here runs on the UI thread; other threads hand work over with Post or
// Call. A display backend (SDL) shows the surface; without one the window still works
// offscreen (tests, the layout render tool).
#include <cairo.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "SkinPackage.h"
#include "toolkit/Control.h"
#include "toolkit/ImageCache.h"
#include "toolkit/LayoutBuilder.h"

namespace kv::toolkit {

struct Notification {
    std::string type;  // "click", "link", "itemselect", "selectchanged"
    Control* sender = nullptr;
    int index = -1;  // the link or item
};

enum class Key { Tab, ShiftTab, Return, Space, Escape, Up, Down, Left, Right, Home, End, Backspace, Delete, SelectAll };

class Window {
public:
    explicit Window(const SkinPackage& package);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool Load(const std::string& layoutFile, std::string& error);
    const WindowSpec& spec() const { return spec_; }
    Control* root() { return root_.get(); }
    Control* Find(const std::string& name) { return root_ ? root_->Find(name) : nullptr; }
    ImageCache& images() { return images_; }
    const SkinPackage& package() const { return package_; }

    // Geometry.
    int width() const { return width_; }
    int height() const { return height_; }
    void Resize(int w, int h);
    void Move(int x, int y);
    int x() const { return x_; }
    int y() const { return y_; }
    void CenterOn(int screenW, int screenH);
    bool visible() const { return shown_; }
    void Show(bool show);
    bool minimized() const { return minimized_; }
    void Minimize() { minimized_ = true; }
    void Restore() { minimized_ = false; }
    // The class name a second instance can find the window by.
    void SetClassName(const std::string& name) { className_ = name; }
    const std::string& className() const { return className_; }
    void SetDefaultDisabledTextColor(uint32_t argb) { spec_.disabledTextColor = argb; Invalidate(); }
    bool enabled() const { return enabled_; }
    void SetEnabled(bool e) { enabled_ = e; }
    void SetTitle(const std::string& title) { title_ = title; }
    const std::string& title() const { return title_; }
    void SetTextLanguage(const std::string& tag) { language_ = tag; Invalidate(); }

    // Rendering.
    void Invalidate() { dirty_ = true; }
    bool dirty() const { return dirty_; }
    cairo_surface_t* Render();  // the window's surface, repainted when dirty (owned)
    bool RenderPng(const std::string& path);
    // Paints a control of this window onto another surface (the slide carousel's pictures).
    void PaintControlInto(cairo_t* cr, const std::string& name);
    // The window icon: an image name of the package or the cache.
    void SetIcon(const std::string& image) { icon_ = image; }
    const std::string& icon() const { return icon_; }
    // Paints with cr after the tree (the slide carousel draws named images onto the surface).
    void SetOverlayPainter(std::function<void(cairo_t*)> painter) { overlay_ = std::move(painter); Invalidate(); }

    // Input in window coordinates.
    void MouseMove(int x, int y);
    void MouseDown(int x, int y);
    void MouseUp(int x, int y);
    void Wheel(int x, int y, int delta);
    void KeyDown(Key key);
    void TextInput(const std::string& utf8);
    // Where the drag band is (the caption), for the backend.
    bool InCaption(int x, int y) const;

    // Driving by name (tests, tools): a real press and release in the control's middle.
    bool Click(const std::string& name);
    bool ClickLink(const std::string& name, int link);
    bool SelectComboItem(const std::string& name, int index);
    bool TypeInto(const std::string& name, const std::string& utf8);

    // Keys go here first (Escape is the window's to handle); true consumes the key.
    std::function<bool(Key)> onKey;
    // Asked when the user closes the window from the system (the default closes it).
    std::function<void()> onCloseRequest;
    // Called (on the posting thread) whenever work is handed over, so a display loop can wake.
    void SetWorkPostedHook(std::function<void()> hook);

    // Notifications of user actions.
    std::function<void(const Notification&)> onNotify;
    void Notify(const std::string& type, Control* sender, int index = -1);

    // Operations the windows use.
    void SetText(Control* c, const std::string& text);
    void SetVisible(Control* c, bool v);
    void SetEnabledControl(Control* c, bool e);
    void SelectPage(Control* tab, int page);
    void SetProgress(Control* c, int value);
    void SelectOption(Control* c, bool selected);  // no notification
    void SelectItem(Control* combo, int index, bool notify);
    void SetFixedHeight(Control* c, int h);
    void SetBkImage(Control* c, const std::string& image);
    void SetFocus(Control* c);
    Control* focus() const { return focus_; }

    // Messages: handled by onMessage on the UI thread, in order.
    std::function<intptr_t(int id, intptr_t wparam, intptr_t lparam)> onMessage;
    void PostMessage(int id, intptr_t wparam = 0, intptr_t lparam = 0);
    // From another thread: waits for the UI thread's answer.
    intptr_t SendMessage(int id, intptr_t wparam = 0, intptr_t lparam = 0);
    // Hands work to the UI thread (any thread).
    void Post(std::function<void()> work);
    // Runs work on the UI thread and waits for it (runs at once on the UI thread itself).
    void Call(const std::function<void()>& work);
    // Runs what other threads handed over (the UI thread's loop calls it).
    size_t ProcessPending();
    // The wait object of the UI loop: true when work arrived within timeout.
    bool WaitForWork(std::chrono::milliseconds timeout);
    void BindToCurrentThread() { uiThread_.store(std::this_thread::get_id()); }
    bool OnUiThread() const { return std::this_thread::get_id() == uiThread_.load(); }
    // Closing: the loop of this window ends.
    void Close(int code = 0) { closed_ = true; closeCode_ = code; }
    bool closed() const { return closed_; }
    int closeCode() const { return closeCode_; }
    void ReopenForModal() { closed_ = false; }

    // Timers by id; FireDueTimers runs the due ones (the UI loop calls it; tests advance the clock).
    std::function<void(int id)> onTimer;
    void SetTimer(int id, int periodMs);
    void KillTimer(int id);
    bool HasTimer(int id) const { return timers_.count(id) != 0; }
    void FireDueTimers(std::chrono::steady_clock::time_point now);
    std::chrono::milliseconds TimeToNextTimer(std::chrono::steady_clock::time_point now) const;

    // Modality: the owner is disabled while a modal window of it runs.
    Window* owner = nullptr;

private:
    Control* OpenCombo();  // the combo whose list is open, if any
    Control* HitTest(int x, int y);
    Control* HitTest(Control& c, int x, int y);
    void Press(Control* c);
    void CollectFocusable(Control& c, std::vector<Control*>& out);
    void Layout();

    const SkinPackage& package_;
    WindowSpec spec_;
    std::unique_ptr<Control> root_;
    ImageCache images_;
    int width_ = 0, height_ = 0, x_ = 0, y_ = 0;
    bool shown_ = false, minimized_ = false, enabled_ = true;
    std::string title_;
    std::string className_;
    std::string icon_;
    std::string language_;
    bool dirty_ = true;
    bool layoutDirty_ = true;
    cairo_surface_t* surface_ = nullptr;
    std::function<void(cairo_t*)> overlay_;
    Control* hover_ = nullptr;
    Control* pressed_ = nullptr;
    Control* focus_ = nullptr;
    const Control* hoverLinkControl_ = nullptr;
    int hoverLink_ = -1;

    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::deque<std::function<void()>> queue_;
    std::function<void()> workPosted_;  // under queueMutex_
    std::atomic<std::thread::id> uiThread_;
    bool closed_ = false;
    int closeCode_ = 0;

    struct Timer {
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };
    std::map<int, Timer> timers_;
};

}  // namespace kv::toolkit
