#pragma once
// The program's only HTTP client: one libcurl easy handle and four transfers.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "DownloadTask.h"
#include "platform/NamedLock.h"

typedef void CURL;

namespace kv {

// What a download worker hands to a segment transfer: its task, the process-wide write lock and
// the shared local file (a descriptor written with positioned writes, so no stream buffer can
// hold bytes that a saved position already claims). contentLength tells the last segment
// (EndPos == contentLength) apart.
struct SegmentTarget {
    DownloadTask* task = nullptr;
    platform::TimedLock* writeMutex = nullptr;
    int fd = -1;
    int64_t contentLength = 0;
};

class CLibcurlTool {
public:
    CLibcurlTool();
    ~CLibcurlTool();
    CLibcurlTool(const CLibcurlTool&) = delete;
    CLibcurlTool& operator=(const CLibcurlTool&) = delete;

    // Ranged GET of start-end into the target's file. Returns the libcurl code (0 = success).
    int httpDownloadContent(const std::string& url, int64_t start, int64_t end, SegmentTarget& target);
    // GET of the body; out holds at most end - start bytes, cut at the first zero byte.
    int httpGetContent(const std::string& url, int64_t start, int64_t end, std::string& out);
    // HEAD following redirects; out holds at most 2000 bytes of every response's header text.
    int httpGetHeader(const std::string& url, std::string& out);
    // POST of a form; the answer's body is appended to response. caFile empty: system trust.
    int httpPostContent(const std::string& url, const std::string& form, std::string& response,
                        const std::string& caFile = std::string());
    // Logs the line for a libcurl code; returns 1.
    static int figureError(int code);

    static constexpr size_t kHeaderLimit = 2000;

private:
    static size_t downloadFunc(char* data, size_t size, size_t nitems, void* transfer);
    int collectText(const std::string& url, bool headersOnly, std::string& text);

    CURL* curl_ = nullptr;
};

// The fixed text logged for a libcurl code (the table of figureError).
std::string CurlErrorText(int code);

}  // namespace kv
