#pragma once
// A loopback test server standing in for every service the statistics library talks to, with
// the settings and the registry store pointed at it and at a temporary folder.
#include <memory>
#include <string>
#include <vector>

#include "support/TestEnv.h"
#include "support/TestHttpServer.h"

namespace kvtest {

class ServiceFixture {
public:
    ServiceFixture();

    TestHttpServer server;
    TempDir dir;

    // Hits received at "/collect", form-decoded.
    std::vector<std::vector<std::pair<std::string, std::string>>> Hits() const;
    static std::string Value(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& key);

private:
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace kvtest
