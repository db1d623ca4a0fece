#pragma once
// The installer's main window: the setup, running and finish views, their events, the install
// location, the languages, and the window's side of an installation run (the install run view).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CConfigure.h"
#include "InstallRunView.h"
#include "SkinPackage.h"
#include "toolkit/Window.h"
#include "toolkit/WindowHost.h"

namespace kv {

class SlideCarousel;

constexpr int WM_RESHOW_SETTING_LINKS = 1025;
constexpr int WM_CLEAR_DOWNLOAD = 1028;
constexpr int kWaitFrameTimerId = 1000;
constexpr int kCloseModeQuit = 1;
constexpr int kCloseModeAsk = 2;
extern const char* const kMainWindowClass;  // "KESTROVANE_UI_Frame"
extern const char* const kMainWindowTitle;  // "Ovrix File Repair"

// printf-style formatting of a template with exactly one floating-point conversion (and any
// number of "%%"). A template with any other conversion is returned unformatted.
std::string FormatWithDouble(const std::string& format, double value);
// The same with at most one "%s".
std::string FormatWithText(const std::string& format, const std::string& text);

class InstallUIMainWnd : public InstallRunView {
public:
    InstallUIMainWnd(const SkinPackage& package, toolkit::WindowHost& host);
    ~InstallUIMainWnd() override;
    InstallUIMainWnd(const InstallUIMainWnd&) = delete;
    InstallUIMainWnd& operator=(const InstallUIMainWnd&) = delete;

    // Builds the window at 600 x 400 from its layout (which sets its own size) and runs
    // InitWindow. False when the layout cannot be built.
    bool Create();
    void CenterAndShow();
    toolkit::Window& window() { return window_; }
    // True while an install thread has not ended.
    bool RunActive() const { return runActive_.load(); }

    // --- the install run view -------------------------------------------------------------
    CConfigure& configuration() override { return *config_; }
    int32_t downloaderId() const override { return downloaderId_; }
    bool retryFlag() const override { return retryFlag_; }
    int languageIndex() const override { return languageIndex_; }
    std::string workDir() const override { return workDir_; }
    std::string progressTextFormat() const override { return progressTextFormat_; }
    void setAdviceUrl(const std::string& url) override;
    void setCloseMode(int mode) override { closeMode_.store(mode); }
    std::string EffectiveInstallDir() override;
    void UpdateDownloadProgress(int64_t downloaded, int64_t total) override;
    void ShowFailureView() override;
    void ShowMessage(MessageKind kind) override;
    std::string LayoutText(const std::string& controlName) override;
    void ShowProgress(double percent) override;
    void EnableCloseButton() override;
    void SelectSetupPage() override;
    void StopSlideTimer() override;
    void PostInstallFinished() override;

    // --- start-up ---------------------------------------------------------------------------
    void InitWindow();
    int CountSlides() const;

    // --- events -----------------------------------------------------------------------------
    void OnNotify(const toolkit::Notification& n);
    void OnClick(toolkit::Control* sender);
    void OnItemSelect(toolkit::Control* sender);
    void OnSelectChanged(toolkit::Control* sender);
    void OnTimer(int id);
    void OnSystemClose();
    bool OnKey(toolkit::Key key);
    intptr_t OnMessage(int id);
    void OnCloseRequest();
    void ResizePanel(bool collapse);

    // --- install location -------------------------------------------------------------------
    int BrowseInstallFolder();
    bool UpdateSpaceLabels(const std::string& folder);
    bool CheckInstallDiskSpace();
    bool PrepareInstallDir();
    bool PrepareWorkDir(std::string& workDir, std::string& productFolder, std::string& downloadUrl);

    // --- languages --------------------------------------------------------------------------
    void DetectLanguage();
    void SelectLanguageItem(int index);
    void ApplyLanguage();

    // --- a run ------------------------------------------------------------------------------
    int BeginInstall();
    void OnStartApp();
    void LaunchProduct();
    void StartSlides();

    // State the views and tests read.
    int closeMode() const { return closeMode_.load(); }
    std::string adviceUrl() const;
    const std::string& defaultInstallRoot() const { return defaultInstallRoot_; }
    const std::string& productFolderName() const { return productFolderName_; }
    int gifDuration() const { return gifDuration_; }
    void setGifDuration(int seconds) { gifDuration_ = seconds; }
    int slideCount() const { return slideCount_; }
    int currentSlide() const { return currentSlide_; }
    float freeSpaceGb() const { return freeSpaceGb_; }
    SlideCarousel* carousel() { return carousel_.get(); }
    const std::string& logFilePath() const { return logFilePath_; }
    const std::string& installDir() const { return installDir_; }
    // Milliseconds per slide transition step (50; tests shorten it).
    int slideStepMs = 50;

    // How a run's thread body is run; tests give the pipeline shorter timings.
    std::function<void(InstallRunView&)> installThreadBody;
    // Runs the waiting window; tests replace it.
    std::function<void(const std::string& command)> runWaitingWindow;

private:
    toolkit::Control* C(const char* name) { return window_.Find(name); }
    // Control changes from the install thread are handed to the UI thread, in order.
    void OnUiThread(std::function<void()> change);
    void PostQuit();
    void SelectSlideOption(toolkit::Control* option);
    // text_fail_retry, text_fail_advice and img_warning together.
    void ShowFailureRow(bool show);
    bool FailureRowShown() const;
    void StartInstallThread();
    void JoinInstallThread();

    const SkinPackage& package_;
    toolkit::WindowHost& host_;
    toolkit::Window window_;
    std::unique_ptr<CConfigure> config_;

    // Controls of the catalogue, looked up once.
    toolkit::Control* closebtn_ = nullptr;
    toolkit::Control* minbtn_ = nullptr;
    toolkit::Control* mainTab_ = nullptr;
    toolkit::Control* pathEdit_ = nullptr;
    toolkit::Control* progress_ = nullptr;
    toolkit::Control* installLabel_ = nullptr;
    toolkit::Control* spaceNeed_ = nullptr;
    toolkit::Control* spaceFree_ = nullptr;
    toolkit::Control* installSetting_ = nullptr;
    toolkit::Control* licenseLink_ = nullptr;
    toolkit::Control* licenseCheck_ = nullptr;
    toolkit::Control* improvementCheck_ = nullptr;
    toolkit::Control* setLayout_ = nullptr;
    toolkit::Control* pageLayout_ = nullptr;
    toolkit::Control* installBtn_ = nullptr;
    toolkit::Control* licenseText_ = nullptr;
    toolkit::Control* licenseTextLayout_ = nullptr;
    toolkit::Control* languageCombo_ = nullptr;
    toolkit::Control* browserBtn_ = nullptr;
    toolkit::Control* imagePlay_ = nullptr;
    toolkit::Control* backgroundLayout_ = nullptr;
    toolkit::Control* failRetry_ = nullptr;
    toolkit::Control* failAdvice_ = nullptr;
    toolkit::Control* imgWarning_ = nullptr;
    toolkit::Control* startApp_ = nullptr;
    std::vector<toolkit::Control*> slideOptions_;

    std::string installDir_;
    std::string progressTextFormat_;
    std::string spaceNeedFormat_;
    std::string spaceFreeFormat_;
    std::string productFolderName_;
    std::string logFilePath_;
    std::string defaultInstallRoot_;
    std::string workDir_;
    int languageIndex_ = 0;
    std::atomic<int> closeMode_{kCloseModeAsk};
    float freeSpaceGb_ = 0.0f;
    int slideCount_ = 0;
    int currentSlide_ = 1;
    std::unique_ptr<SlideCarousel> carousel_;
    int slidePeriodMs_ = 7000;
    mutable std::mutex adviceMutex_;
    std::string adviceUrl_;
    int gifDuration_ = 0;
    int32_t downloaderId_ = 0;
    int32_t siteId_ = 0;
    bool retryFlag_ = false;
    bool licensePanelOpen_ = false;
    bool settingsPanelOpen_ = false;

    std::thread installThread_;
    std::atomic<bool> runActive_{false};
    std::atomic<bool> shuttingDown_{false};
};

}  // namespace kv
