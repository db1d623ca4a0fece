#pragma once
// The user's proxy configuration: the proxy environment, then the desktop's settings where
// they can be read (KDE's kioslaverc).
#include <optional>
#include <string>

namespace kv::platform {

struct ProxyConfig {
    std::optional<std::string> autoConfigUrl;
    std::optional<std::string> proxy;   // "host:port", or "scheme=value;..." per scheme
    std::optional<std::string> bypass;
};

ProxyConfig ReadUserProxyConfig();
// The text with any "user:password@" of its addresses replaced by "***@".
std::string RedactProxyCredentials(const std::string& text);

}  // namespace kv::platform
