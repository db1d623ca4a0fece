#pragma once
// Where the installer is fetched from and where it is stored: the download names and folder,
// the portal-page address, the CDN failure counter and the speed test between candidates.
#include <string>
#include <vector>

#include "CConfigure.h"

namespace kv {

class InstallRunView;

std::string GetDownloadDirName(const CConfigure& config);
std::string GetDownloadFileName(const CConfigure& config);
// The user's temporary folder + the download name + "/", created with its parents.
bool GetTempDownloadDir(const CConfigure& config, std::string& folder);
void clearAppData(const CConfigure& config);
std::string GetCnetDownloadUrl(const CConfigure& config);

bool GetUninstallValue(const CConfigure& config, const std::string& name, std::string& text);
bool SetUninstallValue(const CConfigure& config, const std::string& name, const std::string& text);
bool IsForbidCDN(const CConfigure& config);
// One more counted CDN failure, read and written in one transaction.
bool AddRequestTooMuchTimes(const CConfigure& config);

// Seconds each candidate of the speed test gets (one progress step per second).
struct SpeedTestTimings {
    int seconds = 4;
    int stepMs = 1000;
};
// Mode 1: first non-CDN address; 2: first CDN address; else the speed test. view may be null.
std::string checkRemotePath(const CConfigure& config, InstallRunView* view, std::vector<std::string> candidates,
                            int mode, const SpeedTestTimings& timings = SpeedTestTimings{});

}  // namespace kv
