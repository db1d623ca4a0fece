#pragma once
// The statistics client library's object: analytics hits, the per-machine client identity and
// the statistics service's queries. Results: 0 success, negative failure. Answer pointers stay
// valid until the same operation runs again on the object or the object goes.
#include <atomic>
#include <memory>
#include <string>

namespace kv::weblog {

class IWebLog {
public:
    virtual ~IWebLog() = default;

    virtual int AddUserLog(int operationId, int result, const std::string& resultData, int softwareId, int languageId,
                           int siteId, const std::string& currentVersion, int activityId, int versionId) = 0;
    virtual int EnsureUserIdentity(const char** guid, const char** userId) = 0;
    virtual int QueryTools(const char** answer, int softwareId, int languageId) = 0;
    virtual int QueryDownloader(const char** answer, int softwareId, int languageId, int siteId) = 0;
    virtual int ReportLog(int softwareId, const std::string& email, const std::string& content,
                          const std::string& uploadId) = 0;
    virtual int SendAnalyticsEvent(const std::string& propertyId, const std::string& appName,
                                   const std::string& appVersion, const std::string& category,
                                   const std::string& action, const std::string& label,
                                   const std::string& dimensionSuffix) = 0;

    // Transfers under way end early once *flag is true (an owner stopping at process end).
    virtual void SetAbortFlag(const std::atomic<bool>* flag) = 0;
};

// A new, independent object (the C++ face of CreateExportObj).
std::unique_ptr<IWebLog> CreateWebLog();

// Form / query component encoding: letters, digits and "-_.~" kept, blank to "+", every other
// byte as "%XX" (upper-case).
std::string UrlEncode(const std::string& text);

}  // namespace kv::weblog
