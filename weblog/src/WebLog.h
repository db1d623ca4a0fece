/*
 * Declares WebLog, the IWebLog returned by CreateWebLog. Its identity, location and service
 * address live as member state that the request methods fill lazily. A persistent post client
 * serves analytics. Returned C string pointers refer to these members. WebLog has no lock, and
 * each NSISLog job creates its own.
 */
#pragma once
#include <chrono>
#include <string>

#include "HttpTransfer.h"
#include "weblog/IWebLog.h"

namespace kv::weblog {

class WebLog : public IWebLog {
public:
    WebLog();

    int AddUserLog(int operationId, int result, const std::string& resultData, int softwareId, int languageId,
                   int siteId, const std::string& currentVersion, int activityId, int versionId) override;
    int EnsureUserIdentity(const char** guid, const char** userId) override;
    int QueryTools(const char** answer, int softwareId, int languageId) override;
    int QueryDownloader(const char** answer, int softwareId, int languageId, int siteId) override;
    int ReportLog(int softwareId, const std::string& email, const std::string& content,
                  const std::string& uploadId) override;
    int SendAnalyticsEvent(const std::string& propertyId, const std::string& appName, const std::string& appVersion,
                           const std::string& category, const std::string& action, const std::string& label,
                           const std::string& dimensionSuffix) override;
    void SetAbortFlag(const std::atomic<bool>* flag) override { abort_ = flag; }

    // EnsureUserIdentity calls the first three in order: discovery, then the registry and service
    // lookup, then creation when needed.
    int DiscoverServiceAddress();
    int QueryUser();
    int CreateUserIdentity();
    int QueryIpLocation();

    const std::string& baseAddress() const { return baseAddress_; }

private:
    // GET of base address + request, at most tries times while it fails; each try starts empty.
    int Get(const std::string& url, int tries, std::string& answer);

    // Empty until an identity is read or created; AddUserLog requires it.
    std::string guid_;
    std::string userId_;
    std::string publicAddress_;
    std::string country_;
    std::string city_;
    // 0 means not yet stamped.
    unsigned useTime_ = 0;
    std::chrono::steady_clock::time_point created_;
    // The last software id formatted by any request, kept whether or not that request succeeded.
    std::string softwareIdText_;
    std::string baseAddress_;
    std::string toolsAnswer_;
    std::string downloaderAnswer_;
    // Built with the object, so its handle and cookie jar last until the WebLog is destroyed.
    HttpPostClient post_;
    // Not owned; it must outlive every transfer this object runs, and null means transfers cannot
    // be cancelled.
    const std::atomic<bool>* abort_ = nullptr;
};

}  // namespace kv::weblog
