#pragma once
// Build settings: service endpoints and trust stores. Each has a default fixed at build time
// (reserved .example hosts unless a release build passes real ones) and can be overridden by a
// KV_* environment variable, which is how tests, benchmarks and the demo use loopback servers.
#include <string>

namespace kv {

struct Settings {
    std::string statsBaseUrl;     // KV_STATS_BASE_URL: download information, users, logs
    std::string discoveryUrl;     // KV_DISCOVERY_URL: address-discovery file
    std::string analyticsUrl;     // KV_ANALYTICS_URL: analytics collection endpoint
    std::string geoUrl;           // KV_GEO_URL: IP-geolocation endpoint
    std::string exceptionUrl;     // KV_EXCEPTION_URL: exception report, full address
    std::string gaTid;            // KV_GA_TID: analytics property identifier
    std::string trustCaFile;      // KV_TRUST_CA_FILE: code-signing trust store
    std::string registryDb;       // KV_REGISTRY_DB: registry store database (empty: platform rule)
    std::string tlsCaFile;        // KV_TLS_CA_FILE: extra TLS trust store for transfers (empty: system)
};

// The settings in force: build defaults overlaid with the environment, read on every call so a
// test can change the environment between cases.
Settings CurrentSettings();

}  // namespace kv
