#pragma once
// The supervised download of the product installer and its digest check.
#include <cstdint>
#include <string>

namespace kv {

// How long a supervised download may stay without a new byte, and the pause between passes.
struct SupervisionTimings {
    int64_t stallEventMs = 3000;
    int64_t stallEndMs = 30000;
    int64_t passPauseMs = 5;
};

class CDownLoadImpl {
public:
    // 1 complete, -1 failed, -2 no network, -3 stalled, -4 a CDN address needed too many requests.
    static int SuperDownloadFile(const std::string& url, const std::string& installerPath, const std::string& md5);
    static int SuperDownloadFile(const std::string& url, const std::string& installerPath, int threadCount,
                                 const SupervisionTimings& timings);
    // 1 when the file's MD5 equals md5 or md5Extra; writes the record "version###digest" beside it.
    static int checkMD5(const std::string& path, const std::string& md5, const std::string& md5Extra,
                        const std::string& version);

    static constexpr int kWorkers = 10;
};

}  // namespace kv
