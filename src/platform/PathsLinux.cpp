/*
 * Finds the user's temporary folder and the executable's folder on Linux.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/Paths.h"
#include "platform/SystemFacts.h"

namespace kv::platform {

std::string UserTempDir() {
    // An absolute TMPDIR is used as given, with only its trailing slashes trimmed: "/tmp//"
    // becomes "/tmp", and "/" stays "/".
    if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t == '/') {
        std::string dir = t;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
    }
    // Never a fixed name straight in the shared /tmp: a private folder, checked after creation.
    const std::string dir = "/tmp/kestrovane-" + std::to_string(::geteuid());
    // An existing folder is accepted here and then checked below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
    struct stat st {};
    // lstat does not follow a link, so a link placed at this name fails the directory test.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return "";
    // Any group or other permission bits are removed.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return "";
    return dir;
}

std::string ExecutableDir() {
    const std::string exe = ExecutablePath();
    const size_t slash = exe.rfind('/');
    // For example, "/usr/bin/x" gives "/usr/bin", while "/x" gives an empty string.
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace kv::platform
