// Where the product goes: the path edit's folder, the folder dialog, free space, the checks at
// install start, and the work folder that receives the download and the log.
#include <filesystem>
#include <system_error>

#include "Common/install_ui_mainwnd.h"
#include "Common/product_probes.h"
#include "Common/source_selection.h"
#include "EventReporter.h"
#include "FuntionImpl/UrlRules.h"
#include "platform/Folders.h"
#include "platform/Paths.h"

namespace kv {

namespace {

constexpr uint64_t kRequiredFreeBytes = 314572800;  // 300 MiB; exactly that is not enough

}  // namespace

// The product folder name is appended unless the text already contains it anywhere: with name
// "Foo", "/opt" becomes "/opt/Foo" and "/opt/Foo" stays as it is. "/opt/FooBar" also matches.
std::string InstallUIMainWnd::EffectiveInstallDir() {
    // The native separator is "/", so the edit's text needs no separator change here.
    const std::string text = pathEdit_ != nullptr ? pathEdit_->text : std::string();
    if (text.find(productFolderName_) != std::string::npos) return text;
    return text + "/" + productFolderName_;
}

int InstallUIMainWnd::BrowseInstallFolder() {
    std::string folder;
    // Returns -1 when the dialog gives no folder.
    if (!platform::BrowseForFolder(folder)) return -1;
    // Space is measured for the folder as chosen, before the name is appended.
    UpdateSpaceLabels(folder);
    if (folder.find("Kestrovane") == std::string::npos) {
        // A separator is added only when missing: "/data" and "/data/" both lead to "/data/" plus
        // the name.
        if (folder.empty() || folder.back() != '/') folder += "/";
        folder += "Kestrovane";
    }
    SendUsageEvent("DownloaderInfo00", "DownloadPath", "");  // event code 11505
    window_.SetText(pathEdit_, folder);
    return 0;
}

bool InstallUIMainWnd::UpdateSpaceLabels(const std::string& folder) {
    platform::DiskSpace space;
    const bool ok = platform::QueryDiskSpace(folder, space);
    if (ok) {
        // Bytes become GiB through three divisions by 1024; 2147483648 gives 2.0.
        freeSpaceGb_ = static_cast<float>(space.totalFree) / 1024 / 1024 / 1024;
        window_.SetText(spaceFree_, FormatWithDouble(spaceFreeFormat_, static_cast<double>(freeSpaceGb_)));
    }
    // The needed-size label is set even when the query fails.
    window_.SetText(spaceNeed_, FormatWithText(spaceNeedFormat_, LayoutText("ProductSize")));
    return ok;
}

bool InstallUIMainWnd::CheckInstallDiskSpace() {
    platform::DiskSpace space;
    // A failed query counts as not enough space.
    if (platform::QueryDiskSpace(EffectiveInstallDir(), space) && space.availableToCaller > kRequiredFreeBytes)
        return true;
    ShowMessage(kMessageNoEnoughSpace);
    return false;
}

bool InstallUIMainWnd::PrepareInstallDir() {
    if (!CheckInstallDiskSpace()) return false;
    std::string folder = EffectiveInstallDir();
    std::error_code ec;
    // The error-code overloads keep this from throwing; a failure shows up in the is_directory
    // check.
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) {
        ShowMessage(kMessagePathError);
        return false;
    }
    if (IsPendingFileRename(folder)) {
        SendUsageEvent("Other", "ProcessNeedRestartSign", "");
        // Tries "folder 1", "folder 2", and so on, taking the first with no pending rename; there
        // is no upper bound.
        for (int n = 1;; ++n) {
            const std::string candidate = folder + " " + std::to_string(n);
            if (!IsPendingFileRename(candidate)) {
                folder = candidate;
                break;
            }
        }
    }
    std::string work, productFolder, downloadUrl;
    // The result is not checked; workDir_ keeps its old value when no work folder comes back.
    PrepareWorkDir(work, productFolder, downloadUrl);
    if (!work.empty()) workDir_ = work;
    installDir_ = folder;
    // This uses the configured product folder name, which can differ from the one the edit used.
    if (installDir_.find(productFolder) == std::string::npos) installDir_ += "/" + productFolder;
    window_.SetText(pathEdit_, installDir_);
    window_.SelectPage(mainTab_, 1);
    window_.SelectPage(pageLayout_, 1);
    window_.SetEnabledControl(closebtn_, true);
    return true;
}

bool InstallUIMainWnd::PrepareWorkDir(std::string& workDir, std::string& productFolder, std::string& downloadUrl) {
    // Needs a loaded configuration; otherwise the outputs stay untouched.
    if (!config_ || config_->state != CConfigure::kLoaded) return false;
    productFolder = config_->Software_name;
    downloadUrl = config_->Download_url;
    const std::string temp = platform::UserTempDir();
    // The temp folder is used when the extra URL is an executable and a temp folder exists;
    // otherwise the desktop is used, and without one the call fails.
    if (IsExeUrl(config_->Extra_download_url) && !temp.empty()) {
        workDir = platform::LongPathName(temp) + "/" + GetDownloadDirName(*config_);
    } else {
        const std::string desktop = platform::DesktopFolder();
        if (desktop.empty()) return false;
        workDir = platform::LongPathName(desktop) + "/" + GetDownloadDirName(*config_);
    }
    std::error_code ec;
    // Errors from creating the folder are ignored, and true is returned all the same.
    std::filesystem::create_directories(workDir, ec);
    return true;
}

}  // namespace kv
