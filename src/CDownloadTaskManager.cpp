#include "CDownloadTaskManager.h"

#include <curl/curl.h>

#include <utility>

#include "AppLog.h"
#include "CLibcurlTool.h"
#include "HttpHeaders.h"

namespace kv {
namespace {

// A Location value may be relative to the address that answered it.
std::string ResolveLocation(const std::string& base, const std::string& location) {
    CURLU* url = curl_url();
    if (url == nullptr) return location;
    std::string resolved = location;
    char* text = nullptr;
    if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
        resolved = text;
    }
    curl_free(text);
    curl_url_cleanup(url);
    return resolved;
}

}  // namespace

CDownloadTaskManager::CDownloadTaskManager(std::string remotePath, std::string localPath,
                                           std::string resumeFilePath)
    : ResumeFilePath(std::move(resumeFilePath)), RemotePath(std::move(remotePath)), LocalPath(std::move(localPath)) {}

int64_t CDownloadTaskManager::getContentLength(int& result) {
    result = 0;
    CLibcurlTool tool;
    std::string headers;
    int round = 0;
    for (;;) {
        result = tool.httpGetHeader(RemotePath, headers);
        std::string location;
        if (!FindHeader(headers, "Location", location)) break;
        if (++round > kMaxLocationRounds) {
            LOG(INFO) << " Get Contentlength: too many redirects";
            result = CURLE_TOO_MANY_REDIRECTS;
            return 0;
        }
        RemotePath = ResolveLocation(RemotePath, location);
    }

    // An error answer's length is that of its error page, not of the file.
    if (LastStatus(headers) >= 400) return 0;

    int64_t size = 0;
    std::string value;
    if (FindHeader(headers, "Content-Range", value)) {
        if (!ParseContentRangeTotal(value, size)) size = 0;
    } else if (FindHeader(headers, "Content-Length", value)) {
        if (!ParseDecimal(value, size)) size = 0;
    } else {
        return 0;
    }
    LOG(INFO) << " Get Contentlength = " << size;
    return size;
}

}  // namespace kv
