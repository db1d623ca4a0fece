/*
 * Runs one installation on a worker thread against an InstallRunView. It picks a download address,
 * keeps or discards a cached installer according to its digest record, and downloads with at most
 * one fallback address. For installer downloads it then checks the digest and signature, runs a
 * private copy of the installer, and polls it for a bounded number of wait cycles. Every ending
 * the user sees goes through EndRun, while returns before the download only send a failure event.
 * Progress reaches the view through SetDownloadProgressTarget and ShowPercent, and each stage
 * sends a usage event labelled "First" or "Retry".
 */
#include "Common/install_thread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

#include "AppLog.h"
#include "CDownloader.h"
#include "CLibcurlTool.h"
#include "Common/product_probes.h"
#include "EventReporter.h"
#include "FuntionImpl/InstallerRun.h"
#include "FuntionImpl/NetworkEnv.h"
#include "FuntionImpl/Signature.h"
#include "FuntionImpl/UrlRules.h"
#include "InstallRunView.h"
#include "Settings.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace kv {
namespace {

// One product page label per language index; the bounds check near the end relies on these 20
// entries.
const char* const kProductPageLabels[] = {
    "product_url_english",   "product_url_japanese", "product_url_chinesesimp", "product_url_spanish",
    "product_url_german",    "product_url_french",   "product_url_russian",     "product_url_portuguese",
    "product_url_arabic",    "product_url_italiano", "product_url_chinesetrad", "product_url_korean",
    "product_url_nederlands", "product_url_indonesian", "product_url_turkish",  "product_url_hindi",
    "product_url_thai",      "product_url_malay",    "product_url_swedish",     "product_url_czech"};

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void Remove(const std::string& path) {
    if (Exists(path)) ::unlink(path.c_str());
}

void ShowPercent(InstallRunView& view, double percent) { view.ShowProgress(percent); }

// The common tail of every ending the user sees.
void EndRun(InstallRunView& view, bool failure) {
    // The failure row comes first; the finished message is posted last, after the close button,
    // slide timer, setup page and close mode 1 have been handed to the view.
    if (failure) view.ShowFailureView();
    view.EnableCloseButton();
    view.StopSlideTimer();
    view.SelectSetupPage();
    view.setCloseMode(1);
    view.PostInstallFinished();
}

// Picks the code by which checks failed: both failing gives the combined code, only the digest
// gives the MD5 code, otherwise the signature code. The config source number is appended, so
// source 2 with only the signature failing sends "Hash_Check_Fail_Cfg2".
void SendExceptionReport(int pid, int source, bool md5Ok, bool signatureOk) {
    const char* code = !md5Ok && !signatureOk ? "MD5_Hash_Check_Fail_Cfg" : !md5Ok ? "MD5_Check_Fail_Cfg"
                                                                                   : "Hash_Check_Fail_Cfg";
    const std::string body =
        "pid=" + std::to_string(pid) + "&type=2&exception_code=" + code + std::to_string(source);
    std::string response;
    int rc = 0;
    {
        CLibcurlTool tool;
        rc = tool.httpPostContent(CurrentSettings().exceptionUrl, body, response);
    }
    LOG(INFO) << " Send error report: " << body << ", response is " << response << ", return " << rc;
}

// Lowercases ASCII letters only and leaves every other byte as it is; it is applied to the
// recorded digest before comparison.
std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

// Turns whole seconds into ten-second ranges. 800 ms gives s=0, so "0s". 20000 ms gives s=20, t=2,
// u=0, so "[11~20s]" because a multiple of ten closes its range. 23500 ms gives s=23, t=2, u=3, so
// "[21~30s]".
std::string DownloadDurationBucket(uint32_t milliseconds) {
    const uint32_t s = milliseconds / 1000;
    const uint32_t t = s / 10;
    const uint32_t u = s % 10;
    char text[64];
    if (s == 0)
        std::snprintf(text, sizeof text, "%us", t);
    else if (u == 0)
        std::snprintf(text, sizeof text, "[%u~%us]", (t - 1) * 10 + 1, t * 10);
    else
        std::snprintf(text, sizeof text, "[%u~%us]", t * 10 + 1, (t + 1) * 10);
    return text;
}

// Always returns 0; the outcome reaches the user only through the view and the usage events.
unsigned InstallThreadFunc(InstallRunView& view, const InstallTimings& timings) {
    CConfigure& config = view.configuration();
    const std::string runLabel = view.retryFlag() ? "Retry" : "First";
    const uint32_t startTick = static_cast<uint32_t>(TickCount());
    SendUsageEvent("DownloaderInfo", "BeginDownload001", "");

    std::string folder;
    // The folder is used with a trailing separator: the file name is appended directly, and the
    // last character is dropped later for the private copy. Failing here returns without EndRun,
    // so the view gets no finish view.
    if (!GetTempDownloadDir(config, folder)) {
        SendUsageEvent("DownloaderInfo00", "DownloaderFailed", "Unknown");
        return 0;
    }
    const std::string scraped = GetCnetDownloadUrl(config);
    // A scraped address joins the candidates before checkRemotePath chooses among them.
    if (!scraped.empty()) config.DownloadUrls.push_back(scraped);
    std::string address = checkRemotePath(config, &view, config.DownloadUrls, config.Downloader_type, timings.speedTest);
    view.setAdviceUrl(address);

    // The speed-test time is measured from the run's start tick to here.
    const uint32_t downloadStartTick = static_cast<uint32_t>(TickCount());
    LOG(INFO) << " Speed-Test Totally Take " << (downloadStartTick - startTick) << " ms";
    GetIEProxyConfig();

    const bool installerMode = IsExeUrl(config.Extra_download_url);
    const std::string installer =
        installerMode ? folder + GetDownloadFileName(config) : view.workDir() + "/" + GetDownloadFileName(config);
    const std::string resume = installer + ".xml";
    const std::string record = installer + ".db";

    // A cached installer stays only when its digest record names this version and a configured
    // digest. Without a record, a download still in progress (its resume file) is kept so that it
    // continues; the resume file's size check catches a changed remote file.
    std::ifstream recordIn(record);
    if (!recordIn) {
        if (!Exists(resume)) Remove(installer);
    } else {
        std::string line;
        std::getline(recordIn, line);
        recordIn.close();
        // Only the first 259 characters of the record's first line are compared.
        line = line.substr(0, 259);
        const size_t sep = line.find("###");
        const std::string version = sep == std::string::npos ? "" : line.substr(0, sep);
        const std::string digest = sep == std::string::npos ? "" : Lower(line.substr(sep + 3));
        if (version != config.Software_version || (digest != config.Md5 && digest != config.Md5_extra)) {
            Remove(installer);
            Remove(resume);
        }
        // The record is removed once read, so each run consults it at most once.
        Remove(record);
    }
    // A resume file without its installer has nothing to resume and is dropped.
    if (!Exists(installer)) Remove(resume);

    // Download progress is directed to this view before any download starts.
    SetDownloadProgressTarget(&view);
    if (config.source == CConfigure::kSourceFile) {
        LOG(INFO) << " Configure Load From File, clearAppData Before Download! ";
        clearAppData(config);
    }

    bool cdn = IsCdnUrl(address);
    SendUsageEvent("Download", "3.Downloading...", runLabel);
    // 1 means success. A -4 result retries once on the first configured address that differs from
    // the current one. The resume file is removed first so the new address starts fresh. Only that
    // single alternative is tried.
    int result = CDownLoadImpl::SuperDownloadFile(address, installer, CDownLoadImpl::kWorkers, timings.supervision);
    if (result == -4) {
        for (const std::string& other : config.DownloadUrls) {
            if (other == address) continue;
            Remove(resume);
            LOG(INFO) << " Use New Url: " << other;
            cdn = IsCdnUrl(other);
            SendUsageEvent("Download", "3.Downloading...", runLabel);
            view.setAdviceUrl(other);
            address = other;
            result = CDownLoadImpl::SuperDownloadFile(other, installer, CDownLoadImpl::kWorkers, timings.supervision);
            break;
        }
    }

    const uint32_t installStartTick = static_cast<uint32_t>(TickCount());
    // Covers both download attempts, from the end of address selection to now.
    const std::string bucket = DownloadDurationBucket(installStartTick - downloadStartTick);
    LOG(INFO) << " Download Totally Takes about " << bucket << " And Send To Server";
    SendUsageEvent("DownloadTime", cdn ? "CDN" : "Server", bucket);

    // -1 maps to the URL message, -2 to no internet, and -3 and -4 to time-out. Any other code
    // returns without a message or EndRun, leaving the running view as it is.
    if (result != 1) {
        SendUsageEvent("Other", "DownErrorCode", "error" + std::to_string(result));
        MessageKind kind;
        switch (result) {
            case -1: kind = kMessageUrlFail; break;
            case -2: kind = kMessageInternetFail; break;
            case -3: kind = kMessageInternetTimeout; break;
            case -4: kind = kMessageInternetTimeout; break;
            default:
                SendUsageEvent("DownloaderInfo00", "DownloaderFailed", "Unknown");
                return 0;
        }
        SendUsageEvent("DownloaderInfo00", "DownloaderFailed", std::to_string(result));
        if (result == -4) AddRequestTooMuchTimes(config);
        view.ShowMessage(kind);
        EndRun(view, true);
        return 0;
    }

    // Non-installer downloads end here at 100 % with the language saved; no checks run for them.
    if (!installerMode) {
        ShowPercent(view, 100);
        SetInstalledLanguage(config, view.languageIndex());
        EndRun(view, false);
        LOG(INFO) << "APP DownloaderSucceed";
        return 0;
    }

    // Configurations loaded from a file skip the digest check.
    const bool md5Ok = config.source == CConfigure::kSourceFile ||
                       CDownLoadImpl::checkMD5(installer, config.Md5, config.Md5_extra, config.Software_version) == 1;
    // What runs is what was checked: a private copy, verified and started from there.
    std::string runnable;
    const bool signatureOk = VerifyPrivateCopy(installer, folder.substr(0, folder.size() - 1), runnable).answer ==
                             platform::kTrustSuccess;
    // Any failed check is reported, but only a signature failure stops the run; a digest mismatch
    // with a valid signature goes on to install.
    if (!md5Ok || !signatureOk) SendExceptionReport(view.downloaderId(), config.source, md5Ok, signatureOk);
    if (!signatureOk) {
        SendUsageEvent("DownloaderInfo00", "DownloaderFailed", "-5");
        view.ShowMessage(kMessageMD5Fail);
        EndRun(view, true);
        return 0;
    }
    SendUsageEvent("DownloaderInfo00", "DownloadSuccess001", "");
    SendUsageEvent("DownloaderInfo", "BeginInstall001", "");
    SendUsageEvent("Download", "4.DownFinsh", runLabel);

    const std::string installDir = view.EffectiveInstallDir();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    InstallerCommand command = BuildInstallerCommandLine(installer, installDir, view.languageIndex(),
                                                         config.Downloader_id, config.Software_name, local,
                                                         platform::UserTempDir());
    // The installer argument is swapped for the verified private copy, so the checked file is the
    // one started.
    command.argv[0] = runnable;
    LOG(INFO) << " [Download File Path]: " << installer;
    LOG(INFO) << " [Start Install CmdLine]: " << command.text;
    SendUsageEvent("Download", "5.ProgramInstall", runLabel);

    platform::ChildProcess process;
    int error = 0;
    const bool started = process.Start(command.argv, "", error);
    int cycles = 0;
    double offset = 0;
    bool finished = false;
    if (!started) {
        // Nothing to wait for: the time-out ending at once.
        LOG(INFO) << " Installer not started: " << error;
        // Makes the logged cycle count exceed the maximum, just as a real time-out does.
        cycles = timings.maxCycles + 1;
    }
    // Each cycle waits waitMs for exit, stops once cycles passes maxCycles, and otherwise sleeps
    // sleepMs. The offset rises by 1 up to 9, then closes a tenth of the gap to 10. Cycle 1 shows
    // 91, cycle 9 shows 99, and cycle 10 gives 9.1, still shown as 99. With the defaults this is
    // about 242 waits, roughly eight minutes.
    while (started) {
        if (process.WaitFor(timings.waitMs)) {
            finished = true;
            break;
        }
        if (cycles > timings.maxCycles) break;
        if (offset < 9)
            offset += 1;
        else
            offset += (10 - offset) / 10;
        // Truncation keeps the display below 100 because the offset never reaches 10; 100 appears
        // only after the installer exits.
        ShowPercent(view, std::trunc(90 + offset));
        std::this_thread::sleep_for(std::chrono::milliseconds(timings.sleepMs));
        ++cycles;
    }
    // On a time-out the failure row is shown before the modal message, and EndRun is passed false
    // so the row is not set twice. The private copy is kept because the installer may still be
    // using it.
    if (!finished) {
        LOG(INFO) << " Cmd nWaitSeconds timed out: " << cycles;
        SendUsageEvent("DownloaderInfo", "InstallFailed", "");
        view.ShowFailureView();
        view.ShowMessage(kMessageInstallRunTimeOut);
        EndRun(view, false);
        return 0;
    }
    ::unlink(runnable.c_str());
    ::rmdir(runnable.substr(0, runnable.rfind('/')).c_str());

    LOG(INFO) << " Cmd Finished, nWaitSeconds: " << cycles;
    ShowPercent(view, 100);
    SendUsageEvent("DownloaderInfo00", "InstallFinish001", "");
    SendUsageEvent("Download", "6.ProgramFinsh", runLabel);

    const int index = view.languageIndex();
    // An index outside 0..19 looks up an empty name; an empty page text opens nothing.
    const std::string page = view.LayoutText(index >= 0 && index < 20 ? kProductPageLabels[index] : "");
    if (!page.empty()) {
        LOG(INFO) << " Open Url: " << page;
        platform::ShellOpen(page);
    }
    SetInstalledLanguage(config, index);
    EndRun(view, false);

    // The 32-bit unsigned subtraction stays correct across a tick rollover. The minutes are
    // truncated to two decimals and then printed with one: 95 s gives 1.5833, then 1.58, then
    // "1.6".
    const double seconds = static_cast<double>(static_cast<uint32_t>(TickCount()) - installStartTick) / 1000.0;
    char minutes[32];
    std::snprintf(minutes, sizeof minutes, "%.1f", std::trunc(seconds / 60.0 * 100.0) / 100.0);
    LOG(INFO) << " Install Totally Take " << minutes << " minutes And Send To Server";
    SendUsageEvent("DownloaderInfo00", "InstalllProgramTime", minutes);
    return 0;
}

}  // namespace kv
