// The window around one installation run: its start, progress, failure view, the Start / Try
// again button, and the hand-over to the installed product.
#include <cmath>

#include "Common/alient_wnd.h"
#include "Common/install_ui_mainwnd.h"
#include "Common/languages.h"
#include "Common/message_box.h"
#include "Common/product_probes.h"
#include "Common/slide_carousel.h"
#include "Common/source_selection.h"
#include "EventReporter.h"
#include "FuntionImpl/InstallerRun.h"
#include "FuntionImpl/NetFramework.h"
#include "FuntionImpl/UrlRules.h"
#include "platform/Process.h"

namespace kv {

int InstallUIMainWnd::BeginInstall() {
    if (!AppIsRunning(*config_, *this)) return -1;
    if (!PrepareInstallDir()) return -1;
    StopProductService(*config_);
    window_.Resize(650, 360);
    CenterAndShow();
    window_.SetText(installLabel_, FormatWithDouble(progressTextFormat_, 0.0));
    ShowFailureRow(false);
    window_.SetText(startApp_, LanguageText(package_, "install_page", "start_app", languageIndex_));
    StartInstallThread();
    window_.SetBkImage(backgroundLayout_, "skin/backgroud_complete.png");
    StartSlides();
    return 0;
}

void InstallUIMainWnd::ShowFailureRow(bool show) {
    for (toolkit::Control* c : {failRetry_, failAdvice_, imgWarning_}) window_.SetVisible(c, show);
}

// The finish view is the failure view exactly when all three are shown.
bool InstallUIMainWnd::FailureRowShown() const {
    for (const toolkit::Control* c : {failRetry_, failAdvice_, imgWarning_})
        if (c == nullptr || !c->visible) return false;
    return true;
}

void InstallUIMainWnd::UpdateDownloadProgress(int64_t downloaded, int64_t total) {
    const float done = static_cast<float>(downloaded);
    const float all = static_cast<float>(total);
    float percent = config_->Downloader_type == 3 ? done / all * 80.0f + 10.0f : done / all * 90.0f;
    // A zero total gives no number (or an infinite one); both show as 0 %, as does a percentage
    // whose whole part is negative.
    if (!std::isfinite(percent) || percent >= 2147483647.0f || percent <= -1.0f) percent = 0.0f;
    ShowProgress(static_cast<double>(percent));
}

void InstallUIMainWnd::ShowFailureView() {
    SendUsageEvent("Download", "8.DownFail", retryFlag_ ? "Retry" : "First");
    const std::string retryText = LanguageText(package_, "install_page", "retry_btn", languageIndex_);
    OnUiThread([this, retryText] {
        ShowFailureRow(true);
        window_.SetEnabledControl(startApp_, true);
        window_.SetText(startApp_, retryText);
    });
}

void InstallUIMainWnd::OnStartApp() {
    if (FailureRowShown()) {
        SendUsageEvent("Download", "8-1.ClickTryAgain", retryFlag_ ? "Retry" : "First");
        retryFlag_ = true;
        window_.SetProgress(progress_, 0);
        BeginInstall();
        return;
    }
    const std::string folder = EffectiveInstallDir();
    if (IsExeUrl(config_->Extra_download_url)) {
        if (FuntionImpl::WillShowDizOruveVodaz(folder)) gifDuration_ = 0;
        SendUsageEvent("DownloaderInfo00", "Start001", "");  // event code 11521
        SendUsageEvent("Download", "7.ProgramLaunch", "", gifDuration_ == 0);
        LaunchProduct();
    } else {
        platform::ShowInFileManager(workDir_ + "/" + GetDownloadFileName(*config_));
    }
}

void InstallUIMainWnd::LaunchProduct() {
    const std::string command = "\"" + GetMainExePath(*config_, EffectiveInstallDir()) + "\"";
    SendUsageEvent("Download", "9.StartWindow", std::to_string(gifDuration_), gifDuration_ == 0);
    if (gifDuration_ != 0) {
        window_.Show(false);
        host_.PresentNow(window_);
        if (runWaitingWindow) {
            runWaitingWindow(command);
        } else {
            CAlientWnd waiting(package_, command, config_->Software_name, gifDuration_, languageIndex_);
            waiting.Run(host_);
        }
        return;
    }
    if (FuntionImpl::StartTargetMainExe(command) == -1)
        ShowPlainNotice(host_, package_,
                        LanguageText(package_, "message_page", "ClickShortcutToLaunchText", languageIndex_),
                        languageIndex_);
    SendUsageEvent("CrashRate", "Close", "", true);
    PostQuit();
}

void InstallUIMainWnd::StartSlides() {
    window_.SetOverlayPainter(nullptr);
    carousel_ = std::make_unique<SlideCarousel>(window_, host_, imagePlay_ != nullptr ? imagePlay_->rect : toolkit::Rect{},
                                                true, slideCount_, SlideFontFamily(languageIndex_),
                                                config_->Software_id == 10);
    carousel_->Start();
    currentSlide_ = 1;
    if (!slideOptions_.empty()) SelectSlideOption(slideOptions_[0]);
    window_.SetBkImage(imagePlay_, "FirstFrame");
    if (slideCount_ > 1) window_.SetTimer(kSlideTimerId, slidePeriodMs_);
}

}  // namespace kv
