/*
 * Picks the address the installer is fetched from and manages where the download is stored. The
 * download folder and file names come from the last path segment of Download_url.
 * GetTempDownloadDir places that folder under the user's temporary directory, and clearAppData
 * deletes the installer and its ".xml" resume file from it. A counter in the product's uninstall
 * key counts CDN failures; once it reaches 4, checkRemotePath leaves CDN addresses out of its
 * speed test. In that test each candidate downloads into a "temp" file for a few seconds, and the
 * one that fetched the most bytes wins. GetCnetDownloadUrl pulls a direct address out of a portal
 * page.
 */
#include "Common/source_selection.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "AppLog.h"
#include "CConfigure.h"
#include "CDownloader.h"
#include "CLibcurlTool.h"
#include "EventReporter.h"
#include "FuntionImpl/UrlRules.h"
#include "InstallRunView.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

namespace kv {
namespace {

std::string UninstallKey(const CConfigure& config) {
    // The key is read and written under the local machine root, with the product name as its last
    // part.
    return "SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + config.Software_name;
}

int CounterValue(const std::string& text) { return LabelToInt32(text); }

// Failures, such as a missing file, are ignored.
void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace

std::string GetDownloadDirName(const CConfigure& config) {
    const std::string& url = config.Download_url;
    const size_t slash = url.rfind('/');
    if (slash == std::string::npos) return config.Software_name;
    // The name runs from after the last "/" to the first "." after it, e.g. ".../Setup.v2.exe"
    // gives "Setup". With no "/", or no dot after it, the product name is used.
    const size_t dot = url.find('.', slash + 1);
    if (dot == std::string::npos) return config.Software_name;
    return url.substr(slash + 1, dot - slash - 1);
}

std::string GetDownloadFileName(const CConfigure& config) {
    if (config.state != CConfigure::kLoaded) return "";
    const std::string& url = config.Download_url;
    // Only the last extension is dropped: "Setup.v2.exe" with version "3.1" gives "Setup.v23.1",
    // then ".exe" or ".apk" depending on the extra address. An unloaded config gives "".
    std::string name = url.substr(url.rfind('/') == std::string::npos ? 0 : url.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + config.Software_version + (IsExeUrl(config.Extra_download_url) ? ".exe" : ".apk");
}

bool GetTempDownloadDir(const CConfigure& config, std::string& folder) {
    const std::string temp = platform::UserTempDir();
    if (temp.empty()) return false;
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(temp, ec).lexically_normal().string();
    // The raw temp path is used when it cannot be made absolute.
    folder = (ec ? temp : absolute) + "/" + GetDownloadDirName(config) + "/";
    std::filesystem::create_directories(folder, ec);
    // The result of create_directories is not checked. Success means the folder exists afterwards,
    // which also covers a folder left by an earlier run.
    return std::filesystem::is_directory(folder, ec);
}

void clearAppData(const CConfigure& config) {
    std::string folder;
    if (!GetTempDownloadDir(config, folder)) return;
    // With an unloaded config the file name is empty, so the paths become the folder itself and
    // the folder plus ".xml".
    const std::string installer = folder + GetDownloadFileName(config);
    RemoveFile(installer);
    RemoveFile(installer + ".xml");
}

std::string GetCnetDownloadUrl(const CConfigure& config) {
    if (config.Cnet_download_url.empty()) return "";
    CLibcurlTool tool;
    std::string page;
    tool.httpGetContent(config.Cnet_download_url, 0, 200000, page);
    if (page.empty()) return "";
    const std::string marker = "data-dl-url='";
    const size_t at = page.find(marker);
    if (at == std::string::npos) return "";
    const std::string rest = page.substr(at + marker.size());
    // Without a closing quote, the address is the whole rest of the page.
    const std::string address = rest.substr(0, rest.find('\''));
    if (address.empty()) return "";
    std::string headers;
    // The address is returned only when a header request to it succeeds, so a dead link gives "".
    return tool.httpGetHeader(address, headers) == 0 ? address : "";
}

bool GetUninstallValue(const CConfigure& config, const std::string& name, std::string& text) {
    platform::RegValue value;
    if (platform::Registry::Default().GetValue(platform::RegRoot::LocalMachine, UninstallKey(config), name, value) !=
        platform::RegStatus::Ok)
        return false;
    // The text stops at the first NUL or at 129 characters, whichever comes first.
    text = value.data.substr(0, std::min<size_t>(value.data.find('\0'), 129));
    return true;
}

bool SetUninstallValue(const CConfigure& config, const std::string& name, const std::string& text) {
    return platform::Registry::Default().SetValue(platform::RegRoot::LocalMachine, UninstallKey(config), name,
                                                  platform::RegValue::String(text)) == platform::RegStatus::Ok;
}

bool IsForbidCDN(const CConfigure& config) {
    std::string text;
    if (!GetUninstallValue(config, "RequestTooMuchTimes", text)) return false;
    // Four counted failures switch CDN addresses off; a missing value counts as none.
    return CounterValue(text) >= 4;
}

bool AddRequestTooMuchTimes(const CConfigure& config) {
    return platform::Registry::Default().Update(
               platform::RegRoot::LocalMachine, UninstallKey(config), "RequestTooMuchTimes",
               [](const platform::RegValue* current) {
                   // A missing value starts the count at 1, and so does a stored value below 1. A
                   // stored "3" becomes "4", which turns IsForbidCDN on.
                   int n = 1;
                   if (current != nullptr) {
                       const int stored = CounterValue(current->data.substr(0, current->data.find('\0')));
                       n = stored < 1 ? 1 : stored + 1;
                   }
                   return std::optional<platform::RegValue>(platform::RegValue::String(std::to_string(n)));
               }) == platform::RegStatus::Ok;
}

std::string checkRemotePath(const CConfigure& config, InstallRunView* view, std::vector<std::string> candidates,
                            int mode, const SpeedTestTimings& timings) {
    const bool forbid = IsForbidCDN(config);
    LOG(INFO) << " isForbidCDN: " << (forbid ? 1 : 0);
    int best = -1;
    int64_t bestAmount = 0;
    int position = 0;
    const double n = static_cast<double>(candidates.size());
    auto show = [view](double p) {
        if (view != nullptr) view->ShowProgress(p);
    };
    for (const std::string& candidate : candidates) {
        const bool cdn = IsCdnUrl(candidate);
        // Modes 1 and 2 return the first candidate of their kind without testing it. When none
        // matches, the loop ends with best at -1 and "" is returned.
        if (mode == 1 || mode == 2) {
            if (cdn == (mode == 2)) {
                LOG(INFO) << " UrlUsed: " << candidate;
                return candidate;
            }
            continue;
        }
        std::string folder;
        // Only the speed test needs the folder, and failing to create it aborts the whole
        // selection.
        if (!GetTempDownloadDir(config, folder)) return "";
        const std::string testFile = folder + "temp";
        const std::string testResume = testFile + ".xml";
        // A skipped CDN candidate still advances position, so best remains an index into
        // candidates.
        if (cdn && forbid) {
            ++position;
            continue;
        }
        {
            // The block scope destroys each test downloader before the next candidate reuses the
            // same test file names.
            CDownloader downloader(candidate, testFile, testResume, 3);
            if (downloader.downloadInit(cdn, cdn ? "TestSpeedCdn" : "TestSpeedService") == DOWNLOAD_OK) {
                downloader.start();
                for (int z = 1; z <= timings.seconds; ++z) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(timings.stepMs));
                    // Progress runs from 0 to 10, and each candidate owns 10 / n of it. With 2
                    // candidates and 4 seconds, the second candidate at second 2 shows (2 / 4 *
                    // 10) / 2 + 1 * 10 / 2 = 7.5.
                    show((static_cast<double>(z) / timings.seconds * 10.0) / n + position * 10.0 / n);
                }
                const int64_t bytes = downloader.progress().downloaded;
                LOG(INFO) << " UrlDownloaded " << position << " " << bytes;
                // Only strictly more bytes wins, so ties keep the earlier candidate and a
                // candidate that fetched nothing never wins.
                if (bytes > bestAmount) {
                    bestAmount = bytes;
                    best = position;
                }
                downloader.stop();
                downloader.wait();
                RemoveFile(testFile);
                RemoveFile(testResume);
                show((position + 1) * 10.0 / n);
            } else {
                RemoveFile(testFile);
                RemoveFile(testResume);
                downloader.stop();
                downloader.wait();
            }
        }
        ++position;
    }
    if (best == -1) {
        LOG(INFO) << " checkRemotePath fail: " << best;
        return "";
    }
    // The event reports the winner's 1-based position.
    SendUsageEvent("DownloaderInfo", "UrlUsed", std::to_string(best + 1));
    LOG(INFO) << " UrlUsed: " << candidates[static_cast<size_t>(best)];
    return candidates[static_cast<size_t>(best)];
}

}  // namespace kv
