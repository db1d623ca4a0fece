/*
 * Builds the user's proxy configuration from the usual proxy environment variables, falling back
 * to the [Proxy Settings] group of KDE's kioslaverc for whatever the environment leaves empty.
 * ReadUserProxyConfig reads the per-scheme variables through Env, merges them with JoinProxies,
 * then consults kioslaverc through KdeProxySettings. The environment's proxy and bypass win over
 * KDE's, while the auto-config URL comes only from KDE. RedactProxyCredentials stands alone,
 * working on one list item at a time.
 */
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "platform/ProxySettings.h"

namespace kv::platform {
namespace {

// The lower-case name wins over the upper-case one, and a variable set to the empty string counts
// as unset.
std::string Env(const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return v;
    }
    return "";
}

// An all-blank line trims to "", which the parsing loop then skips.
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The [Proxy Settings] group of KDE's kioslaverc.
std::map<std::string, std::string> KdeProxySettings() {
    std::map<std::string, std::string> out;
    std::string dir;
    // XDG_CONFIG_HOME counts only when it is absolute; with neither it nor HOME the result is an
    // empty map.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/') {
        dir = x;
    } else if (const char* home = std::getenv("HOME"); home != nullptr) {
        dir = std::string(home) + "/.config";
    } else {
        return out;
    }
    // A missing or unreadable file leaves the stream failed, so the loop never runs and the map
    // stays empty.
    std::ifstream in(dir + "/kioslaverc");
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (!line.empty() && line.front() == '[') {
            // Any section header switches groups: only an exact "[Proxy Settings]" turns
            // collection on, and every later header turns it off.
            inGroup = line == "[Proxy Settings]";
            continue;
        }
        const size_t eq = line.find('=');
        // Key and value are split at the first '=' and trimmed, and a repeated key keeps its last
        // value.
        if (inGroup && eq != std::string::npos) out[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    return out;
}

// Drops empty schemes and returns the value bare when all that remain agree, e.g. http and https
// both "p:3128" give "p:3128", while http "a:1" and ftp "b:2" give "http=a:1;ftp=b:2".
std::string JoinProxies(const std::vector<std::pair<std::string, std::string>>& perScheme) {
    std::vector<std::pair<std::string, std::string>> set;
    for (const auto& p : perScheme)
        if (!p.second.empty()) set.push_back(p);
    if (set.empty()) return "";
    bool same = true;
    for (const auto& p : set) same = same && p.second == set.front().second;
    if (same) return set.front().second;
    std::string out;
    for (const auto& [scheme, value] : set) out += (out.empty() ? "" : ";") + scheme + "=" + value;
    return out;
}

}  // namespace

ProxyConfig ReadUserProxyConfig() {
    ProxyConfig config;
    std::string proxy = JoinProxies({{"http", Env("http_proxy", "HTTP_PROXY")},
                                     {"https", Env("https_proxy", "HTTPS_PROXY")},
                                     {"ftp", Env("ftp_proxy", "FTP_PROXY")}});
    // all_proxy is used only when no per-scheme variable is set.
    if (proxy.empty()) proxy = Env("all_proxy", "ALL_PROXY");
    std::string bypass = Env("no_proxy", "NO_PROXY");

    const auto kde = KdeProxySettings();
    auto kdeValue = [&kde](const char* key) {
        auto it = kde.find(key);
        return it == kde.end() ? std::string() : it->second;
    };
    const std::string kdeType = kdeValue("ProxyType");
    if (kdeType == "2" && !kdeValue("Proxy Config Script").empty()) config.autoConfigUrl = kdeValue("Proxy Config Script");
    if (kdeType == "1") {
        // KDE's manual proxies apply only when the environment gave none, and NoProxyFor only when
        // no_proxy was empty.
        if (proxy.empty()) {
            // KDE writes "http://host port"; the port after the blank.
            auto normal = [](std::string v) {
                const size_t blank = v.rfind(' ');
                if (blank != std::string::npos) v = v.substr(0, blank) + ":" + v.substr(blank + 1);
                return v;
            };
            proxy = JoinProxies({{"http", normal(kdeValue("httpProxy"))},
                                 {"https", normal(kdeValue("httpsProxy"))},
                                 {"ftp", normal(kdeValue("ftpProxy"))}});
        }
        if (bypass.empty()) bypass = kdeValue("NoProxyFor");
    }
    // Empty results leave the optional fields unset rather than holding "".
    if (!proxy.empty()) config.proxy = proxy;
    if (!bypass.empty()) config.bypass = bypass;
    return config;
}

std::string RedactProxyCredentials(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        // One address at a time: up to the next separator of a proxy list.
        size_t end = text.find_first_of(";, ", at);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(at, end - at);
        const size_t scheme = item.find("://");
        // The host part starts after "://" if there is one, else after the first '=' of a
        // "scheme=value" entry, else at the item's start.
        const size_t hostStart = scheme == std::string::npos ? (item.find('=') == std::string::npos ? 0 : item.find('=') + 1)
                                                             : scheme + 3;
        const size_t atSign = item.rfind('@');
        if (atSign != std::string::npos && atSign >= hostStart) item = item.substr(0, hostStart) + "***" + item.substr(atSign);
        out += item;
        if (end < text.size()) out.push_back(text[end]);
        at = end + 1;
    }
    return out;
}

}  // namespace kv::platform
