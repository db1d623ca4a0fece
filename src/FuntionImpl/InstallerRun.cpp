/*
 * Builds the silent installer command and finds and starts the installed product's main program.
 * BuildInstallerCommandLine gives the same switches as loggable text with quoted paths and as an
 * argument vector. GetMainExePath looks for the configured program name in the install folder,
 * then depth-first in its sub-folders. StartTargetMainExe strips the quotes from a command and
 * starts that program in its own folder.
 */
#include "FuntionImpl/InstallerRun.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>

#include "AppLog.h"
#include "EventReporter.h"
#include "platform/Process.h"

namespace kv {
namespace {

bool IsFile(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts; folders and missing paths do not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Trim(const std::string& s) {
    // Only spaces are stripped: "  a b " gives "a b", and an all-space string gives "".
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

std::string InstallerLanguageCode(int index, int downloaderId) {
    static const char* const codes[] = {"en", "ja", "zhcn", "es", "de", "fr", "ru", "pt", "ar", "it",
                                        "zhtw", "ko", "nl", "id", "tr", "hi", "th", "my", "se", "cz"};
    // Index 1 gives "jp" for the listed downloader ids and "ja" otherwise; indexes outside 0 to 19
    // give "en", and 10 gives "zhtw".
    if (index == 1) {
        switch (downloaderId) {
            case 117: case 118: case 119: case 120: case 122: case 123: case 124: case 125: return "jp";
            default: return "ja";
        }
    }
    return index >= 0 && index < 20 ? codes[index] : "en";
}

InstallerCommand BuildInstallerCommandLine(const std::string& installerPath, const std::string& installDir,
                                           int languageIndex, int downloaderId, const std::string& softwareName,
                                           const std::tm& now, const std::string& tempDir) {
    InstallerCommand c;
    // The folder always ends in "/", and the vector's /DIR value has no quotes since no shell
    // reads it.
    const std::string dir = installDir + "/";
    const std::string lang = InstallerLanguageCode(languageIndex, downloaderId);
    c.text = "\"" + installerPath + "\" /VERYSILENT /SP- /NORESTART /DIR=\"" + dir + "\" /LANG=" + lang;
    c.argv = {installerPath, "/VERYSILENT", "/SP-", "/NORESTART", "/DIR=" + dir, "/LANG=" + lang};
    if (!tempDir.empty()) {
        char name[300];
        // Software name, "_Setup_", then the four-digit year (tm_year plus 1900), the month
        // (tm_mon plus 1), day, hour, minute and second, two digits each.
        std::snprintf(name, sizeof name, "%s_Setup_%.4d%.2d%.2d%.2d%.2d%.2d.log", softwareName.c_str(), now.tm_year + 1900,
                      now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
        const std::string folder = tempDir.back() == '/' ? tempDir : tempDir + "/";
        c.text += " /LOG=\"" + folder + name + "\"";
        c.argv.push_back("/LOG=" + folder + name);
    }
    return c;
}

std::string FindFileInSubDirs(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return "";
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        const std::string sub = folder + entry + "/";
        struct stat st {};
        if (::lstat((folder + entry).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;  // no link loops
        // A sub-folder's own file is checked before descending into it, and the first match in
        // readdir order wins; files directly in folder are never checked.
        if (IsFile(sub + name)) {
            found = sub + name;
            break;
        }
        found = FindFileInSubDirs(sub, name);
        if (!found.empty()) break;
    }
    ::closedir(dir);
    return found;
}

std::string GetMainExePath(const CConfigure& config, const std::string& installDir) {
    // Spaces around installDir go before "/" is added; without a loaded configuration there is no
    // name to look for.
    const std::string base = Trim(installDir) + "/";
    if (config.state != CConfigure::kLoaded) return "";
    if (IsFile(base + config.Process_name)) return base + config.Process_name;
    return FindFileInSubDirs(base, config.Process_name);
}

namespace FuntionImpl {

int StartTargetMainExe(const std::string& command) {
    // "\"/path/to/program\"": the program between the quotes, its folder up to the last "/".
    const std::string program = command.size() >= 2 ? command.substr(1, command.size() - 2) : "";
    const size_t slash = program.rfind('/');
    int error = ENOENT;
    platform::ChildProcess product;
    // With no "/" nothing is started and error stays ENOENT; otherwise it holds what Start
    // reported.
    if (slash != std::string::npos && product.Start({program}, program.substr(0, slash + 1), error)) return 0;
    char text[256];
    std::snprintf(text, sizeof text, "CreateProcess failed (%d)", error);
    LOG(INFO) << text;
    // The failure is logged and also reported as a usage event with the error number as label.
    SendUsageEvent("Other", "StartWindowError", std::to_string(error));
    return -1;
}

}  // namespace FuntionImpl
}  // namespace kv
