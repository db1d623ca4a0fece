// The main window driven without a display: start-up, languages, panels, closing, the install
// location and the message box, on the real skin package.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "Common/alient_wnd.h"
#include "Common/install_ui_mainwnd.h"
#include "Common/slide_carousel.h"
#include "Common/languages.h"
#include "Common/message_box.h"
#include "Common/source_selection.h"
#include "FuntionImpl/SystemInfo.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "support/EventRecorder.h"
#include "support/ServiceFixture.h"
#include "support/TestEnv.h"
#include "toolkit/Loop.h"

using namespace kv;
using namespace kvtest;
using toolkit::Control;
using toolkit::Window;

namespace {

// What a modal box showed, and the button the script pressed.
struct ShownBox {
    std::string title;
    std::string describe;
    std::string yes;
    std::string no;
    // Stays false when the box has no btn_no control.
    bool noVisible = false;
    std::string icon;
    // True when the owner window was disabled while the box was being read.
    bool ownerDisabled = false;
    // The thread that ran the box, so a box raised from a worker can be checked to have run on the
    // UI thread.
    std::thread::id thread;
};

// Runs modal boxes by script: it reads the box and presses a button, as a user would.
class ScriptedHost : public toolkit::OffscreenHost {
public:
    // The control clicked in every box. An empty name leaves the box unclicked, and RunModal
    // returns whatever close code the box already has.
    std::string press = "btn_no";
    std::vector<ShownBox> shown;
    int RunModal(Window& dialog, Window* owner) override {
        // The waiting window runs its own loop: it ends itself.
        if (dialog.className() == "CALIENTWND_UI_Frame") return OffscreenHost::RunModal(dialog, owner);
        toolkit::ModalScope modal(dialog, owner);
        ShownBox box;
        box.title = dialog.title();
        auto text = [&](const char* name) {
            Control* c = dialog.Find(name);
            return c != nullptr ? c->text : std::string("<none>");
        };
        box.describe = text("msg_describe");
        box.yes = text("btn_yes");
        box.no = text("btn_no");
        if (Control* no = dialog.Find("btn_no")) box.noVisible = no->visible;
        if (Control* icon = dialog.Find("iconimage")) box.icon = icon->bkImage.file;
        box.ownerDisabled = owner != nullptr && !owner->enabled();
        box.thread = std::this_thread::get_id();
        shown.push_back(box);
        // The box is rendered before the click, as it would be drawn on screen.
        dialog.Render();
        if (!press.empty()) dialog.Click(press);
        return dialog.closeCode();
    }
};

class MainWindow : public ::testing::Test {
protected:
    // HOME, the locale and the XDG data folder point into the fixture's folder, so whatever the
    // window stores under them stays within each test's own folder.
    MainWindow() {
        env_.push_back(std::make_unique<ScopedEnv>("HOME", services_.dir.path()));
        env_.push_back(std::make_unique<ScopedEnv>("LC_ALL", "en_US.UTF-8"));
        env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", services_.dir.file("share")));
    }
    // Tests may install a disk-space probe, and clearing it here keeps one test's probe out of the
    // next.
    ~MainWindow() override { platform::SetDiskSpaceProbe(nullptr); }

    // Pushed after the constructor's LC_ALL, so the newest value is the one in force when Open
    // runs.
    void SetLocale(const std::string& locale) {
        env_.push_back(std::make_unique<ScopedEnv>("LC_ALL", locale));
    }
    // Each call builds a new window over the embedded skin, and assigning to window_ destroys the
    // previous one. A failed Create throws, so the test stops instead of using a half-built
    // window.
    InstallUIMainWnd& Open() {
        window_ = std::make_unique<InstallUIMainWnd>(SkinPackage::Embedded(), host_);
        if (!window_->Create()) throw std::runtime_error("the main window was not built");
        window_->window().Render();
        Pump();  // the posted re-show of the panel links
        return *window_;
    }
    // Throws with the control's name instead of returning null, so a renamed control fails with a
    // readable message.
    Control& C(const std::string& name) {
        Control* c = window_->window().Find(name);
        if (c == nullptr) throw std::runtime_error("no control " + name);
        return *c;
    }
    // Each event is formatted as "category/action/label", and an empty category keeps every event.
    std::vector<std::string> Actions(const std::string& category) const {
        std::vector<std::string> out;
        for (const auto& r : events_.Events())
            if (category.empty() || r.event.category == category)
                out.push_back(r.event.category + "/" + r.event.action + "/" + r.event.label);
        return out;
    }
    size_t Count(const std::string& category, const std::string& action) const {
        return events_.Find(category, action).size();
    }
    // Runs what was handed to the UI thread (posted messages, changes from other threads).
    void Pump() { window_->window().ProcessPending(); }

    ServiceFixture services_;
    EventRecorder events_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    ScriptedHost host_;
    // Declared last, so the window is destroyed before the host, the environment, the recorder and
    // the services it uses.
    std::unique_ptr<InstallUIMainWnd> window_;
};

// Keeps the text of each log line after its first ") ", which ends the line's prefix. Lines
// without it are skipped, and a missing file gives an empty list.
std::vector<std::string> LogMessages(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(") ");
        if (at != std::string::npos) out.push_back(line.substr(at + 2));
    }
    return out;
}

// Matches any line that contains the text anywhere.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

TEST_F(MainWindow, StartUpInEnglishLogsSendsEventsOnceAndCollapses) {
    InstallUIMainWnd& w = Open();
    // 650 by 360 is the collapsed size; opening a panel makes the window 560 high.
    EXPECT_EQ(w.window().width(), 650);
    EXPECT_EQ(w.window().height(), 360);
    EXPECT_EQ(w.window().className(), "KESTROVANE_UI_Frame");
    EXPECT_EQ(w.configuration().state, CConfigure::kLoaded);
    EXPECT_EQ(w.configuration().source, CConfigure::kSourceFile);  // the service answered nothing usable
    EXPECT_EQ(w.downloaderId(), 250);
    EXPECT_EQ(w.gifDuration(), 3);
    EXPECT_EQ(w.slideCount(), 3);
    EXPECT_EQ(w.productFolderName(), "Ovrix File Repair");
    EXPECT_EQ(C("install_file_path_edit").text, platform::ProgramFilesFolder() + "/Kestrovane");
    EXPECT_EQ(w.defaultInstallRoot(), C("install_file_path_edit").text);
    EXPECT_FALSE(C("text_fail_retry").visible);
    EXPECT_FALSE(C("img_warning").visible);

    // The log lies in the work folder, named after the download file with ".log" added.
    const std::string expectedLog = w.workDir() + "/" + GetDownloadFileName(w.configuration()) + ".log";
    EXPECT_EQ(w.logFilePath(), expectedLog);
    const auto log = LogMessages(expectedLog);
    EXPECT_TRUE(Contains(log, " Downloader version: "));
    EXPECT_TRUE(Contains(log, " Screen: "));
    // Language id 1033 is 0x0409, which the detection table maps to language 0 and "America", as
    // the Country event below shows.
    EXPECT_TRUE(Contains(log, " Request For Product Config -- [Downloader Id]: 250 [Site Id]: 124 [Language Id]: 1033"));
    EXPECT_TRUE(Contains(log, "[Software Name]: Ovrix File Repair"));

    const std::vector<std::string> expected = {
        "CrashRate/Start/",
        "PC/SysOS/" + GetOSVersionName() + WindowsBitnessSuffix(),
        "PC/SysLanguage/" + GetUILanguageName(),
        "PC/SysScreenResolution/0*0",  // no display: the screen is unknown
        "Download/1.Launch/",
        "DownloaderInfo00/Country/America",
        "DownloaderInfo00/LanguageSetting/ChangeLanguageToEnglish",
    };
    EXPECT_EQ(Actions(""), expected);
    // GA_PC set to "1" marks the PC events as sent, which is why the second start below sends
    // none.
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrovane\\Downloader2.5.0", "GA_PC"), "1");
    EXPECT_EQ(C("license_text").text, C("license_english").text);
    // The same value LicenseHeight(0, 124) gives for English.
    EXPECT_EQ(C("license_text_layout").fixedHeight, 1540);

    // The links came back once the posted message was handled.
    EXPECT_TRUE(C("license_link").visible);
    EXPECT_TRUE(C("install_setting").visible);

    // A second start on this computer sends no "PC" events.
    window_.reset();
    const size_t before = events_.Events().size();
    Open();
    size_t pc = 0;
    const auto all = events_.Events();
    for (size_t i = before; i < all.size(); ++i) pc += all[i].event.category == "PC";
    EXPECT_EQ(pc, 0u);
}

TEST_F(MainWindow, JapaneseLocaleAppliesJapaneseTwice) {
    SetLocale("ja_JP.UTF-8");
    InstallUIMainWnd& w = Open();
    // Index 1 matches what LanguageOfLangId gives for Japan.
    EXPECT_EQ(w.languageIndex(), 1);
    EXPECT_EQ(Count("DownloaderInfo00", "Country"), 1u);
    EXPECT_EQ(events_.Find("DownloaderInfo00", "Country")[0].event.label, "Japan");
    const auto settings = events_.Find("DownloaderInfo00", "LanguageSetting");
    // Japanese gets two LanguageSetting events, where English gets one.
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0].event.label, "ChangeLanguageToJapanese");
    Control& combo = C("language_combox");
    EXPECT_EQ(combo.curSel, 1);
    EXPECT_EQ(combo.items[1].text, " 日本語");
    EXPECT_EQ(C("license_text").text, C("license_japanese").text);
    EXPECT_NE(C("license_text").text.find("使用許諾契約"), std::string::npos);
    // The Japanese licence uses a different height from English's 1540.
    EXPECT_EQ(C("license_text_layout").fixedHeight, 1490);
    EXPECT_EQ(C("install_btn").text, "インストール");
    EXPECT_EQ(w.progressTextFormat(), LanguageText(SkinPackage::Embedded(), "install_page", "install_label", 1));
    EXPECT_EQ(w.window().height(), 360);
}

TEST_F(MainWindow, LocalesWithoutTheirItemFallBackToEnglish) {
    struct Case {
        const char* locale;
        const char* country;
        int language;
        size_t languageSettings;
        const char* installText;
    };
    const Case cases[] = {
        {"sv_SE.UTF-8", "Sweden", 0, 1, "Install"},
        {"hi_IN.UTF-8", "India", 0, 1, "Install"},
        {"af_ZA.UTF-8", "Unknown--1078", 0, 1, "Install"},
        // Spanish has an item but no licence control: no "LanguageSetting" and the placeholder stays.
        {"es_ES.UTF-8", "Spain", 3, 0, "Instalar"},
    };
    // Each case opens a new window under a new locale, and only events after `before` are counted,
    // so events from earlier cases do not mix in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        SetLocale(c.locale);
        const size_t before = events_.Events().size();
        InstallUIMainWnd& w = Open();
        EXPECT_EQ(w.languageIndex(), c.language);
        std::string country;
        size_t settings = 0;
        const auto all = events_.Events();
        for (size_t i = before; i < all.size(); ++i) {
            if (all[i].event.action == "Country") country = all[i].event.label;
            settings += all[i].event.action == "LanguageSetting";
        }
        EXPECT_EQ(country, c.country);
        EXPECT_EQ(settings, c.languageSettings);
        EXPECT_EQ(C("install_btn").text, c.installText);
        // For Spanish, the licence text stays empty while the combo still shows item 3.
        if (c.language == 3) {
            EXPECT_EQ(C("license_text").text, "");
            EXPECT_EQ(C("language_combox").curSel, 3);
        }
        // Destroying the window here lets the next case's Open start from a new window.
        window_.reset();
    }
}

TEST_F(MainWindow, ChoosingALanguageRetextsTheWindow) {
    InstallUIMainWnd& w = Open();
    // Clicking the settings link opens the panel, which is why the height stays 560 after the
    // language change.
    ASSERT_TRUE(w.window().Click("install_setting"));
    ASSERT_TRUE(w.window().SelectComboItem("language_combox", 4));
    EXPECT_EQ(w.languageIndex(), 4);
    EXPECT_EQ(C("install_btn").text, "Installieren");
    EXPECT_EQ(C("select_language_text").text, "Sprache auswählen : ");
    // The label holds the unformatted template until a progress value is formatted into it.
    EXPECT_EQ(C("install_label").text, w.progressTextFormat());  // the template, until progress comes
    EXPECT_EQ(w.window().height(), 560);                          // a language change keeps the panel
    // German has no licence control: the English licence stays.
    EXPECT_EQ(C("license_text").text, C("license_english").text);
}

TEST_F(MainWindow, PanelLinksOpenSwitchAndClose) {
    InstallUIMainWnd& w = Open();
    Window& win = w.window();
    Control& setLayout = C("set_layout");
    auto link = [&] { ASSERT_TRUE(win.ClickLink("license_link", 0)); };
    auto setting = [&] { ASSERT_TRUE(win.Click("install_setting")); };

    // The licence link toggles the panel: the first click opens it at 560 on page 0, and the
    // second collapses it to 360.
    link();
    EXPECT_EQ(win.height(), 560);
    EXPECT_EQ(setLayout.selectedPage, 0);
    link();
    EXPECT_EQ(win.height(), 360);

    link();
    // With the licence open, the settings button switches to page 1 and sends DownloadSetting, and
    // pressing it again collapses the panel without another event.
    setting();
    EXPECT_EQ(win.height(), 560);
    EXPECT_EQ(setLayout.selectedPage, 1);
    setting();
    EXPECT_EQ(win.height(), 360);
    EXPECT_EQ(Count("DownloaderInfo00", "DownloadSetting"), 1u);

    // The licence link after the settings panel shows the licence at once.
    setting();
    link();
    EXPECT_EQ(win.height(), 560);
    EXPECT_EQ(setLayout.selectedPage, 0);
    // The settings button now shows its page again, with its event, and stays open.
    setting();
    EXPECT_EQ(win.height(), 560);
    EXPECT_EQ(setLayout.selectedPage, 1);
    // Three events: the switch from the licence, the reopening after the collapse, and the switch
    // back after the link.
    EXPECT_EQ(Count("DownloaderInfo00", "DownloadSetting"), 3u);
    EXPECT_EQ(win.x(), 0);  // the panel keeps the window's corner
}

TEST_F(MainWindow, LicenceBoxGatesInstall) {
    InstallUIMainWnd& w = Open();
    // The checkbox starts ticked. The first click unticks it and disables install, the second
    // ticks it and enables install again, and each direction sends its own event.
    ASSERT_TRUE(w.window().Click("license_checkbox"));
    EXPECT_FALSE(C("install_btn").enabled);
    EXPECT_EQ(Count("DownloaderInfo00", "DisagreeTermsService"), 1u);
    ASSERT_TRUE(w.window().Click("license_checkbox"));
    EXPECT_TRUE(C("install_btn").enabled);
    EXPECT_EQ(Count("DownloaderInfo", "AgreeProxy"), 1u);
}

TEST_F(MainWindow, ClosingAsksBeforeARunAndQuitsAfterIt) {
    InstallUIMainWnd& w = Open();
    Window& win = w.window();
    // The question is answered No, so the window must stay open.
    host_.press = "btn_no";
    ASSERT_TRUE(win.Click("closebtn"));
    ASSERT_EQ(host_.shown.size(), 1u);
    EXPECT_EQ(host_.shown[0].title, "MSGUIDemo");
    EXPECT_EQ(host_.shown[0].describe, "{f 1}Are you sure to cancel installation?{/c}{/f}");
    EXPECT_EQ(host_.shown[0].yes, "Yes");
    EXPECT_EQ(host_.shown[0].no, "No");
    EXPECT_TRUE(host_.shown[0].noVisible);
    // The owner was disabled while the box was up, and it is enabled again once the box is gone.
    EXPECT_TRUE(host_.shown[0].ownerDisabled);
    Pump();
    EXPECT_FALSE(win.closed());
    EXPECT_TRUE(win.enabled());
    EXPECT_EQ(Count("DownloaderInfo", "CloseDownloadWindow"), 1u);

    // Escape is consumed.
    win.KeyDown(toolkit::Key::Escape);
    Pump();
    EXPECT_FALSE(win.closed());

    // After a run: no question.
    w.setCloseMode(1);
    ASSERT_TRUE(win.Click("closebtn"));
    Pump();
    EXPECT_TRUE(win.closed());
    EXPECT_EQ(host_.shown.size(), 1u);
    const auto close = events_.Find("CrashRate", "Close");
    ASSERT_EQ(close.size(), 1u);
    EXPECT_TRUE(close[0].sendNow);
    EXPECT_EQ(Count("DownloaderInfo", "CloseInstallCompleteWindow"), 1u);
}

TEST_F(MainWindow, SystemCloseQuitsWithoutAsking) {
    InstallUIMainWnd& w = Open();
    // The handler for the system's close request must be set.
    ASSERT_TRUE(w.window().onCloseRequest);
    w.window().onCloseRequest();
    Pump();
    EXPECT_TRUE(w.window().closed());
    EXPECT_TRUE(host_.shown.empty());
    EXPECT_EQ(Count("CrashRate", "Close"), 1u);
}

TEST_F(MainWindow, CancelYesEndsTheProcessAtOnce) {
    // The threadsafe style runs the death test in a freshly started test binary, so the child
    // builds its own window instead of inheriting one that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // exit(3) is reached only if Click returns, so exit code 0 together with "sent Close now"
    // shows that Yes sent Close at once and ended the process during the click.
    EXPECT_EXIT(
        {
            SetUsageEventSink([](const UsageEvent& e, bool now) {
                // Prints each CrashRate event that is sent immediately, so the death-test matcher
                // can see the Close.
                if (e.category == "CrashRate" && now) std::fprintf(stderr, "sent %s now\n", e.action.c_str());
                return 0;
            });
            InstallUIMainWnd& w = Open();
            host_.press = "btn_yes";
            w.window().Click("closebtn");
            std::fprintf(stderr, "still running\n");
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "sent Close now");
}

// A stand-in for the desktop's folder chooser on PATH: prints its answer, or fails (cancel).
class FakeChooser {
public:
    // dir/bin goes in front of PATH, so a script named zenity there is found first. The answer is
    // written inside single quotes and must contain none. The script prints it with a newline and
    // exits with the given code, which plays the role of the chooser's result.
    FakeChooser(const TempDir& dir, const std::string& answer, int exitCode)
        : path_(std::make_unique<ScopedEnv>("PATH", dir.file("bin") + ":" + std::getenv("PATH"))) {
        std::filesystem::create_directories(dir.file("bin"));
        const std::string script = dir.file("bin/zenity");
        // The execute bits set below are needed for the PATH lookup to run the script.
        WriteFile(script, "#!/bin/sh\nprintf '%s\\n' '" + answer + "'\nexit " + std::to_string(exitCode) + "\n");
        ::chmod(script.c_str(), 0755);
    }

private:
    // PATH includes dir/bin only while a chooser is alive.
    std::unique_ptr<ScopedEnv> path_;
};

TEST_F(MainWindow, InstallPathRules) {
    InstallUIMainWnd& w = Open();
    Window& win = w.window();
    Control& edit = C("install_file_path_edit");
    const std::string base = services_.dir.file("disk");

    // A plain folder gets the product folder name appended. A last part that already contains that
    // name stays as it is, and a trailing slash is kept, which gives a double slash.
    win.SetText(&edit, base + "/Tools");
    EXPECT_EQ(w.EffectiveInstallDir(), base + "/Tools/Ovrix File Repair");
    win.SetText(&edit, base + "/Ovrix File Repair Plus");
    EXPECT_EQ(w.EffectiveInstallDir(), base + "/Ovrix File Repair Plus");
    win.SetText(&edit, base + "/Tools/");
    EXPECT_EQ(w.EffectiveInstallDir(), base + "/Tools//Ovrix File Repair");

    struct Browse {
        std::string answer;
        int exitCode;
        int result;
        std::string edit;
    };
    // The folder name that ends the default path is appended to a chosen folder unless the path
    // already contains it. A chooser that exits with 1 gives -1 and leaves the edit unchanged.
    const Browse browses[] = {
        {"/", 0, 0, "/Kestrovane"},
        {base + "/Apps", 0, 0, base + "/Apps/Kestrovane"},
        {base + "/Kestrovane/mine", 0, 0, base + "/Kestrovane/mine"},
        {"", 1, -1, base + "/Kestrovane/mine"},  // cancelled: nothing changes
    };
    for (const Browse& b : browses) {
        SCOPED_TRACE(b.answer);
        FakeChooser chooser(services_.dir, b.answer, b.exitCode);
        EXPECT_EQ(w.BrowseInstallFolder(), b.result);
        EXPECT_EQ(edit.text, b.edit);
    }
    // Only the three accepted choices send DownloadPath.
    EXPECT_EQ(Count("DownloaderInfo00", "DownloadPath"), 3u);
    // The chosen folder's free space is shown with the template of the language.
    EXPECT_NE(C("space_free").text.find("Space available : "), std::string::npos);
    EXPECT_GT(w.freeSpaceGb(), 0.0f);

    // Install start: the folder is made and fixed in the edit; the running view shows.
    win.SetText(&edit, base + "/Tools");
    // PrepareInstallDir creates the effective folder, writes it back to the edit and switches both
    // tab layouts to page 1.
    ASSERT_TRUE(w.PrepareInstallDir());
    EXPECT_EQ(w.installDir(), base + "/Tools/Ovrix File Repair");
    EXPECT_TRUE(std::filesystem::is_directory(w.installDir()));
    EXPECT_EQ(edit.text, w.installDir());
    EXPECT_EQ(w.EffectiveInstallDir(), w.installDir());
    EXPECT_EQ(C("main_tablayout").selectedPage, 1);
    EXPECT_EQ(C("page_layout").selectedPage, 1);
}

TEST_F(MainWindow, PendingRenameMovesToTheFirstFreeNumber) {
    InstallUIMainWnd& w = Open();
    const std::string folder = services_.dir.file("disk/Ovrix File Repair");
    w.window().SetText(&C("install_file_path_edit"), folder);
    // Writes the multi-string value that lists renames waiting for a restart. The ASSERT here only
    // leaves the lambda, not the test.
    auto pending = [](const std::vector<std::string>& entries) {
        ASSERT_EQ(platform::Registry::Default().SetValue(
                      platform::RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                      "PendingFileRenameOperations", platform::RegValue::MultiString(entries)),
                  platform::RegStatus::Ok);
    };
    pending({folder + "/old.dll"});
    // A pending entry under the folder makes PrepareInstallDir pick "<folder> 1"; if that folder
    // is pending as well, it moves on to "<folder> 2". Each move sends ProcessNeedRestartSign.
    ASSERT_TRUE(w.PrepareInstallDir());
    EXPECT_EQ(w.installDir(), folder + " 1");
    EXPECT_EQ(Count("Other", "ProcessNeedRestartSign"), 1u);

    w.window().SetText(&C("install_file_path_edit"), folder);
    pending({folder + "/old.dll", folder + " 1/x.dat"});
    ASSERT_TRUE(w.PrepareInstallDir());
    EXPECT_EQ(w.installDir(), folder + " 2");
    EXPECT_EQ(Count("Other", "ProcessNeedRestartSign"), 2u);
}

TEST_F(MainWindow, RefusedInstallStartsShowTheirMessages) {
    InstallUIMainWnd& w = Open();
    Control& edit = C("install_file_path_edit");
    host_.press = "btn_yes";
    uint64_t available = 314572800;  // exactly 300 MiB is not enough
    // All three fields report the same value, so the check sees exactly `available` bytes
    // whichever field it reads.
    platform::SetDiskSpaceProbe([&available](const std::string&, platform::DiskSpace& s) {
        s.availableToCaller = available;
        s.total = s.totalFree = available;
        return true;
    });
    w.window().SetText(&edit, services_.dir.file("disk"));
    EXPECT_FALSE(w.PrepareInstallDir());
    ASSERT_EQ(host_.shown.size(), 1u);
    EXPECT_EQ(host_.shown[0].describe, "{f 1}Insufficient disk space! Please change the storage path.{/c}{/f}");
    EXPECT_EQ(C("main_tablayout").selectedPage, 0);

    // One byte more than 314572800 is accepted, so the free space must be strictly greater than
    // 300 MiB.
    available += 1;
    EXPECT_TRUE(w.PrepareInstallDir());

    // A relative path names no file system; a folder under a file cannot be made.
    platform::SetDiskSpaceProbe(nullptr);
    w.window().SetText(&edit, "relative/path");
    // The relative path is refused with the same space message, as the box comparison below shows.
    EXPECT_FALSE(w.PrepareInstallDir());
    WriteFile(services_.dir.file("plainfile"), "x");
    w.window().SetText(&edit, services_.dir.file("plainfile/sub"));
    // A folder inside a plain file cannot be created, which brings the invalid-path message.
    EXPECT_FALSE(w.PrepareInstallDir());
    // The accepted prepare showed no box, so there are three boxes: two space messages and the
    // path error.
    ASSERT_EQ(host_.shown.size(), 3u);
    EXPECT_EQ(host_.shown[1].describe, host_.shown[0].describe);
    EXPECT_EQ(host_.shown[2].describe,
              "{f 1}The installation path you have selected is invalid. Please choose again!{/c}{/f}");
}

TEST_F(MainWindow, EveryMessageKindInTwoLanguages) {
    struct Kind {
        MessageKind kind;
        const char* describe;
        const char* yes;
        bool no;
        bool question;
    };
    const Kind kinds[] = {
        {kMessageCancel, "CancelDesText", "YesText", true, true},
        {kMessageAppExist, "AppExistDesText", "OkButtonText", false, true},
        {kMessagePathError, "PathErrorDesText", "OkButtonText", false, false},
        {kMessageInstallRunTimeOut, "InstallRunTimeOutDesText", "ConfirmText", false, false},
        {kMessageMD5Fail, "MD5FailDesText", "ConfirmText", false, false},
        {kMessageUrlFail, "UrlFailDexText", "ConfirmText", false, false},
        {kMessageInternetFail, "InternetFailDesText", "ConfirmText", false, false},
        {kMessageInternetTimeout, "InternetTimeoutDesText", "ConfirmText", false, false},
        {kMessageNoEnoughSpace, "NoEnoughSpaceDesText", "OkButtonText", false, false},
    };
    // The owner is bound to the test thread, so every box runs with it as owner on that thread.
    const SkinPackage& skin = SkinPackage::Embedded();
    Window owner(skin);
    owner.BindToCurrentThread();
    // Pressing closebtn makes Run return 2 for every kind.
    host_.press = "closebtn";
    for (int language : {0, 1}) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(std::to_string(language) + " " + k.describe);
            // Texts come from the skin's "message_page" in each language. No is shown only for the
            // cancel kind, and the help icon only for the kinds marked as questions.
            MessageBoxWnd box(skin, k.kind, language);
            EXPECT_EQ(box.Run(host_, owner), 2);
            const ShownBox& shown = host_.shown.back();
            const std::string describe = LanguageText(skin, "message_page", k.describe, language);
            EXPECT_FALSE(describe.empty());
            EXPECT_EQ(shown.describe, describe);
            EXPECT_EQ(shown.yes, LanguageText(skin, "message_page", k.yes, language));
            EXPECT_EQ(shown.noVisible, k.no);
            if (k.no) {
                EXPECT_EQ(shown.no, LanguageText(skin, "message_page", "NoText", language));
            }
            EXPECT_EQ(shown.icon, k.question ? "skin/message_help.png" : "skin/message_exclamation.png");
        }
    }
    // Nine kinds per language put the first Japanese box, Cancel, at index 9 and the last one, no
    // space, at 17.
    EXPECT_EQ(host_.shown[9].yes, "はい");  // Japanese Cancel box
    EXPECT_EQ(host_.shown[17].describe, "{f 1}ディスクの空き容量が不足しています。保存先を変更してください。{/c}{/f}");
    EXPECT_EQ(host_.shown[17].yes, "OK");
}

TEST_F(MainWindow, TimeOutBoxClosedStillClearsTheDownload) {
    InstallUIMainWnd& w = Open();
    std::string folder;
    ASSERT_TRUE(GetTempDownloadDir(w.configuration(), folder));
    const std::string installer = folder + GetDownloadFileName(w.configuration());
    WriteFile(installer, "partial");
    WriteFile(installer + ".xml", "<Tasks/>");
    // Both closing the box and pressing Yes must clear the download. The installer is written
    // again each round because the previous round deleted it.
    for (const char* button : {"closebtn", "btn_yes"}) {
        SCOPED_TRACE(button);
        WriteFile(installer, "partial");
        host_.press = button;
        w.ShowMessage(kMessageInstallRunTimeOut);
        EXPECT_TRUE(std::filesystem::exists(installer));  // deleted on the UI thread's turn
        Pump();
        EXPECT_FALSE(std::filesystem::exists(installer));
        EXPECT_FALSE(std::filesystem::exists(installer + ".xml"));
    }
    // Other kinds leave it alone.
    WriteFile(installer, "partial");
    w.ShowMessage(kMessageUrlFail);
    Pump();
    EXPECT_TRUE(std::filesystem::exists(installer));
}

TEST_F(MainWindow, InstallThreadChangesArriveOnTheUiThreadInOrder) {
    InstallUIMainWnd& w = Open();
    Window& win = w.window();
    host_.press = "btn_yes";
    // Page 1 and a height of 560 give SelectSetupPage and PostInstallFinished something to undo.
    win.SelectPage(&C("main_tablayout"), 1);  // a run's view
    win.Resize(650, 560);
    bool done = false;
    // Each call hands its change to the UI thread, and ShowMessage blocks until the UI thread has
    // run the box. done is written before join and read only after it.
    std::thread worker([&] {
        w.ShowProgress(42.7);
        w.EnableCloseButton();
        w.ShowMessage(kMessageUrlFail);  // waits for the UI thread
        w.SelectSetupPage();
        w.PostInstallFinished();
        done = true;
    });
    // Nothing changes until the UI thread takes its turn.
    EXPECT_EQ(C("install_progress").value, 0);
    // Pending work is processed until the box shows, and changes posted before it are applied
    // first, so the bar already reads 42 (42.7 truncated).
    while (host_.shown.empty()) {
        win.WaitForWork(std::chrono::milliseconds(50));
        win.ProcessPending();
    }
    EXPECT_EQ(host_.shown[0].thread, std::this_thread::get_id());
    EXPECT_EQ(C("install_progress").value, 42);
    worker.join();
    EXPECT_TRUE(done);
    Pump();
    EXPECT_EQ(C("main_tablayout").selectedPage, 0);
    EXPECT_EQ(win.height(), 360);  // WM_INSTALL_FINISHED
    // The label rounds 42.7 up to 43 while the bar truncates it, as in the FormatWithDouble case
    // for 42.6.
    EXPECT_NE(C("install_label").text.find("43%"), std::string::npos);
}

// FormatWithDouble formats a template with at most one floating conversion and no conversion other
// than %%, and returns any other template unchanged. FormatWithText does the same for a single %s.
TEST(FormatTemplates, OnlyOneFloatingConversionReachesPrintf) {
    EXPECT_EQ(FormatWithDouble("Space available : %.1fGB", 12.345), "Space available : 12.3GB");
    EXPECT_EQ(FormatWithDouble("{c #2F69FF}%0.f%%{/c}", 42.6), "{c #2F69FF}43%{/c}");
    EXPECT_EQ(FormatWithDouble("100%% sure", 1.0), "100% sure");
    EXPECT_EQ(FormatWithDouble("%s and %n", 1.0), "%s and %n");
    EXPECT_EQ(FormatWithDouble("%f %f", 1.0), "%f %f");
    EXPECT_EQ(FormatWithText("Space required : %s", "2.3M"), "Space required : 2.3M");
    EXPECT_EQ(FormatWithText("Space required : 2.3M", "x"), "Space required : 2.3M");
    EXPECT_EQ(FormatWithText("%s%s", "x"), "%s%s");
}

}  // namespace

// ---- the running view: slides, progress, failure view, Start, the waiting window ----------

namespace {

// Pixels of a region of an image (ARGB32), for comparing pictures.
std::vector<uint32_t> Pixels(cairo_surface_t* s, int x, int y, int w, int h) {
    // Rows are read through the stride because they may be padded, after a flush so pending
    // drawing is in the data. The region is not bounds-checked and must lie inside the image.
    std::vector<uint32_t> out;
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int r = y; r < y + h; ++r)
        for (int c = x; c < x + w; ++c) out.push_back(reinterpret_cast<const uint32_t*>(data + r * stride)[c]);
    return out;
}

// Throws with the missing image's name instead of returning null.
cairo_surface_t* Image(Window& w, const std::string& name) {
    cairo_surface_t* s = w.images().Get(name);
    if (s == nullptr) throw std::runtime_error("no image " + name);
    return s;
}

}  // namespace

TEST(Slides, OffsetsAndSteps) {
    struct Case {
        int from, to, slides;
        bool moves;
        int start, end;
    };
    // Offsets returns false when from equals to and then leaves start and end alone. For example,
    // 1 to 0 of 3 moves from 0 to 1300.
    const Case cases[] = {
        {0, 1, 3, true, 1300, 1950}, {0, 2, 3, true, 1300, 650}, {1, 0, 3, true, 0, 1300},
        {1, 2, 3, true, 0, 650},     {2, 0, 3, true, 650, 1300}, {2, 1, 3, true, 650, 0},
        {2, 1, 2, true, 650, 1300},  {1, 1, 3, false, 0, 0},     {2, 2, 3, false, 0, 0},
    };
    for (const Case& c : cases) {
        int start = -1, end = -1;
        EXPECT_EQ(SlideCarousel::Offsets(c.from, c.to, c.slides, start, end), c.moves) << c.from << c.to;
        if (c.moves) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
        }
    }
    // Each step moves a 25th of the distance: (1950 - 1300) / 25 = 26, so step 1 is at 1326. From
    // 0 to 1300, step 1 is at 52, and step 25 reaches the end.
    EXPECT_EQ(SlideCarousel::StepOffset(1300, 1950, 1), 1326);
    EXPECT_EQ(SlideCarousel::StepOffset(1300, 1950, 25), 1950);
    EXPECT_EQ(SlideCarousel::StepOffset(0, 1300, 1), 52);
    EXPECT_EQ(SlideCarousel::StepOffset(650, 0, 25), 0);
    // Both numbers are written with two digits and joined.
    EXPECT_EQ(SlideCarousel::StepImageName(1, 5), "0105");
    EXPECT_EQ(SlideCarousel::StepImageName(21, 25), "2125");
    // Only the first {n} becomes a newline.
    EXPECT_EQ(SlideCarousel::MainText("View Repair{n}Results{n}Now"), "View Repair\nResults{n}Now");
}

TEST_F(MainWindow, SlidesCycleForwardOntoTheCopyOfTheFirst) {
    InstallUIMainWnd& w = Open();
    Window& win = w.window();
    // A step time of 0 lets every animation step run without delay inside OnTimer.
    w.slideStepMs = 0;
    win.SelectPage(&C("main_tablayout"), 1);  // the running view
    w.StartSlides();
    EXPECT_EQ(C("image_play").bkImage.file, "FirstFrame");
    EXPECT_TRUE(win.HasTimer(kSlideTimerId));
    EXPECT_TRUE(C("image_play_option1").selected);
    ASSERT_NE(w.carousel(), nullptr);
    EXPECT_EQ(w.carousel()->slideTexts().size(), 3u);
    cairo_surface_t* strip = Image(win, "Merge");
    // The strip is four slides wide: the three slides and the copy of the first after them.
    EXPECT_EQ(cairo_image_surface_get_width(strip), 4 * 650);

    // Each timer tick moves one slide. The last frame of a move matches the strip at that move's
    // end offset; for example, "1225" matches the strip at 650, the end Offsets gives for 1 to 2.
    const std::pair<int, std::string> cycle[] = {{2, "1225"}, {0, "2025"}, {1, "0125"}};
    for (const auto& [slide, image] : cycle) {
        w.OnTimer(kSlideTimerId);
        EXPECT_EQ(w.currentSlide(), slide);
        EXPECT_EQ(w.carousel()->shownImage(), image);
    }
    // The last move lands on the copy of slide 1 after slide 3, with its texts.
    EXPECT_EQ(Pixels(Image(win, "0125"), 0, 0, 650, 300), Pixels(Image(win, "FirstFrame"), 0, 0, 650, 300));
    EXPECT_EQ(Pixels(Image(win, "1225"), 0, 0, 650, 300), Pixels(strip, 650, 0, 650, 300));
    // "0101" matches the strip at 1326, the first step of the move from 1300 to 1950.
    EXPECT_EQ(Pixels(Image(win, "0101"), 0, 0, 650, 300), Pixels(strip, 1326, 0, 650, 300));
    EXPECT_TRUE(C("image_play_option1").selected);

    // The third dot from slide 1 passes over slide 2 to slide 3.
    ASSERT_TRUE(win.Click("image_play_option3"));
    // currentSlide is numbered differently from the dots: dot 3 gives 0, and dot 1 is selected
    // while it is 1.
    EXPECT_EQ(w.currentSlide(), 0);
    EXPECT_EQ(w.carousel()->shownImage(), "1025");
    EXPECT_EQ(Pixels(Image(win, "1025"), 0, 0, 650, 300), Pixels(strip, 1300, 0, 650, 300));
    // "1001" matches the strip at 52, which is StepOffset(0, 1300, 1).
    EXPECT_EQ(Pixels(Image(win, "1001"), 0, 0, 650, 300), Pixels(strip, 52, 0, 650, 300));
    // The dot already selected changes nothing.
    ASSERT_TRUE(win.Click("image_play_option3"));
    EXPECT_EQ(w.carousel()->shownImage(), "1025");
    // A full repaint keeps the slide shown, with the dots on top.
    win.Invalidate();
    cairo_surface_t* frame = win.Render();
    const toolkit::Rect area = C("image_play").rect;
    EXPECT_EQ(Pixels(frame, area.x + 10, area.y + 10, 100, 100), Pixels(Image(win, "1025"), 10, 10, 100, 100));
}

TEST_F(MainWindow, SlideTextsAreWhiteForProductTen) {
    InstallUIMainWnd& w = Open();
    Window& win = w.window();
    const toolkit::Rect area = C("image_play").rect;
    auto countNear = [&](bool white, uint32_t rgb) {
        // Each call builds its own carousel over the image_play area with the given white flag,
        // and Start redraws "FirstFrame". Pixels of exactly the given colour are then counted in
        // the text area, ignoring alpha.
        SlideCarousel carousel(win, host_, area, true, 3, "Noto Sans", white);
        carousel.Start();
        size_t n = 0;
        for (uint32_t p : Pixels(Image(win, "FirstFrame"), 30, 40, 590, 100)) n += (p & 0xFFFFFF) == rgb;
        return n;
    };
    const size_t whiteInWhite = countNear(true, 0xFFFFFF), whiteInGrey = countNear(false, 0xFFFFFF);
    const size_t greyInGrey = countNear(false, 0x4A4A4A), greyInWhite = countNear(true, 0x4A4A4A);
    // A margin of 100 pixels keeps edge pixels of either colour from deciding the result.
    EXPECT_GT(whiteInWhite, whiteInGrey + 100);
    EXPECT_GT(greyInGrey, greyInWhite + 100);
}

TEST_F(MainWindow, ProgressMapsTheDownloadIntoItsRange) {
    InstallUIMainWnd& w = Open();
    struct Case {
        int type;
        int64_t done, total;
        int bar;
        const char* shown;
    };
    // Type 3 maps the download's 0–100 % onto 10–90, so 50/100 gives 10 + 0.8 × 50 = 50. Type 1
    // maps onto 0–90, so 50/100 gives 45. A total of 0 gives 0 even when done is above 0.
    const Case cases[] = {
        {3, 0, 0, 0, "0%"},    {1, 0, 0, 0, "0%"},     {3, 0, 100, 10, "10%"}, {3, 50, 100, 50, "50%"},
        {3, 100, 100, 90, "90%"}, {1, 50, 100, 45, "45%"}, {1, 5, 0, 0, "0%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.done) + "/" + std::to_string(c.total));
        w.configuration().Downloader_type = c.type;
        w.UpdateDownloadProgress(c.done, c.total);
        EXPECT_EQ(C("install_progress").value, c.bar);
        // The percentage appears in the label's markup, between a closing and an opening brace.
        EXPECT_NE(C("install_label").text.find("}" + std::string(c.shown) + "{"), std::string::npos) << C("install_label").text;
    }
    // From the install thread the change waits for the UI thread.
    std::thread([&] { w.UpdateDownloadProgress(30, 100); }).join();
    // From another thread the change is only posted. The last case left type 1, so after Pump
    // 30/100 gives 27.
    EXPECT_EQ(C("install_progress").value, 0);
    Pump();
    EXPECT_EQ(C("install_progress").value, 27);
}

TEST_F(MainWindow, FailureViewAndTryAgain) {
    InstallUIMainWnd& w = Open();
    int runs = 0;
    // Replaces the install work with a run that reports a failure and ends the way a finished run
    // does.
    w.installThreadBody = [&runs](InstallRunView& view) {
        ++runs;
        view.ShowFailureView();
        view.SelectSetupPage();
        view.setCloseMode(1);
        view.PostInstallFinished();
    };
    w.window().SetText(&C("install_file_path_edit"), services_.dir.file("disk"));
    // After the click, the loop below waits until the run has ended and no posted work remains.
    ASSERT_TRUE(w.window().Click("install_btn"));
    EXPECT_EQ(C("backgroudlayout").bkImage.file, "skin/backgroud_complete.png");
    while (w.RunActive() || w.window().ProcessPending() > 0) w.window().WaitForWork(std::chrono::milliseconds(20));
    Pump();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(C("text_fail_retry").visible && C("text_fail_advice").visible && C("img_warning").visible);
    EXPECT_EQ(C("start_app").text, "Try again");
    EXPECT_EQ(C("main_tablayout").selectedPage, 0);
    // The first failure is labelled "First"; the one after Try again is labelled "Retry".
    EXPECT_EQ(events_.Find("Download", "8.DownFail")[0].event.label, "First");
    EXPECT_EQ(Count("DownloaderInfo00", "ClickInstall001"), 1u);
    EXPECT_EQ(events_.Find("Other", "SetPath").size(), 1u);

    // In the failure view, Start reads "Try again". Clicking it sets the retry flag, hides the
    // failure view and starts the install work again.
    ASSERT_TRUE(w.window().Click("start_app"));
    EXPECT_TRUE(w.retryFlag());
    EXPECT_FALSE(C("text_fail_retry").visible);
    EXPECT_EQ(C("start_app").text, "Start");
    while (w.RunActive() || w.window().ProcessPending() > 0) w.window().WaitForWork(std::chrono::milliseconds(20));
    Pump();
    EXPECT_EQ(runs, 2);
    const auto tryAgain = events_.Find("Download", "8-1.ClickTryAgain");
    ASSERT_EQ(tryAgain.size(), 1u);
    EXPECT_EQ(tryAgain[0].event.label, "First");
    EXPECT_EQ(events_.Find("Download", "8.DownFail")[1].event.label, "Retry");

    // The advice link opens the download address in use, or the first one that fits the type.
    std::vector<std::string> opened;
    platform::SetShellOpenHandler([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    w.setAdviceUrl("http://mirror.test/file.exe");
    ASSERT_TRUE(w.window().ClickLink("text_fail_advice", 0));
    w.setAdviceUrl("");
    w.configuration().Downloader_type = 2;  // only non-CDN addresses are configured: nothing opens
    ASSERT_TRUE(w.window().ClickLink("text_fail_advice", 0));
    w.configuration().Downloader_type = 3;
    ASSERT_TRUE(w.window().ClickLink("text_fail_advice", 0));
    platform::SetShellOpenHandler(nullptr);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "http://mirror.test/file.exe");
    EXPECT_EQ(opened[1], w.configuration().DownloadUrls.at(0));
    // Every click sends ClickInstallLink, including the one that opened nothing.
    EXPECT_EQ(Count("Download", "8-2.ClickInstallLink"), 3u);
}

namespace {

// A product stand-in that notes its start beside itself.
std::string MakeProduct(const std::string& folder) {
    // A shell script with an .exe name that appends a line to started.txt in its own folder each
    // time it runs.
    std::filesystem::create_directories(folder);
    const std::string exe = folder + "/DizOruveVodaz.exe";
    WriteFile(exe, "#!/bin/sh\necho started >> \"$(dirname \"$0\")/started.txt\"\n");
    ::chmod(exe.c_str(), 0755);
    return exe;
}

// Polls up to 200 times, 10 ms apart, which gives about two seconds.
bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(path);
}

}  // namespace

TEST_F(MainWindow, StartLaunchesTheProductAtOnceOrThroughTheWaitingWindow) {
    InstallUIMainWnd& w = Open();
    const std::string folder = services_.dir.file("disk/Ovrix File Repair");
    MakeProduct(folder);
    w.window().SetText(&C("install_file_path_edit"), folder);
    w.window().SelectPage(&C("page_layout"), 1);

    std::string waitingCommand;
    // The waiting window is replaced by a recorder, so this Start only records the quoted command
    // and hides the main window.
    w.runWaitingWindow = [&waitingCommand](const std::string& command) { waitingCommand = command; };
    ASSERT_TRUE(w.window().Click("start_app"));
    EXPECT_EQ(waitingCommand, "\"" + folder + "/DizOruveVodaz.exe\"");
    EXPECT_FALSE(w.window().visible());
    EXPECT_FALSE(events_.Find("Download", "7.ProgramLaunch")[0].sendNow);
    // The label carries the waiting-window duration, 3 at this point.
    EXPECT_EQ(events_.Find("Download", "9.StartWindow")[0].event.label, "3");

    // With a duration of 0, the product starts directly, its events are sent at once with label
    // "0", and the window closes after Pump.
    w.setGifDuration(0);
    ASSERT_TRUE(w.window().Click("start_app"));
    EXPECT_TRUE(WaitForFile(folder + "/started.txt"));
    EXPECT_TRUE(events_.Find("Download", "7.ProgramLaunch")[1].sendNow);
    EXPECT_TRUE(events_.Find("Download", "9.StartWindow")[1].sendNow);
    EXPECT_EQ(events_.Find("Download", "9.StartWindow")[1].event.label, "0");
    EXPECT_EQ(Count("CrashRate", "Close"), 1u);
    // Both clicks count, whichever path they took.
    EXPECT_EQ(Count("DownloaderInfo00", "Start001"), 2u);
    Pump();
    EXPECT_TRUE(w.window().closed());
}

TEST_F(MainWindow, PlainFileModeShowsTheDownloadInTheFileManager) {
    // Points the session bus at a socket that does not exist.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    InstallUIMainWnd& w = Open();
    // With an extra download address configured, Start opens the work folder through the shell
    // handler instead of running the product, and the window stays open.
    w.configuration().Extra_download_url = "http://files.test/ovrix.apk";
    std::vector<std::string> opened;
    platform::SetShellOpenHandler([&opened](const std::string& target) {
        opened.push_back(target);
        return true;
    });
    w.window().SelectPage(&C("page_layout"), 1);
    ASSERT_TRUE(w.window().Click("start_app"));
    platform::SetShellOpenHandler(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], w.workDir());
    EXPECT_FALSE(w.window().closed());
}

TEST_F(MainWindow, WaitingWindowStartsTheProductAnimatesAndEndsTheInstaller) {
    const std::string folder = services_.dir.file("product");
    const std::string exe = MakeProduct(folder);
    // The frame counter is shared by all waiting windows, so the difference counts the frames
    // drawn by the runs below.
    const int framesBefore = CAlientWnd::FrameCounter();
    int ended = -1;
    {
        // With 1 as the fourth argument, this run lasts at least 950 ms before it ends the
        // installer.
        CAlientWnd waiting(SkinPackage::Embedded(), "\"" + exe + "\"", "Ovrix File Repair", 1, 0);
        // endProcess is replaced so the exit code is recorded and the test process keeps running.
        waiting.endProcess = [&ended](int code) { ended = code; };
        const auto start = std::chrono::steady_clock::now();
        waiting.Run(host_);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(950));
        EXPECT_EQ(waiting.window().className(), "CALIENTWND_UI_Frame");
        EXPECT_EQ(waiting.window().width(), 320);
    }
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(std::filesystem::exists(folder + "/started.txt"));
    EXPECT_GE(CAlientWnd::FrameCounter() - framesBefore, 10);
    const auto close = events_.Find("CrashRate", "Close");
    ASSERT_EQ(close.size(), 1u);
    EXPECT_TRUE(close[0].sendNow);

    // A product that cannot start: the shortcut hint, then the same end.
    host_.press = "btn_yes";
    ended = -1;
    {
        // A command that cannot run shows the shortcut hint in language 1, and endProcess is still
        // called with 0.
        CAlientWnd waiting(SkinPackage::Embedded(), "\"/nonexistent/DizOruveVodaz.exe\"", "Ovrix File Repair", 30, 1);
        waiting.endProcess = [&ended](int code) { ended = code; };
        waiting.Run(host_);
    }
    EXPECT_EQ(ended, 0);
    ASSERT_EQ(host_.shown.size(), 1u);
    EXPECT_EQ(host_.shown[0].describe, LanguageText(SkinPackage::Embedded(), "message_page", "ClickShortcutToLaunchText", 1));

    // Alt+F4 cuts a long stay short; the product is started all the same.
    std::filesystem::remove(folder + "/started.txt");
    ended = -1;
    {
        CAlientWnd waiting(SkinPackage::Embedded(), "\"" + exe + "\"", "Ovrix File Repair", 30, 0);
        waiting.endProcess = [&ended](int code) { ended = code; };
        // A close request posted before Run is handled by Run's loop and ends a window whose
        // fourth argument is 30 in under five seconds, and the product is still started.
        waiting.window().Post([&waiting] { waiting.window().onCloseRequest(); });
        const auto start = std::chrono::steady_clock::now();
        waiting.Run(host_);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(WaitForFile(folder + "/started.txt"));
}
