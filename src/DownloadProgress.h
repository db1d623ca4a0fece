#pragma once
// Where a running download reports its progress: the process-wide progress target (the window's
// install run view in the installer; a console line in the fetch tool).
#include <cstdint>

namespace kv {

class IDownloadProgressTarget {
public:
    virtual ~IDownloadProgressTarget() = default;
    virtual void UpdateDownloadProgress(int64_t downloaded, int64_t total) = 0;
};

// The target stays the caller's; none (nullptr) drops the reports.
void SetDownloadProgressTarget(IDownloadProgressTarget* target);
void ReportDownloadProgress(int64_t downloaded, int64_t total);

}  // namespace kv
