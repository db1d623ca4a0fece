/*
 * Keeps firewall authorized-application entries as string values under one registry key, each
 * value named by the image path and holding "path:scope:Enabled|Disabled:name".
 * OpenCurrentFirewallProfile makes sure the key exists in the default registry and only then hands
 * out a profile bound to it. Find parses such a value back into an AuthorizedApplication, and Add
 * writes one. The profile holds a reference, so the registry must outlive it.
 */
#include "platform/Firewall.h"
#include "platform/Registry.h"

namespace kv::platform {

const char* const kAuthorizedApplicationsKey =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\StandardProfile\\"
    "AuthorizedApplications\\List";

namespace {

class RegistryFirewallProfile : public FirewallProfile {
public:
    explicit RegistryFirewallProfile(Registry& registry) : registry_(registry) {}

    // found starts false and is set only after a full parse. A missing value or an unreadable one
    // returns kFwOk with found false; only other registry errors give kFwFail.
    FwResult Find(const std::string& imagePath, bool& found, AuthorizedApplication& app) override {
        found = false;
        RegValue value;
        const RegStatus s = registry_.GetValue(RegRoot::LocalMachine, kAuthorizedApplicationsKey, imagePath, value);
        if (s == RegStatus::NotFound) return kFwOk;
        if (s != RegStatus::Ok) return kFwFail;
        // The path itself may hold ':'; the value starts with it.
        const std::string& data = value.data;
        if (data.size() <= imagePath.size() || data.compare(0, imagePath.size(), imagePath) != 0 ||
            data[imagePath.size()] != ':')
            return kFwOk;  // not an entry we can read: as if there were none
        // With imagePath "C:\app.exe" and data "C:\app.exe:*:Enabled:App", rest is
        // "*:Enabled:App", c1 = 1 and c2 = 9, giving scope "*", enabled true and name "App". Only
        // the first two colons split, so the name may hold ':'.
        const std::string rest = data.substr(imagePath.size() + 1);
        const size_t c1 = rest.find(':');
        const size_t c2 = c1 == std::string::npos ? c1 : rest.find(':', c1 + 1);
        if (c2 == std::string::npos) return kFwOk;
        app.imagePath = imagePath;
        app.scope = rest.substr(0, c1);
        // Any text other than exactly "Enabled" reads as disabled.
        app.enabled = rest.substr(c1 + 1, c2 - c1 - 1) == "Enabled";
        app.name = rest.substr(c2 + 1);
        found = true;
        return kFwOk;
    }

    // Setting the value replaces any entry already stored under the same image path.
    FwResult Add(const AuthorizedApplication& app) override {
        const std::string data =
            app.imagePath + ":" + app.scope + ":" + (app.enabled ? "Enabled" : "Disabled") + ":" + app.name;
        return registry_.SetValue(RegRoot::LocalMachine, kAuthorizedApplicationsKey, app.imagePath,
                                  RegValue::String(data)) == RegStatus::Ok
                   ? kFwOk
                   : kFwFail;
    }

private:
    Registry& registry_;
};

}  // namespace

FwResult OpenCurrentFirewallProfile(std::unique_ptr<FirewallProfile>& profile) {
    Registry& registry = Registry::Default();
    // On failure profile is left as it was and no profile is created.
    if (registry.CreateKey(RegRoot::LocalMachine, kAuthorizedApplicationsKey) != RegStatus::Ok) return kFwFail;
    profile = std::make_unique<RegistryFirewallProfile>(registry);
    return kFwOk;
}

}  // namespace kv::platform
