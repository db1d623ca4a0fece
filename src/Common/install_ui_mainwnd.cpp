/*
 * Builds and drives the installer's main window and serves as the window's side of an installation
 * run. Create loads the layout, wires the window callbacks and runs InitWindow. InitWindow looks
 * up the controls once, feeds layout texts into the configuration, opens the work-directory log
 * and sends start-up events. During a run the install thread calls the view methods here: control
 * changes reach the UI thread through OnUiThread or Post, and modal boxes go through Call.
 * shuttingDown_ and runActive_ let PostQuit and the destructor keep the install thread from
 * waiting on a closing window. Two printf helpers format only templates they have checked.
 */
#include "Common/install_ui_mainwnd.h"

#include <cstdio>

#include "AppLog.h"
#include "Common/install_thread.h"
#include "Common/message_box.h"
#include "Common/slide_carousel.h"
#include "Common/source_selection.h"
#include "EventReporter.h"
#include "FuntionImpl/SystemInfo.h"
#include "platform/Folders.h"
#include "platform/SystemFacts.h"

namespace kv {

const char* const kMainWindowClass = "KESTROVANE_UI_Frame";
const char* const kMainWindowTitle = "Ovrix File Repair";

namespace {

// Marker key under which GA_PC records that the PC facts were already sent from this machine.
const char* const kGaPcKey = "SOFTWARE\\Kestrovane\\Downloader2.5.0";

// Where a conversion starts: flags, width, precision, then the conversion letter.
bool ReadConversion(const std::string& f, size_t& i, char& conversion) {
    // Leaves i just past the conversion letter, or at the end with false when the text ends first.
    // For "%5.2f" it skips '%', "5" and ".2" and returns 'f'. A length modifier such as 'l' is
    // read as the letter, so FormatWithDouble rejects it.
    ++i;  // past '%'
    while (i < f.size() && std::string("-+ #0").find(f[i]) != std::string::npos) ++i;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    if (i < f.size() && f[i] == '.') {
        ++i;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    }
    if (i >= f.size()) return false;
    conversion = f[i++];
    return true;
}

}  // namespace

std::string FormatWithDouble(const std::string& format, double value) {
    // Language files are data: only a template with one floating conversion reaches printf.
    int floating = 0;
    // Each "%%" is skipped; any non-floating conversion or a truncated specification returns the
    // template unformatted. "Installing %.1f%%" with 42 becomes "Installing 42.0%".
    for (size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            i += 2;
            continue;
        }
        char conversion = 0;
        if (!ReadConversion(format, i, conversion) || std::string("fFeEgGaA").find(conversion) == std::string::npos)
            return format;
        ++floating;
    }
    // Zero floating conversions still reach snprintf, which then ignores the value.
    if (floating > 1) return format;
    // The template was checked above: at most one floating conversion besides "%%".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(nullptr, 0, format.c_str(), value);
    if (n < 0) return format;
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format.c_str(), value);
#pragma GCC diagnostic pop
    out.resize(static_cast<size_t>(n));
    return out;
}

// A template with at most one "%s"; any other conversion leaves it as it is.
std::string FormatWithText(const std::string& format, const std::string& text) {
    // Builds the output character by character: "%%" becomes "%" and the first "%s" becomes the
    // text. A second "%s", any other conversion or a trailing lone '%' returns the untouched
    // template, "%%" included. "Free: %s" with "3.2 GB" gives "Free: 3.2 GB".
    std::string out;
    int used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
        } else if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (i + 1 < format.size() && format[i + 1] == 's' && used == 0) {
            out += text;
            ++used;
            ++i;
        } else {
            return format;
        }
    }
    return out;
}

InstallUIMainWnd::InstallUIMainWnd(const SkinPackage& package, toolkit::WindowHost& host)
    : package_(package), host_(host), window_(package) {
    // The default body uses the default timings; tests assign their own before a run starts.
    installThreadBody = [](InstallRunView& view) { InstallThreadFunc(view); };
}

InstallUIMainWnd::~InstallUIMainWnd() {
    // A run still going (a test, or a loop that ended early): its modal requests are refused
    // and its hand-overs drained until it ends, so nobody waits on a window that is gone.
    shuttingDown_.store(true);
    while (runActive_.load()) {
        window_.ProcessPending();
        window_.WaitForWork(std::chrono::milliseconds(20));
    }
    // One last pass for anything the thread posted just before it ended, then the join.
    window_.ProcessPending();
    JoinInstallThread();
}

bool InstallUIMainWnd::Create() {
    // Create must run on the thread that pumps the window, since OnUiThread and Call are judged
    // against this binding.
    window_.BindToCurrentThread();
    window_.SetClassName(kMainWindowClass);
    window_.SetTitle(kMainWindowTitle);
    window_.Move(0, 0);
    window_.Resize(600, 400);
    std::string error;
    if (!window_.Load("InstallMainWnd.xml", error)) {
        LOG(INFO) << " Skin error: " << error;
        return false;
    }
    // Handlers are wired only after the layout loads; a failed load leaves them unset.
    window_.onNotify = [this](const toolkit::Notification& n) { OnNotify(n); };
    window_.onTimer = [this](int id) { OnTimer(id); };
    window_.onKey = [this](toolkit::Key key) { return OnKey(key); };
    window_.onCloseRequest = [this] { OnSystemClose(); };
    window_.onMessage = [this](int id, intptr_t, intptr_t) { return OnMessage(id); };
    InitWindow();
    return true;
}

void InstallUIMainWnd::CenterAndShow() {
    int w = 0, h = 0;
    // Without a work-area size the window shows where Create put it, at 0,0.
    if (host_.WorkArea(w, h)) window_.CenterOn(w, h);
    window_.Show(true);
}

int InstallUIMainWnd::CountSlides() const {
    int n = 0;
    std::string bytes;
    while (package_.Read("skin\\anima\\" + std::to_string(n + 1) + ".png", bytes)) ++n;
    return n;
}

void InstallUIMainWnd::InitWindow() {
    retryFlag_ = false;
    slideCount_ = CountSlides();
    window_.SetDefaultDisabledTextColor(0xFFFFFFFF);

    closebtn_ = C("closebtn");
    minbtn_ = C("minbtn");
    mainTab_ = C("main_tablayout");
    pathEdit_ = C("install_file_path_edit");
    progress_ = C("install_progress");
    installLabel_ = C("install_label");
    spaceNeed_ = C("space_need");
    spaceFree_ = C("space_free");
    installSetting_ = C("install_setting");
    licenseLink_ = C("license_link");
    licenseCheck_ = C("license_checkbox");
    improvementCheck_ = C("agree_improvement_checkbox");
    setLayout_ = C("set_layout");
    pageLayout_ = C("page_layout");
    installBtn_ = C("install_btn");
    licenseText_ = C("license_text");
    licenseTextLayout_ = C("license_text_layout");
    languageCombo_ = C("language_combox");
    browserBtn_ = C("browser_btn");
    imagePlay_ = C("image_play");
    backgroundLayout_ = C("backgroudlayout");
    failRetry_ = C("text_fail_retry");
    failAdvice_ = C("text_fail_advice");
    imgWarning_ = C("img_warning");
    startApp_ = C("start_app");
    // The controls must be looked up before the failure row is hidden and before LayoutText is
    // used below.
    ShowFailureRow(false);
    setAdviceUrl("");
    slideOptions_ = SlideOptions(window_);

    // The ids come from the texts of named layout controls; a missing control yields empty text.
    downloaderId_ = LabelToInt32(LayoutText("Downloader_id"));
    siteId_ = LabelToInt32(LayoutText("Site_id"));
    const int32_t languageId = LabelToInt32(LayoutText("Language_id"));
    gifDuration_ = LabelToInt32(LayoutText("Gif_duration"));

    config_ = std::make_unique<CConfigure>(downloaderId_, languageId, siteId_);
    // The configuration fills its remaining fields by name through LayoutText.
    config_->Load([this](const std::string& name) { return LayoutText(name); });

    defaultInstallRoot_ = platform::ProgramFilesFolder() + "/Kestrovane";
    window_.SetText(pathEdit_, defaultInstallRoot_);

    std::string productFolder, downloadUrl;
    // Only a prepared work directory sets the product folder name and the log file; otherwise both
    // stay empty.
    if (PrepareWorkDir(workDir_, productFolder, downloadUrl)) {
        productFolderName_ = config_->Software_name;
        logFilePath_ = workDir_ + "/" + GetDownloadFileName(*config_) + ".log";
        ConfigureAppLog(logFilePath_);
    }
    slidePeriodMs_ = 7000;

    LOG(INFO) << " Downloader version: " << GetFileVersionText(platform::ExecutablePath());
    int screenW = 0, screenH = 0;
    const double scale = GetScreenPixels(screenW, screenH);
    LOG(INFO) << " Screen: " << screenW << "*" << screenH << ", " << scale;
    LOG(INFO) << " Request For Product Config -- [Downloader Id]: " << downloaderId_ << " [Site Id]: " << siteId_
              << " [Language Id]: " << languageId;
    config_->printContent();

    SetUsageProductInfo(config_->Software_id, siteId_, languageId, WideToAnsi(config_->Software_version),
                        WideToUtf8(config_->Software_name), WideToAnsi(config_->Download_url));
    SendUsageEvent("CrashRate", "Start", "");

    // The marker is written after the first send, so these PC events go out once per machine.
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, kGaPcKey, "GA_PC").empty()) {
        SendUsageEvent("PC", "SysOS", GetOSVersionName() + WindowsBitnessSuffix());
        SendUsageEvent("PC", "SysLanguage", GetUILanguageName());
        char resolution[32];
        std::snprintf(resolution, sizeof resolution, "%d*%d", screenW, screenH);
        SendUsageEvent("PC", "SysScreenResolution", resolution);
        WriteRegistryString(HKEY_LOCAL_MACHINE, kGaPcKey, "GA_PC", "1");
    }
    SendUsageEvent("Download", "1.Launch", "");

    // The program's icon is the logo picture of the skin.
    window_.SetIcon("skin/logo.png");
    // Runs last, when the controls and configuration already exist.
    DetectLanguage();
}

std::string InstallUIMainWnd::LayoutText(const std::string& controlName) {
    const toolkit::Control* c = window_.Find(controlName);
    return c != nullptr ? c->text : std::string();
}

void InstallUIMainWnd::setAdviceUrl(const std::string& url) {
    // Locked because the install thread sets this value while the UI thread may read it.
    std::lock_guard<std::mutex> lock(adviceMutex_);
    adviceUrl_ = url;
}

std::string InstallUIMainWnd::adviceUrl() const {
    std::lock_guard<std::mutex> lock(adviceMutex_);
    return adviceUrl_;
}

void InstallUIMainWnd::OnUiThread(std::function<void()> change) {
    // On the UI thread the change runs at once, keeping order with direct calls; from any other
    // thread it is posted.
    if (window_.OnUiThread()) {
        change();
        return;
    }
    window_.Post(std::move(change));
}

void InstallUIMainWnd::PostQuit() {
    // Posted, so the close follows changes already queued; shuttingDown_ is set first so later box
    // requests return at once.
    window_.Post([this] {
        shuttingDown_.store(true);  // a box the install thread asks for now is not shown any more
        window_.Close(0);
    });
}

void InstallUIMainWnd::ShowProgress(double percent) {
    // The percent is captured by value; the bar gets its truncated whole part, while the label
    // uses the full value.
    OnUiThread([this, percent] {
        window_.SetText(installLabel_, FormatWithDouble(progressTextFormat_, percent));
        window_.SetProgress(progress_, static_cast<int>(percent));
    });
}

void InstallUIMainWnd::EnableCloseButton() {
    OnUiThread([this] { window_.SetEnabledControl(closebtn_, true); });
}

void InstallUIMainWnd::SelectSetupPage() {
    OnUiThread([this] { window_.SelectPage(mainTab_, 0); });
}

void InstallUIMainWnd::StopSlideTimer() {
    OnUiThread([this] { window_.KillTimer(kSlideTimerId); });
}

// Posted as a window message rather than through OnUiThread.
void InstallUIMainWnd::PostInstallFinished() { window_.PostMessage(WM_INSTALL_FINISHED); }

void InstallUIMainWnd::ShowMessage(MessageKind kind) {
    // The language is captured when the request is made. If shutting down, Call returns without a
    // box, so the waiting thread goes on.
    const int language = languageIndex_;
    // The box runs on the UI thread; a caller on the install thread waits for it there.
    window_.Call([this, kind, language] {
        if (shuttingDown_.load()) return;
        MessageBoxWnd box(package_, kind, language);
        box.Run(host_, window_);
    });
}

void InstallUIMainWnd::StartInstallThread() {
    // runActive_ is set before the thread starts and cleared only after its body returns, so
    // RunActive has no gap during a run.
    JoinInstallThread();  // the previous run has ended: Try again shows only then
    runActive_.store(true);
    installThread_ = std::thread([this] {
        installThreadBody(*this);
        runActive_.store(false);
    });
}

void InstallUIMainWnd::JoinInstallThread() {
    if (installThread_.joinable()) installThread_.join();
}

}  // namespace kv
