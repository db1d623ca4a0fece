/*
 * Builds a per-machine client identifier string from three sources: the CPUID leaf 1 values, the
 * root filesystem's id, and the hardware address of the first qualifying network adapter.
 * MakeClientId gathers the raw values and passes them to ComposeClientId, which only formats and
 * joins them. FirstQualifyingAdapterAddress takes the sysfs network directory as a parameter, so
 * another tree with the same layout can be scanned instead of /sys/class/net.
 */
#include "ClientId.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kv::weblog {
namespace {
namespace fs = std::filesystem;

// Returns an empty string when the file is missing or unreadable, so callers compare against
// expected text rather than checking for errors.
std::string ReadFirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::string FirstQualifyingAdapterAddress(const std::string& sysClassNet) {
    struct Adapter {
        long index;
        fs::path dir;
    };
    std::vector<Adapter> adapters;
    std::error_code ec;
    // With the error_code overload, a missing directory gives no entries instead of throwing. An
    // unreadable ifindex becomes strtol("") = 0.
    for (const auto& entry : fs::directory_iterator(sysClassNet, ec)) {
        adapters.push_back({std::strtol(ReadFirstLine(entry.path() / "ifindex").c_str(), nullptr, 10), entry.path()});
    }
    // The system's adapter list is in interface-index order.
    std::sort(adapters.begin(), adapters.end(), [](const Adapter& a, const Adapter& b) { return a.index < b.index; });
    for (const auto& a : adapters) {
        const fs::path device = fs::canonical(a.dir / "device", ec);
        // An adapter qualifies only if its device link resolves to a path containing "/pci" or it
        // has wireless markers. Adapters without a device link fail the canonical call and drop
        // out unless they are wireless.
        const bool pci = !ec && device.string().find("/pci") != std::string::npos;
        const bool wireless = fs::exists(a.dir / "wireless", ec) || fs::exists(a.dir / "phy80211", ec);
        if (!pci && !wireless) continue;
        // Only 6-byte addresses are taken. Colons are stripped and letters upper-cased, so
        // "0a:1b:2c:3d:4e:5f" becomes "0A1B2C3D4E5F", and the 12-character check rejects malformed
        // text.
        if (ReadFirstLine(a.dir / "addr_len") != "6") continue;
        std::string hex;
        for (char c : ReadFirstLine(a.dir / "address"))
            if (c != ':') hex.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        if (hex.size() == 12) return hex;
    }
    return "";
}

std::string ComposeClientId(unsigned edx, unsigned eax, bool haveSerial, unsigned long serial,
                            const std::string& adapterAddress) {
    char text[64];
    // Both words are zero-padded to eight hex digits, e.g. edx 0x1A and eax 0x2B give
    // "0000001A0000002B".
    std::snprintf(text, sizeof text, "%08X%08X", edx, eax);
    std::string id = text;
    if (haveSerial) {
        // The serial has no padding, e.g. 0x3F adds "3F", so the id length varies between
        // machines.
        std::snprintf(text, sizeof text, "%lX", serial);
        id += text;
    }
    // The adapter part may be empty, in which case the id ends after the CPU and serial parts.
    return id + adapterAddress;
}

std::string MakeClientId() {
    unsigned eax = 0;
    unsigned edx = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned ebx = 0;
    unsigned ecx = 0;
    // __get_cpuid returns 0 when leaf 1 is unsupported, and both words are then zeroed. On non-x86
    // builds they stay 0.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) eax = edx = 0;
#endif
    struct statvfs st {};
    // The root filesystem's f_fsid serves as the serial. If statvfs fails, the serial is left out
    // entirely rather than written as 0.
    const bool haveSerial = ::statvfs("/", &st) == 0;
    return ComposeClientId(edx, eax, haveSerial, haveSerial ? st.f_fsid : 0,
                           FirstQualifyingAdapterAddress("/sys/class/net"));
}

}  // namespace kv::weblog
