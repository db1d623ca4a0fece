/*
 * Adds a program to the firewall's authorized applications, printing each step's outcome, and
 * reads network state and the user's proxy settings. AuthorizeProgramInFirewall opens the current
 * profile, looks the path up, and adds an entry named kFirewallEntryName only when no enabled
 * entry exists.
 */
#include "FuntionImpl/NetworkEnv.h"

#include <cstdio>

#include "AppLog.h"
#include "platform/ProxySettings.h"
#include "platform/SystemFacts.h"

namespace kv {

const char* const kFirewallEntryName = "Kestrovane_steup1.0.0.1";

namespace {
// Reinterprets the signed result as its 32-bit pattern so "%08lx" prints it unsigned, e.g. -1 as
// ffffffff.
unsigned long Hex(int32_t r) { return static_cast<unsigned long>(static_cast<uint32_t>(r)); }
}  // namespace

int32_t WindowsFirewallInitialize(std::unique_ptr<platform::FirewallProfile>& profile) {
    const int32_t r = platform::OpenCurrentFirewallProfile(profile);
    if (platform::FwFailed(r)) std::printf("CoCreateInstance failed: 0x%08lx\n", Hex(r));
    return r;
}

int32_t WindowsFirewallAppIsEnabled(platform::FirewallProfile& profile, const std::string& path, bool& enabled) {
    enabled = false;
    bool found = false;
    platform::AuthorizedApplication app;
    // A path not in the list is no error: enabled stays false and kFwOk is returned.
    const int32_t r = profile.Find(path, found, app);
    if (platform::FwFailed(r)) {
        std::printf("get_AuthorizedApplications failed: 0x%08lx\n", Hex(r));
        return r;
    }
    enabled = found && app.enabled;
    std::printf("Authorized application %s is %s in the firewall.\n", path.c_str(), enabled ? "enabled" : "disabled");
    return platform::kFwOk;
}

int32_t WindowsFirewallAuthorize(platform::FirewallProfile& profile, const std::string& path, const std::string& name) {
    bool enabled = false;
    int32_t r = WindowsFirewallAppIsEnabled(profile, path, enabled);
    if (platform::FwFailed(r)) {
        std::printf("WindowsFirewallAppIsEnabled failed: 0x%08lx\n", Hex(r));
        return r;
    }
    if (enabled) return platform::kFwOk;
    // An empty name is refused with kFwOutOfMemory before the profile is changed.
    if (name.empty()) {
        std::printf("SysAllocString failed: 0x%08lx\n", Hex(platform::kFwOutOfMemory));
        return platform::kFwOutOfMemory;
    }
    platform::AuthorizedApplication app;
    app.imagePath = path;
    app.name = name;
    app.scope = "*";
    app.ipVersion = 2;
    app.enabled = true;
    r = profile.Add(app);
    if (platform::FwFailed(r))
        std::printf("Add failed: 0x%08lx\n", Hex(r));
    else
        std::printf("Authorized application %s is now enabled in the firewall.\n", path.c_str());
    return r;
}

int AuthorizeProgramInFirewall(const std::string& exePath) {
    // No COM to initialise here; the profile is the whole set-up.
    std::unique_ptr<platform::FirewallProfile> profile;
    const int32_t r = WindowsFirewallInitialize(profile);
    int result = 0;
    // Only opening the profile decides the result; the authorization's outcome is printed but not
    // returned.
    if (platform::FwFailed(r)) {
        std::printf("WindowsFirewallInitialize failed: 0x%08lx\n", Hex(r));
        result = -1;
    } else {
        WindowsFirewallAuthorize(*profile, exePath, kFirewallEntryName);
    }
    // Flushing makes the printed lines appear before the caller goes on.
    std::fflush(stdout);
    return result;
}

bool IsNetworkConnected() { return platform::NetworkAlive(); }

int GetIEProxyConfig() {
    const platform::ProxyConfig config = platform::ReadUserProxyConfig();
    LOG(INFO) << " Get proxy: " << 1 << ", " << 0;
    int result = 0;
    // Each present setting overwrites the result, so it ends as the last found: 3 with a bypass
    // list, else 2 with a proxy, else 1 with only an auto-config URL, else 0.
    if (config.autoConfigUrl) {
        result = 1;
        // The auto-config URL and proxy are logged with credentials redacted; the bypass list is
        // logged as it is.
        LOG(INFO) << " Proxy info1: " << platform::RedactProxyCredentials(*config.autoConfigUrl);
    }
    if (config.proxy) {
        result = 2;
        LOG(INFO) << " Proxy info2: " << platform::RedactProxyCredentials(*config.proxy);
    }
    if (config.bypass) {
        result = 3;
        LOG(INFO) << " Proxy info3: " << config.bypass.value();
    }
    return result;
}

}  // namespace kv
