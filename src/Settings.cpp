/*
 * Builds the settings in force from compile-time defaults, each replaceable by a -D definition at
 * build time, and from KV_* environment variables read afresh on every call.
 */
#include "Settings.h"

#include <cstdlib>

#ifndef KV_DEFAULT_STATS_BASE_URL
#define KV_DEFAULT_STATS_BASE_URL "http://stats.kestrovane.example"
#endif
#ifndef KV_DEFAULT_DISCOVERY_URL
#define KV_DEFAULT_DISCOVERY_URL "http://www.kestrovane.example/downloads/service/softwarelog.txt"
#endif
#ifndef KV_DEFAULT_ANALYTICS_URL
#define KV_DEFAULT_ANALYTICS_URL "https://analytics.kestrovane.example/collect"
#endif
#ifndef KV_DEFAULT_GEO_URL
#define KV_DEFAULT_GEO_URL "http://geo.kestrovane.example/csv"
#endif
#ifndef KV_DEFAULT_EXCEPTION_URL
#define KV_DEFAULT_EXCEPTION_URL "https://report.kestrovane.example/api/exception/send"
#endif
#ifndef KV_DEFAULT_GA_TID
#define KV_DEFAULT_GA_TID "UA-00000000-1"
#endif
#ifndef KV_DEFAULT_TRUST_CA_FILE
#define KV_DEFAULT_TRUST_CA_FILE "/etc/ssl/certs/ca-certificates.crt"
#endif

namespace kv {
namespace {

std::string FromEnv(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so setting one to "" restores the build default rather
    // than clearing the value.
    return (value != nullptr && *value != '\0') ? std::string(value) : std::string(fallback);
}

}  // namespace

Settings CurrentSettings() {
    Settings s;
    s.statsBaseUrl = FromEnv("KV_STATS_BASE_URL", KV_DEFAULT_STATS_BASE_URL);
    s.discoveryUrl = FromEnv("KV_DISCOVERY_URL", KV_DEFAULT_DISCOVERY_URL);
    s.analyticsUrl = FromEnv("KV_ANALYTICS_URL", KV_DEFAULT_ANALYTICS_URL);
    s.geoUrl = FromEnv("KV_GEO_URL", KV_DEFAULT_GEO_URL);
    s.exceptionUrl = FromEnv("KV_EXCEPTION_URL", KV_DEFAULT_EXCEPTION_URL);
    s.gaTid = FromEnv("KV_GA_TID", KV_DEFAULT_GA_TID);
    s.trustCaFile = FromEnv("KV_TRUST_CA_FILE", KV_DEFAULT_TRUST_CA_FILE);
    // These two have no build default; an unset or empty variable leaves them empty.
    s.registryDb = FromEnv("KV_REGISTRY_DB", "");
    s.tlsCaFile = FromEnv("KV_TLS_CA_FILE", "");
    return s;
}

}  // namespace kv
