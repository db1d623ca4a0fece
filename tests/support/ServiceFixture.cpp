/*
 * Points every service URL that the statistics code reads from the environment at one loopback
 * server, and points the registry store and the temp folder at a private TempDir, with canned
 * answers on the analytics and geolocation paths. server and dir are declared before env_, so they
 * already exist when the overrides are built. env_ is destroyed first, restoring the variables
 * before the server stops.
 */
#include "support/ServiceFixture.h"

namespace kvtest {

ServiceFixture::ServiceFixture() {
    env_.push_back(std::make_unique<ScopedEnv>("KV_STATS_BASE_URL", server.url("")));
    env_.push_back(std::make_unique<ScopedEnv>("KV_DISCOVERY_URL", server.url("/downloads/service/softwarelog.txt")));
    env_.push_back(std::make_unique<ScopedEnv>("KV_ANALYTICS_URL", server.url("/collect")));
    env_.push_back(std::make_unique<ScopedEnv>("KV_GEO_URL", server.url("/csv")));
    env_.push_back(std::make_unique<ScopedEnv>("KV_GA_TID", "UA-12345-6"));
    env_.push_back(std::make_unique<ScopedEnv>("KV_REGISTRY_DB", dir.file("registry.db")));
    env_.push_back(std::make_unique<ScopedEnv>("TMPDIR", dir.path()));
    server.SetCanned("/collect", Response{200, {{"Content-Type", "image/gif"}}, "GIF89a\x01"});
    server.SetCanned("/csv", Response{200, {}, "success,United States,US,CA,California,Mountain View,94043,37.4,-122.1,"
                                                "America/Los_Angeles,ISP,Org,AS1,1.2.3.4"});
}

std::vector<std::vector<std::pair<std::string, std::string>>> ServiceFixture::Hits() const {
    std::vector<std::vector<std::pair<std::string, std::string>>> hits;
    // Only requests whose path is exactly "/collect" count; each body becomes its ordered list of
    // fields.
    for (const auto& r : server.RequestsFor("/collect")) hits.push_back(FormDecode(r.body));
    return hits;
}

std::string ServiceFixture::Value(const std::vector<std::pair<std::string, std::string>>& fields,
                                  const std::string& key) {
    // A repeated key gives its first value, and an absent key gives "<missing>".
    for (const auto& [k, v] : fields)
        if (k == key) return v;
    return "<missing>";
}

}  // namespace kvtest
