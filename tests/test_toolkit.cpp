/*
 * Drives the skin toolkit without a screen: markup parsing, layout of windows loaded from a
 * fixture skin package and from the embedded skin, notifications from simulated clicks and keys,
 * cross-thread messages, timers, modal windows, pixel rendering and the SDL display host. The
 * ToolkitWindow fixture loads main.XML from the fixture package, records each notification into
 * notes_ and renders once so every control has its rectangle before a test looks. Behaviour is
 * observed only through rectangles, control state, recorded notifications and pixels.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "toolkit/Loop.h"
#include "toolkit/Markup.h"
#include "toolkit/Window.h"
#include "support/TestEnv.h"

using namespace kv;
using namespace kv::toolkit;
using namespace kvtest;

namespace {

// The package is built once per process; bytes is declared first, so it is constructed before and
// destroyed after the package made from it.
const SkinPackage& Fixture() {
    static const std::string bytes = ReadFile(KV_TOOLKIT_FIXTURE_ZIP);
    static const SkinPackage package(bytes);
    return package;
}

// One received notification, with the sender kept as its name, or empty when the notification had
// no sender.
struct Recorded {
    std::string type;
    std::string sender;
    int index;
};

class ToolkitWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Load reports its problem in error, which is printed if the fixture fails to load.
        ASSERT_TRUE(window_.Load("main.XML", error)) << error;
        window_.onNotify = [this](const Notification& n) {
            notes_.push_back({n.type, n.sender != nullptr ? n.sender->name : "", n.index});
        };
        // Rendering once lays out the controls; the rectangle checks in the tests depend on it.
        window_.Render();
    }
    // Throws for a missing name so the test fails naming the control instead of dereferencing
    // null; the framework reports the exception as a failure.
    Control& C(const std::string& name) {
        Control* c = window_.Find(name);
        if (c == nullptr) throw std::runtime_error("no control " + name);
        return *c;
    }
    Window window_{Fixture()};
    std::vector<Recorded> notes_;
};

TEST(Markup, TagsRunsAndStrayClosings) {
    // Three runs result: the agreed text in font 1 and black, the lone space between the groups
    // with font -1, and the link; six-digit colours gain an opaque alpha, so #2F69FF reads back as
    // 0xFF2F69FF.
    const MarkupText m =
        ParseMarkup("{f 1}{c #000000}I've read and agreed{/c}{/f} {f 1}{a}{u}{c #2F69FF}Kestrovane License Agreement{/c}{/u}{/a}{/f}");
    ASSERT_EQ(m.runs.size(), 3u);
    EXPECT_EQ(m.runs[0].text, "I've read and agreed");
    EXPECT_EQ(m.runs[0].font, 1);
    EXPECT_EQ(m.runs[0].color, 0xFF000000u);
    EXPECT_EQ(m.runs[1].text, " ");
    EXPECT_EQ(m.runs[1].font, -1);
    EXPECT_EQ(m.runs[2].link, 0);
    EXPECT_TRUE(m.runs[2].underline);
    EXPECT_EQ(m.runs[2].color, 0xFF2F69FFu);
    EXPECT_EQ(m.linkCount, 1);

    // A closing tag with no matching opening, here {/c}, is dropped while {f 1} still applies.
    const MarkupText stray = ParseMarkup("{f 1}Cancel the installation?{/c}{/f}");
    ASSERT_EQ(stray.runs.size(), 1u);
    EXPECT_EQ(stray.runs[0].font, 1);
    EXPECT_EQ(stray.PlainText(), "Cancel the installation?");
    // {n}, {p} and {/p} each produce a line break, {/n} adds nothing, and an unknown tag such as
    // {x} stays as literal text.
    EXPECT_EQ(ParseMarkup("one{n}{/n}two {x} {p}para{/p}").PlainText(), "one\ntwo {x} \npara\n");
    // An eight-digit colour is taken as given, alpha included.
    EXPECT_EQ(ParseMarkup("{c #ff28bf74}x{/c}").runs[0].color, 0xff28bf74u);
}

TEST_F(ToolkitWindow, LayoutSizesAndTree) {
    EXPECT_EQ(window_.width(), 400);
    EXPECT_EQ(window_.height(), 300);
    struct Case {
        const char* name;
        Rect rect;
    };
    const Case cases[] = {
        {"title", {0, 0, 400, 40}},         {"closebtn", {360, 0, 40, 40}},      {"tabs", {0, 40, 400, 200}},
        {"rich", {10, 50, 380, 40}},        {"agree", {10, 96, 380, 24}},        {"opt2", {98, 126, 80, 24}},
        {"footer", {0, 240, 400, 60}},      {"install_btn", {10, 250, 120, 40}}, {"float_label", {300, 260, 90, 20}},
    };
    for (const auto& c : cases) {
        const Control* control = &C(c.name);
        EXPECT_EQ(control->rect.x, c.rect.x) << c.name;
        EXPECT_EQ(control->rect.y, c.rect.y) << c.name;
        EXPECT_EQ(control->rect.w, c.rect.w) << c.name;
        EXPECT_EQ(control->rect.h, c.rect.h) << c.name;
    }
    EXPECT_EQ(window_.spec().fonts.size(), 3u);
    EXPECT_EQ(window_.spec().fonts[2].family, "Times New Roman");
    EXPECT_TRUE(window_.spec().fonts[2].italic);
    EXPECT_EQ(window_.spec().linkColor, 0xff28bf74u);
    // Controls on a tab's second page stay hidden until that page is selected.
    EXPECT_FALSE(C("arabic").IsShown());  // page 1 of the tab
    window_.SelectPage(window_.Find("tabs"), 1);
    EXPECT_TRUE(C("arabic").IsShown());
}

TEST_F(ToolkitWindow, NotificationsFromRealPresses) {
    ASSERT_TRUE(window_.Click("closebtn"));
    ASSERT_TRUE(window_.Click("agree"));
    EXPECT_FALSE(C("agree").selected);
    ASSERT_TRUE(window_.Click("opt2"));
    EXPECT_TRUE(C("opt2").selected);
    // Choosing opt2 clears opt1, so the two options act as one group.
    EXPECT_FALSE(C("opt1").selected);
    ASSERT_TRUE(window_.ClickLink("rich", 0));
    // For agree and opt2 the selectchanged notification is recorded before the click.
    ASSERT_EQ(notes_.size(), 6u);
    EXPECT_EQ(notes_[0].type + ":" + notes_[0].sender, "click:closebtn");
    EXPECT_EQ(notes_[1].type + ":" + notes_[1].sender, "selectchanged:agree");
    EXPECT_EQ(notes_[2].type + ":" + notes_[2].sender, "click:agree");
    EXPECT_EQ(notes_[3].type + ":" + notes_[3].sender, "selectchanged:opt2");
    EXPECT_EQ(notes_[5].type + ":" + notes_[5].sender, "link:rich");
    // A disabled button gives nothing.
    window_.SetEnabledControl(window_.Find("install_btn"), false);
    window_.Click("install_btn");
    // The disabled click's return value is ignored; only the unchanged count of six matters.
    EXPECT_EQ(notes_.size(), 6u);
}

TEST_F(ToolkitWindow, ComboItemsHiddenAndQuietSelection) {
    Control& combo = C("combo");
    EXPECT_EQ(combo.items.size(), 3u);
    // One of the three items is hidden, so two are visible.
    EXPECT_EQ(combo.VisibleItemCount(), 2);
    EXPECT_FALSE(combo.items[1].visible);
    EXPECT_FALSE(window_.SelectComboItem("combo", 1));  // a hidden item cannot be chosen
    // Selecting visible item 2 sends exactly one itemselect carrying index 2.
    EXPECT_TRUE(window_.SelectComboItem("combo", 2));
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(notes_[0].type, "itemselect");
    EXPECT_EQ(notes_[0].index, 2);
    window_.SelectItem(&combo, 0, false);  // without notification
    EXPECT_EQ(combo.curSel, 0);
    EXPECT_EQ(notes_.size(), 1u);
}

TEST_F(ToolkitWindow, KeyboardFocusAndTyping) {
    window_.KeyDown(Key::Tab);
    EXPECT_EQ(window_.focus()->name, "closebtn");
    window_.KeyDown(Key::Tab);
    EXPECT_EQ(window_.focus()->name, "agree");
    window_.KeyDown(Key::Space);
    // Space toggles the focused checkbox just as a click did.
    EXPECT_FALSE(C("agree").selected);
    window_.KeyDown(Key::Tab);  // opt1
    window_.KeyDown(Key::Tab);  // opt2
    window_.KeyDown(Key::Tab);  // combo
    EXPECT_EQ(window_.focus()->name, "combo");
    window_.KeyDown(Key::Down);  // skips the hidden item
    EXPECT_EQ(C("combo").curSel, 2);
    window_.KeyDown(Key::Tab);
    EXPECT_EQ(window_.focus()->name, "edit");
    window_.KeyDown(Key::End);
    window_.TextInput("/Ovrix");
    window_.KeyDown(Key::Backspace);
    // The edit starts as /opt/Kestrovane; End puts the caret last, /Ovrix is appended and
    // Backspace removes the x.
    EXPECT_EQ(C("edit").text, "/opt/Kestrovane/Ovri");
    window_.KeyDown(Key::SelectAll);
    // With all text selected, typing replaces it.
    window_.TextInput("日本");
    EXPECT_EQ(C("edit").text, "日本");
    window_.KeyDown(Key::Backspace);
    // Backspace removes the whole last character, all three UTF-8 bytes of 本, not one byte.
    EXPECT_EQ(C("edit").text, "日");
    // Tab from the edit reaches install_btn, and Return presses it.
    window_.KeyDown(Key::Tab);
    window_.KeyDown(Key::Return);  // install_btn
    EXPECT_EQ(notes_.back().type + ":" + notes_.back().sender, "click:install_btn");
}

TEST_F(ToolkitWindow, MessagesFromAnotherThreadInOrder) {
    std::vector<int> handled;
    window_.onMessage = [&handled](int id, intptr_t, intptr_t) {
        handled.push_back(id);
        return static_cast<intptr_t>(id * 2);
    };
    // The test thread becomes the window's UI thread, so RunLoopOffscreen below handles the posted
    // work on it.
    window_.BindToCurrentThread();
    intptr_t answer = 0;
    std::thread worker([&] {
        window_.PostMessage(1025);
        window_.PostMessage(1026);
        answer = window_.SendMessage(1028);  // waits for the UI thread
        // Close runs inside the loop, which then returns its code 7.
        window_.Post([&] { window_.Close(7); });
    });
    EXPECT_EQ(RunLoopOffscreen(window_), 7);
    worker.join();
    EXPECT_EQ(handled, (std::vector<int>{1025, 1026, 1028}));
    // SendMessage returns the handler's result, 1028 × 2 = 2056, and the handler saw the messages
    // in posting order.
    EXPECT_EQ(answer, 2056);
}

TEST_F(ToolkitWindow, TimersFireByIdUntilKilled) {
    std::vector<int> fired;
    window_.onTimer = [&](int id) {
        fired.push_back(id);
        if (fired.size() == 3) window_.KillTimer(2000);
    };
    // Timer 2000 with a 10 ms period; FireDueTimers is given explicit times, so no real waiting is
    // involved.
    window_.SetTimer(2000, 10);
    auto now = std::chrono::steady_clock::now();
    // Six ticks 20 ms apart are offered, but the handler kills the timer on its third call, so
    // later ticks fire nothing.
    for (int i = 0; i < 6; ++i) window_.FireDueTimers(now += std::chrono::milliseconds(20));
    EXPECT_EQ(fired, (std::vector<int>{2000, 2000, 2000}));
    EXPECT_FALSE(window_.HasTimer(2000));
}

TEST_F(ToolkitWindow, ModalWindowDisablesItsOwner) {
    Window dialog(Fixture());
    std::string error;
    ASSERT_TRUE(dialog.Load("Modal.xml", error)) << error;
    bool ownerDisabledDuring = false;
    dialog.onNotify = [&](const Notification& n) {
        if (n.type == "click") dialog.Close(1);
    };
    std::thread user([&] {
        // Call runs the lambda inside the dialog's loop while the dialog is modal.
        dialog.Call([&] {
            ownerDisabledDuring = !window_.enabled();
            window_.Click("closebtn");  // ignored while disabled
        });
        // Clicking ok sends a click notification, and the handler closes the dialog with 1.
        dialog.Post([&] { dialog.Click("ok"); });
    });
    // The modal run returns the close code and re-enables the owner afterwards.
    EXPECT_EQ(RunModalOffscreen(dialog, window_), 1);
    user.join();
    EXPECT_TRUE(ownerDisabledDuring);
    // The click on the disabled owner produced no notification.
    EXPECT_TRUE(notes_.empty());
    EXPECT_TRUE(window_.enabled());
}

TEST_F(ToolkitWindow, RendersPixels) {
    TempDir dir;
    ASSERT_TRUE(window_.RenderPng(dir.file("w.png")));
    cairo_surface_t* s = window_.Render();
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // Reads the 32-bit pixel at column x and row y; each row is stride bytes long and each pixel
    // four bytes.
    auto pixel = [&](int x, int y) { return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4); };
    EXPECT_EQ(pixel(5, 5), 0xFF2F69FFu);      // title band
    EXPECT_EQ(pixel(12, 252), 0xFF28BF74u);   // install button
    // Some text was drawn into the title label.
    bool ink = false;
    // Any pixel in the title area that differs from the band colour counts as drawn text.
    for (int x = 10; x < 150 && !ink; ++x)
        for (int y = 10; y < 30 && !ink; ++y) ink = pixel(x, y) != 0xFF2F69FFu;
    EXPECT_TRUE(ink);
}

}  // namespace

#include "toolkit/DisplayHost.h"

namespace {

TEST_F(ToolkitWindow, DisplayHostRunsTheLoopOnSdl) {
    // The offscreen SDL driver lets the host start without a display.
    ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    DisplayHost host;
    ASSERT_TRUE(host.ok());
    int w = 0, h = 0, logical = 0;
    EXPECT_TRUE(host.Screen(w, h, logical));
    window_.Show(true);
    window_.onMessage = [this](int id, intptr_t, intptr_t) {
        if (id == 1026) window_.Close(3);
        return intptr_t{0};
    };
    std::thread worker([this] {
        // Call runs the click on the loop's thread; the posted 1026 then makes the handler close
        // with 3, which Run returns.
        window_.Call([this] { window_.Click("install_btn"); });
        window_.PostMessage(1026);
    });
    EXPECT_EQ(host.Run(window_), 3);
    worker.join();
    ASSERT_FALSE(notes_.empty());
    EXPECT_EQ(notes_[0].sender, "install_btn");
}

}  // namespace

#include "toolkit/ImageCache.h"

namespace {

// Same lookup as the fixture's C, for windows outside the fixture.
Control& Need(Window& w, const std::string& name) {
    Control* c = w.Find(name);
    if (c == nullptr) throw std::runtime_error("no control " + name);
    return *c;
}

// Every image a control of the packed layouts names.
void CollectImages(const Control& c, std::vector<std::string>& out) {
    // Checks the nine image slots of the control, then recurses into its children, so a whole tree
    // is gathered from its root.
    for (const ImageRef* r : {&c.bkImage, &c.normalImage, &c.hotImage, &c.pushedImage, &c.disabledImage, &c.focusedImage,
                              &c.selectedImage, &c.selectedHotImage, &c.foreImage})
        if (!r->empty()) out.push_back(r->file);
    for (const auto& child : c.children) CollectImages(*child, out);
}

TEST(PackedSkin, LayoutsSizesNamesAndPictures) {
    // Uses the embedded skin package instead of the fixture zip.
    const SkinPackage& skin = SkinPackage::Embedded();
    Window main(skin);
    std::string error;
    ASSERT_TRUE(main.Load("InstallMainWnd.xml", error)) << error;
    EXPECT_EQ(main.width(), 650);
    EXPECT_EQ(main.height(), 560);
    EXPECT_EQ(main.spec().fonts.size(), 21u);
    EXPECT_EQ(main.spec().fonts[17].family, "Microsoft YaHei");
    EXPECT_EQ(main.spec().caption.h, 310);
    main.Render();
    struct Case {
        const char* name;
        int w, h;
    };
    const Case sizes[] = {{"backgroudlayout", 650, 360}, {"set_layout", 650, 200}, {"install_btn", 200, 44},
                          {"closebtn", 30, 30}, {"minbtn", 30, 30}};
    for (const auto& c : sizes) {
        const Control* control = main.Find(c.name);
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(control->rect.w, c.w) << c.name;
        EXPECT_EQ(control->rect.h, c.h) << c.name;
    }
    main.SelectPage(main.Find("main_tablayout"), 1);
    // The running page is laid out at 650 × 360 before its controls are measured.
    main.Resize(650, 360);
    main.Render();
    const Case running[] = {{"image_play", 648, 300}, {"install_progress", 648, 6}, {"image_play_option1", 6, 6}};
    for (const auto& c : running) {
        const Control* control = main.Find(c.name);
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(control->rect.w, c.w) << c.name;
        EXPECT_EQ(control->rect.h, c.h) << c.name;
    }
    // The catalogue of controls the window looks up.
    for (const char* name : {"closebtn", "minbtn", "main_tablayout", "install_file_path_edit", "install_progress",
                             "install_label", "space_need", "space_free", "install_setting", "license_link",
                             "license_checkbox", "agree_improvement_checkbox", "set_layout", "page_layout", "install_btn",
                             "license_english", "license_japanese", "license_text", "license_text_layout",
                             "language_combox", "select_language_text", "install_path_text", "browser_btn", "image_play",
                             "backgroudlayout", "text_fail_retry", "text_fail_advice", "img_warning", "start_app",
                             "image_play_option1", "image_play_option2", "image_play_option3", "install_minbtn",
                             "Downloader_id", "Gif_duration", "agree_improvement"})
        EXPECT_NE(main.Find(name), nullptr) << name;
    EXPECT_EQ(Need(main, "language_combox").items.size(), 17u);
    EXPECT_EQ(Need(main, "language_combox").VisibleItemCount(), 16);  // Hindi's item is hidden
    EXPECT_EQ(Need(main, "language_combox").items[16].tooltip, "Thai");
    // The last language is reachable in the open list (it scrolls).
    main.SelectPage(&Need(main, "main_tablayout"), 0);
    main.Resize(650, 560);
    std::vector<int> chosen;
    main.onNotify = [&chosen](const Notification& n) {
        if (n.type == "itemselect") chosen.push_back(n.index);
    };
    // With the window back at full size on page 0, item 16, the last, can still be chosen and
    // reports index 16; set_layout then shows page 1.
    EXPECT_TRUE(main.SelectComboItem("language_combox", 16));
    EXPECT_EQ(chosen, std::vector<int>{16});
    EXPECT_EQ(Need(main, "set_layout").selectedPage, 1);

    Window box(skin);
    ASSERT_TRUE(box.Load("MessageBox.xml", error)) << error;
    box.Render();
    EXPECT_EQ(box.width(), 500);
    EXPECT_EQ(box.height(), 190);
    EXPECT_EQ(Need(box, "btn_yes").rect.x, 221);  // 220 from the left, inside the 1-pixel border
    EXPECT_EQ(Need(box, "btn_no").rect.x, 351);
    EXPECT_EQ(Need(box, "msg_describe").rect.w, 360);
    EXPECT_EQ(Need(box, "iconimage").rect.w, 40);

    Window waiting(skin);
    ASSERT_TRUE(waiting.Load("transWnd.xml", error)) << error;
    waiting.Render();
    EXPECT_TRUE(waiting.spec().transparent);
    EXPECT_EQ(Need(waiting, "logo_running").rect.x, 128);
    EXPECT_EQ(Need(waiting, "logo_running").rect.y, 96);

    // No picture is missing: every image named by a layout, every slide and every waiting frame.
    std::vector<std::string> images;
    for (Window* w : {&main, &box, &waiting}) CollectImages(*w->root(), images);
    // Slides are named with backslashes and frames with slashes and two-digit numbers, bg00 to
    // bg20, so Exists must accept both separators.
    for (int i = 1; i <= 3; ++i) images.push_back("skin\\anima\\" + std::to_string(i) + ".png");
    for (int i = 0; i <= 20; ++i) images.push_back((i < 10 ? "skin/gif/bg0" : "skin/gif/bg") + std::to_string(i) + ".png");
    for (const char* name : {"skin\\btn_Start_now.png", "skin\\Combo_over.png", "skin/logo.png"})
        images.push_back(name);
    for (const auto& name : images) EXPECT_TRUE(main.images().Exists(name)) << name;
    // A slide one past the last must be absent, showing that Exists can answer no.
    EXPECT_FALSE(main.images().Exists("skin/anima/4.png"));
}

}  // namespace
