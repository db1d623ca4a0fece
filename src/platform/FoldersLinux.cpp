/*
 * Finds the user's folders on Linux, measures free space and runs the desktop's folder chooser.
 * Folder values come from XDG environment variables, then user-dirs.dirs, then HOME, and only
 * absolute values are accepted. LongPathName normalises purely as text, without resolving links.
 * QueryDiskSpace walks up from a path to the nearest existing ancestor unless a test probe is set;
 * probeMutex guards that probe. BrowseForFolder runs zenity, then kdialog, through RunAndCapture.
 */
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/Folders.h"
#include "platform/Process.h"

namespace kv::platform {
namespace {

// An unset or relative HOME counts as no home; callers test for the empty result.
std::string Home() {
    const char* home = std::getenv("HOME");
    return home != nullptr && *home == '/' ? home : "";
}

std::string EnvFolder(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v == '/' ? v : "";
}

// The value of one XDG_*_DIR line of user-dirs.dirs: "$HOME/Desktop" or an absolute path.
std::string UserDirsEntry(const std::string& key) {
    std::string config = EnvFolder("XDG_CONFIG_HOME");
    if (config.empty() && !Home().empty()) config = Home() + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        // The line must read key="..." with a closing quote; the size check covers key, '=' and
        // both quotes. For example, XDG_DESKTOP_DIR="$HOME/Desktop" yields "$HOME/Desktop".
        if (line.rfind(key + "=\"", 0) != 0 || line.size() < key.size() + 3 || line.back() != '"') continue;
        std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
        // A leading $HOME is replaced with Home(). A value that still is not absolute is skipped,
        // and the search goes on; the first absolute match wins.
        if (value.rfind("$HOME", 0) == 0) value = Home() + value.substr(5);
        if (!value.empty() && value[0] == '/') return value;
    }
    return "";
}

}  // namespace

std::string ProgramFilesFolder() {
    // Any process with effective uid 0 gets /opt. Otherwise the result is empty when there is
    // neither XDG_DATA_HOME nor a home.
    if (::geteuid() == 0) return "/opt";
    std::string data = EnvFolder("XDG_DATA_HOME");
    if (data.empty() && !Home().empty()) data = Home() + "/.local/share";
    return data;
}

std::string DesktopFolder() {
    std::string desktop = EnvFolder("XDG_DESKTOP_DIR");
    if (desktop.empty()) desktop = UserDirsEntry("XDG_DESKTOP_DIR");
    if (desktop.empty() && !Home().empty()) desktop = Home() + "/Desktop";
    return desktop;
}

// A relative path is joined to the working directory; if that cannot be read, the path comes back
// unchanged. For example, "/a/./b//../c" gives parts a and c, so "/a/c". A ".." at the root is
// dropped.
std::string LongPathName(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
        full = std::string(cwd) + "/" + full;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    // The test uses <= so that the last part after the final slash is still processed; the loop
    // ends on npos.
    while (i <= full.size()) {
        const size_t slash = full.find('/', i);
        const std::string part = full.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) break;
        i = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

namespace {
std::mutex probeMutex;
std::function<bool(const std::string&, DiskSpace&)>& DiskProbe() {
    static std::function<bool(const std::string&, DiskSpace&)> probe;
    return probe;
}
}  // namespace

void SetDiskSpaceProbe(std::function<bool(const std::string& path, DiskSpace& space)> probe) {
    std::lock_guard<std::mutex> lock(probeMutex);
    DiskProbe() = std::move(probe);
}

bool QueryDiskSpace(const std::string& path, DiskSpace& space) {
    if (path.empty() || path[0] != '/') return false;
    {
        std::lock_guard<std::mutex> lock(probeMutex);
        // The probe runs while probeMutex is held, so it must not call SetDiskSpaceProbe or
        // QueryDiskSpace.
        if (DiskProbe()) return DiskProbe()(path, space);
    }
    std::string probe = LongPathName(path);
    // A path that does not exist yet is measured on its parent's file system. For example,
    // "/data/new" fails, so "/data" is tried, then "/" (slash at 0), and "/" failing ends the
    // walk.
    for (;;) {
        struct statvfs st {};
        if (::statvfs(probe.c_str(), &st) == 0) {
            // The block counts are widened to 64 bits before being multiplied by the fragment
            // size, giving bytes.
            space.availableToCaller = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
            space.total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
            space.totalFree = static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
            return true;
        }
        if (probe == "/") return false;
        const size_t slash = probe.rfind('/');
        probe = slash == 0 ? "/" : probe.substr(0, slash);
    }
}

bool BrowseForFolder(std::string& folder) {
    const std::vector<std::vector<std::string>> choosers = {
        {"zenity", "--file-selection", "--directory"},
        {"kdialog", "--getexistingdirectory"},
    };
    for (const auto& argv : choosers) {
        std::string output;
        int exitCode = -1;
        // Only a chooser that cannot be started leads to the next one; exit code 127 counts as
        // that.
        if (!RunAndCapture(argv, output, exitCode)) continue;  // not installed: try the next
        // Any non-zero exit is taken as cancellation, and the next chooser is not tried.
        if (exitCode != 0) return false;                       // cancelled
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
        if (output.empty() || output[0] != '/') return false;
        folder = output;
        return true;
    }
    return false;
}

}  // namespace kv::platform
