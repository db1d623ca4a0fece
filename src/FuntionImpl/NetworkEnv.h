#pragma once
// The machine's network setting around a download: the firewall entry for the installer,
// connectivity, and the user's proxy configuration (logged only).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Firewall.h"

namespace kv {

extern const char* const kFirewallEntryName;  // "Kestrovane_steup1.0.0.1"

// 0 when the current profile was reached, -1 when the firewall could not be set up.
int AuthorizeProgramInFirewall(const std::string& exePath);
int32_t WindowsFirewallInitialize(std::unique_ptr<platform::FirewallProfile>& profile);
int32_t WindowsFirewallAppIsEnabled(platform::FirewallProfile& profile, const std::string& path, bool& enabled);
int32_t WindowsFirewallAuthorize(platform::FirewallProfile& profile, const std::string& path, const std::string& name);

bool IsNetworkConnected();

// Logs the proxy configuration; 0 none, 1 automatic configuration, 2 proxy list, 3 bypass list
// (the highest present wins).
int GetIEProxyConfig();

}  // namespace kv
