#pragma once
// The firewall's authorised applications of the current profile. Linux has no per-application
// firewall, so the profile lives in the registry store under the firewall policy's
// AuthorizedApplications\List key, one value per image path: "path:scope:Enabled|Disabled:name".
#include <cstdint>
#include <memory>
#include <string>

namespace kv::platform {

// COM-style results: 0 success, negative (high bit) failure.
using FwResult = int32_t;
constexpr FwResult kFwOk = 0;
constexpr FwResult kFwFail = static_cast<FwResult>(0x80004005u);
constexpr FwResult kFwOutOfMemory = static_cast<FwResult>(0x8007000Eu);
inline bool FwFailed(FwResult r) { return r < 0; }

struct AuthorizedApplication {
    std::string imagePath;
    std::string name;
    std::string scope = "*";  // all addresses
    int ipVersion = 2;        // any
    bool enabled = true;
};

class FirewallProfile {
public:
    virtual ~FirewallProfile() = default;
    // found is false when the path has no entry.
    virtual FwResult Find(const std::string& imagePath, bool& found, AuthorizedApplication& app) = 0;
    // Adds the entry, replacing any entry of the same path.
    virtual FwResult Add(const AuthorizedApplication& app) = 0;
};

FwResult OpenCurrentFirewallProfile(std::unique_ptr<FirewallProfile>& profile);

extern const char* const kAuthorizedApplicationsKey;

}  // namespace kv::platform
