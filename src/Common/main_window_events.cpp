// The main window's reactions: clicks, links, the language and slide selections, timers, the
// program's window messages, the system close and the title-bar close.
#include <strings.h>

#include "AppLog.h"
#include "Common/install_ui_mainwnd.h"
#include "Common/languages.h"
#include "Common/slide_carousel.h"
#include "Common/source_selection.h"
#include "EventReporter.h"
#include "FuntionImpl/UrlRules.h"
#include "platform/Process.h"

namespace kv {

using toolkit::Control;

namespace {

// The first configured address that fits the downloader type: not a CDN for 1 and 3, a CDN for 2.
std::string FirstFittingAddress(const CConfigure& config) {
    const int type = config.Downloader_type;
    if (type != 1 && type != 2 && type != 3) return "";
    // The order of DownloadUrls decides. For example, type 2 with a plain address followed by a
    // CDN address returns the second.
    for (const auto& url : config.DownloadUrls)
        if (IsCdnUrl(url) == (type == 2)) return url;
    return "";
}

}  // namespace

// Link notifications are matched case-insensitively and handled here; every notification then goes
// on to the case-sensitive dispatch below.
void InstallUIMainWnd::OnNotify(const toolkit::Notification& n) {
    if (strcasecmp(n.type.c_str(), "link") == 0 && n.sender != nullptr) {
        if (n.sender == licenseLink_) {
            // setLayout_ is shared: the licence link uses page 0 and the settings button page 1.
            // When closed, the link opens page 0; when open on another page, it switches to page 0
            // and stays expanded; when open on page 0, it collapses. settingsPanelOpen_ is left
            // untouched.
            if (!licensePanelOpen_) {
                window_.SelectPage(setLayout_, 0);
                ResizePanel(false);
                licensePanelOpen_ = true;
            } else if (setLayout_ != nullptr && setLayout_->selectedPage != 0) {
                window_.SelectPage(setLayout_, 0);
                ResizePanel(false);
            } else {
                ResizePanel(true);
                licensePanelOpen_ = false;
            }
        } else if (n.sender == failAdvice_) {
            SendUsageEvent("Download", "8-2.ClickInstallLink", retryFlag_ ? "Retry" : "First");
            std::string url = adviceUrl();
            // The fallback to a configured download address is used only when the advice address
            // is empty and a configuration is loaded.
            if (url.empty() && config_) url = FirstFittingAddress(*config_);
            if (!url.empty()) {
                LOG(INFO) << " Open Advice Url: " << url;
                platform::ShellOpen(url);
            }
        }
    }
    // The toolkit's own dispatch.
    if (n.type == "click") OnClick(n.sender);
    else if (n.type == "itemselect") OnItemSelect(n.sender);
    else if (n.type == "selectchanged") OnSelectChanged(n.sender);
}

void InstallUIMainWnd::OnClick(Control* sender) {
    if (sender == nullptr) return;
    const std::string& name = sender->name;
    // Controls are matched by pointer or by layout name, so a branch still fires when the member
    // pointer is unset.
    if (sender == closebtn_ || name == "closebtn") {
        OnCloseRequest();
    } else if (sender == minbtn_ || name == "minbtn") {
        SendUsageEvent("DownloaderInfo", "ClickHide", "");  // event code 11520
        window_.Minimize();
    } else if (name == "install_minbtn") {
        window_.Minimize();
    } else if (sender == installBtn_ || name == "install_btn") {
        SendUsageEvent("DownloaderInfo00", "ClickInstall001", "");  // event code 11501
        SendUsageEvent("Download", "2.DownStart", "");
        SendUsageEvent("Other", "ImprovementPlan",
                       improvementCheck_ != nullptr && improvementCheck_->selected ? "Enable" : "Disabled");
        SendUsageEvent("Other", "SetLanguage", UiLanguageAt(languageIndex_).name);
        // SetPath is reported only when the edited path differs from the default root; all events
        // go out before BeginInstall.
        if (pathEdit_ != nullptr && pathEdit_->text != defaultInstallRoot_) SendUsageEvent("Other", "SetPath", "");
        BeginInstall();
    } else if (sender == browserBtn_ || name == "browser_btn") {
        SendUsageEvent("DownloaderInfo", "ClickBrowse", "");  // event code 11518
        BrowseInstallFolder();
    } else if (sender == licenseCheck_ || name == "license_checkbox") {
        // Our check box has already toggled when it reports the click: the state before it is
        // the opposite of the one shown now.
        const bool wasTicked = !sender->selected;
        if (wasTicked) {
            SendUsageEvent("DownloaderInfo00", "DisagreeTermsService", "");  // event code 11510
            window_.SetEnabledControl(installBtn_, false);
        } else {
            SendUsageEvent("DownloaderInfo", "AgreeProxy", "");  // event code 11510
            window_.SetEnabledControl(installBtn_, true);
        }
    } else if (sender == startApp_ || name == "start_app") {
        OnStartApp();
    } else if (sender == installSetting_ || name == "install_setting") {
        // Same three states as the licence link, keyed on page 1. Closed opens the settings, open
        // on page 1 collapses, and open on the licence page switches to the settings.
        if (!settingsPanelOpen_) {
            SendUsageEvent("DownloaderInfo00", "DownloadSetting", "");  // event code 11511
            window_.SelectPage(setLayout_, 1);
            ResizePanel(false);
            settingsPanelOpen_ = true;
        } else if (setLayout_ != nullptr && setLayout_->selectedPage == 1) {
            ResizePanel(true);
            settingsPanelOpen_ = false;
        } else {
            SendUsageEvent("DownloaderInfo00", "DownloadSetting", "");
            ResizePanel(false);
            window_.SelectPage(setLayout_, 1);
        }
    }
}

void InstallUIMainWnd::OnItemSelect(Control* sender) {
    if (sender == nullptr || sender != languageCombo_) return;
    // curSel is taken directly as the language index, so the combo items must follow kLanguages'
    // order.
    languageIndex_ = sender->curSel;
    ApplyLanguage();
}

void InstallUIMainWnd::OnSelectChanged(Control* sender) {
    int target = -1;
    // Option i shows slide targets[i]: option 0 shows slide 1, option 1 slide 2 and option 2 slide
    // 0.
    const int targets[3] = {1, 2, 0};
    for (size_t i = 0; i < slideOptions_.size() && i < 3; ++i)
        if (sender == slideOptions_[i]) target = targets[i];
    if (target < 0) return;
    // Restarting the timer gives a manual choice a full period before the next automatic step.
    window_.SetTimer(kSlideTimerId, slidePeriodMs_);
    if (carousel_) carousel_->Transition(currentSlide_, target, slideStepMs);
    // Set only after Transition, which needs the old slide as its start.
    currentSlide_ = target;
}

void InstallUIMainWnd::SelectSlideOption(Control* option) {
    if (option == nullptr) return;
    // Selecting an option that is not yet selected reports the change, as a click would.
    const bool changed = !option->selected;
    window_.SelectOption(option, true);
    if (changed) window_.Notify("selectchanged", option);
}

void InstallUIMainWnd::OnTimer(int id) {
    if (id != kSlideTimerId) return;
    const size_t count = slideOptions_.size();
    // The slides cycle 0, 1, 2. On slide 1, option 1 is selected, leading to slide 2; on slide 2,
    // option 2, leading to slide 0; otherwise option 0, leading to slide 1.
    if (currentSlide_ == 1 && count >= 2) SelectSlideOption(slideOptions_[1]);
    else if (currentSlide_ == 2 && count >= 3) SelectSlideOption(slideOptions_[2]);
    else if (count >= 1) SelectSlideOption(slideOptions_[0]);
}

void InstallUIMainWnd::OnSystemClose() {
    // Quits at once with no confirmation box, unlike the title-bar close.
    SendUsageEvent("CrashRate", "Close", "", true);
    PostQuit();
}

bool InstallUIMainWnd::OnKey(toolkit::Key key) { return key == toolkit::Key::Escape; }

intptr_t InstallUIMainWnd::OnMessage(int id) {
    switch (id) {
        // Posted by ApplyLanguage after it hides these two controls.
        case WM_RESHOW_SETTING_LINKS:
            window_.SetVisible(installSetting_, true);
            window_.SetVisible(licenseLink_, true);
            break;
        case WM_INSTALL_FINISHED:
            window_.Resize(650, 360);
            CenterAndShow();
            break;
        // Posted by the message box when yes or close dismisses a time-out or MD5 failure.
        case WM_CLEAR_DOWNLOAD:
            if (config_) clearAppData(*config_);
            break;
        default:
            break;
    }
    return 0;
}

void InstallUIMainWnd::OnCloseRequest() {
    if (closeMode_.load() == kCloseModeQuit) {
        SendUsageEvent("CrashRate", "Close", "", true);
        SendUsageEvent("DownloaderInfo", "CloseInstallCompleteWindow", "");  // event code 11522
        PostQuit();
        return;
    }
    SendUsageEvent("DownloaderInfo", "CloseDownloadWindow", "");  // event code 11508
    // Any close mode other than quit doubles as the MessageKind to show.
    ShowMessage(static_cast<MessageKind>(closeMode_.load()));
}

// Keeps the width; 360 is the collapsed height and 560 the expanded one.
void InstallUIMainWnd::ResizePanel(bool collapse) { window_.Resize(window_.width(), collapse ? 360 : 560); }

}  // namespace kv
