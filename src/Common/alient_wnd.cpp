/*
 * Shows a waiting window whose timer cycles ring frames while a launcher thread starts the product
 * command. Run binds the window to the calling thread, loads its layout, wires the timer, message
 * and close handlers, and InitWindow then starts the frame timer and the launcher before the modal
 * loop. The launcher either waits out the stay, which closing or destruction can cut short through
 * stayMutex_ and cutShort_, or asks the UI thread to show a notice when the start fails. It then
 * reports an event and posts WM_INSTALL_FINISHED, whose handler calls endProcess.
 */
#include "Common/alient_wnd.h"

#include <cstdio>

#include "Common/install_ui_mainwnd.h"
#include "Common/languages.h"
#include "Common/message_box.h"
#include "EventReporter.h"
#include "FuntionImpl/InstallerRun.h"
#include "platform/Process.h"

namespace kv {

const char* const kWaitingWindowClass = "CALIENTWND_UI_Frame";

namespace {
// Shared by every waiting window and never reset, so a later window's animation continues from the
// last frame shown.
std::atomic<int> frameCounter{0};
}  // namespace

int CAlientWnd::FrameCounter() { return frameCounter.load(); }

CAlientWnd::CAlientWnd(const SkinPackage& package, std::string command, std::string title, int staySeconds,
                       int languageIndex)
    : package_(package),
      command_(std::move(command)),
      title_(std::move(title)),
      staySeconds_(staySeconds),
      languageIndex_(languageIndex),
      window_(package) {
    // By default the process ends at once; a replacement lets Run return instead.
    endProcess = [](int code) { platform::EndProcessNow(code); };
}

CAlientWnd::~CAlientWnd() {
    // Set first, so that a notice the launcher queues from now on is skipped.
    closing_.store(true);
    {
        std::lock_guard<std::mutex> lock(stayMutex_);
        cutShort_ = true;
    }
    stayCut_.notify_all();
    // The launcher may wait for the UI thread (its notice, now skipped): serve it until it ends.
    while (launcher_.joinable() && !launcherDone_.load()) {
        window_.ProcessPending();
        window_.WaitForWork(std::chrono::milliseconds(20));
    }
    if (launcher_.joinable()) launcher_.join();
}

int CAlientWnd::Run(toolkit::WindowHost& host) {
    host_ = &host;
    window_.BindToCurrentThread();
    window_.SetClassName(kWaitingWindowClass);
    window_.SetTitle(title_);
    window_.Move(0, 0);
    window_.Resize(600, 400);
    std::string error;
    // When the layout fails to load, no timer or launcher is started and 0 is returned.
    if (!window_.Load("transWnd.xml", error)) return 0;
    window_.onTimer = [this](int id) { OnTimer(id); };
    window_.onMessage = [this](int id, intptr_t, intptr_t) -> intptr_t {
        if (id == WM_INSTALL_FINISHED) {
            endProcess(0);
            window_.Close(0);  // only reached when a test stands in for the process end
        }
        return 0;
    };
    // Alt+F4 cuts the stay short: the product is started all the same and the installer ends
    // as it would after the stay.
    window_.onCloseRequest = [this] {
        std::lock_guard<std::mutex> lock(stayMutex_);
        cutShort_ = true;
        stayCut_.notify_all();
    };
    int w = 0, h = 0;
    // Without a known work area, the window stays at 0,0.
    if (host.WorkArea(w, h)) window_.CenterOn(w, h);
    InitWindow();
    return host.RunModal(window_, nullptr);
}

void CAlientWnd::InitWindow() {
    foreImage_ = window_.Find("foreImage");
    if (toolkit::Control* version = window_.Find("version")) window_.SetText(version, title_);
    window_.SetTimer(kWaitFrameTimerId, 50);
    // The thread captures this, so the destructor must outlive it by joining.
    launcher_ = std::thread([this] { Launcher(); });
}

void CAlientWnd::OnTimer(int id) {
    if (id != kWaitFrameTimerId) return;
    char frame[32];
    // The counter modulo 21 picks frames 00 to 20; counter 25 gives "skin/gif/bg04.png". At 50 ms
    // a tick, a full cycle takes 1.05 s.
    std::snprintf(frame, sizeof frame, "skin/gif/bg%.2d.png", frameCounter.load() % 21);
    window_.SetBkImage(foreImage_, frame);
    frameCounter.fetch_add(1);
}

void CAlientWnd::Launcher() {
    if (FuntionImpl::StartTargetMainExe(command_) == 0) {
        std::unique_lock<std::mutex> lock(stayMutex_);
        // The predicate also catches a cut requested before the wait began; a stay of 0 seconds
        // returns at once.
        stayCut_.wait_for(lock, std::chrono::seconds(staySeconds_), [this] { return cutShort_; });
    } else {
        const std::string hint = LanguageText(package_, "message_page", "ClickShortcutToLaunchText", languageIndex_);
        window_.Call([this, &hint] {
            if (host_ != nullptr && !closing_.load()) ShowPlainNotice(*host_, package_, hint, languageIndex_);
        });
    }
    SendUsageEvent("CrashRate", "Close", "", true);
    window_.PostMessage(WM_INSTALL_FINISHED);
    // Set only after the post, so the destructor keeps pumping until the finish message is queued.
    launcherDone_.store(true);
}

}  // namespace kv
