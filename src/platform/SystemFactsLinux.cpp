/*
 * Reports facts about the running Linux system: the distribution's display name, whether a 32-bit
 * process runs on a 64-bit kernel, the UI locale, the executable path, network liveness and screen
 * facts. Network and screen answers go through replaceable probes guarded by one mutex. A set
 * network probe replaces the interface scan, while screen facts come only from a set probe.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/SystemFacts.h"

namespace kv::platform {
namespace {

// Guards both probe slots. Readers copy a slot under it and call the copy after unlocking, so a
// probe may call a setter without deadlock.
std::mutex probeMutex;
std::function<bool()>& NetworkProbe() {
    static std::function<bool()> probe;
    return probe;
}
std::function<bool(ScreenFacts&)>& ScreenProbe() {
    static std::function<bool(ScreenFacts&)> probe;
    return probe;
}

// Strips one pair of matching outer quotes, then keeps each character that follows a backslash, so
// "My \"OS\"" becomes My "OS".
std::string Unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out.push_back(value[i]);
    }
    return out;
}

bool RealNetworkAlive() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool alive = false;
    // Ends at the first IPv4 or IPv6 address on an interface that is up, running and not loopback;
    // entries without an address are skipped.
    for (ifaddrs* a = list; a != nullptr && !alive; a = a->ifa_next) {
        if (a->ifa_addr == nullptr) continue;
        const int family = a->ifa_addr->sa_family;
        alive = (family == AF_INET || family == AF_INET6) && (a->ifa_flags & IFF_UP) != 0 &&
                (a->ifa_flags & IFF_RUNNING) != 0 && (a->ifa_flags & IFF_LOOPBACK) == 0;
    }
    ::freeifaddrs(list);
    return alive;
}

}  // namespace

std::string OsPrettyName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            // Skips the 12 characters of PRETTY_NAME=, and the first file holding the key wins.
            if (line.rfind("PRETTY_NAME=", 0) == 0) return Unquote(line.substr(12));
        }
    }
    return std::string();
}

bool Is32BitProcessOn64BitKernel() {
    if (sizeof(void*) != 4) return false;
    utsname u{};
    if (::uname(&u) != 0) return false;
    const std::string machine = u.machine;
    return machine == "x86_64" || machine == "aarch64" || machine == "ppc64" || machine == "ppc64le" ||
           machine == "s390x" || machine == "riscv64";
}

std::string UiLocaleName() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // LC_ALL outranks LC_MESSAGES, which outranks LANG; empty values are skipped.
        if (value != nullptr && *value != '\0') return value;
    }
    return std::string();
}

std::string ExecutablePath() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return std::string();
    // readlink writes no terminator, so the string is cut to the n bytes it wrote.
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

bool NetworkAlive() {
    std::function<bool()> probe;
    {
        std::lock_guard<std::mutex> lock(probeMutex);
        probe = NetworkProbe();
    }
    return probe ? probe() : RealNetworkAlive();
}

void SetNetworkAliveProbe(std::function<bool()> probe) {
    std::lock_guard<std::mutex> lock(probeMutex);
    NetworkProbe() = std::move(probe);
}

bool QueryScreen(ScreenFacts& facts) {
    std::function<bool(ScreenFacts&)> probe;
    {
        std::lock_guard<std::mutex> lock(probeMutex);
        probe = ScreenProbe();
    }
    // Without a set probe this returns false and leaves facts as given.
    return probe && probe(facts);
}

void SetScreenProbe(std::function<bool(ScreenFacts&)> probe) {
    std::lock_guard<std::mutex> lock(probeMutex);
    ScreenProbe() = std::move(probe);
}

}  // namespace kv::platform
