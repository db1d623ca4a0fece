/*
 * Runs the library's HTTP traffic over libcurl. HttpGet makes a fresh easy handle for each call
 * and discards it. HttpPostClient keeps one handle for its whole life, so its options and cookies
 * carry over between posts. Both share a one-time global init, a write callback that appends
 * received bytes to a string, and an abort hook that lets a caller-owned atomic flag cancel a
 * running transfer. Setup failures on the post path go to a dated log file beside the executable,
 * which is written only when its Logs folder already exists.
 */
#include "HttpTransfer.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/Paths.h"

namespace kv::weblog {
namespace {

// curl_global_init must run once before any easy handle; call_once guards it because several job
// threads may create transfers at the same time.
void GlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// Returning size*n tells libcurl all bytes were taken; any other value would make it abort the
// transfer.
size_t Append(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// A nonzero return makes libcurl stop the transfer with CURLE_ABORTED_BY_CALLBACK.
int AbortCheck(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* abort = static_cast<const std::atomic<bool>*>(flag);
    return abort != nullptr && abort->load() ? 1 : 0;
}

void SetAbort(CURL* curl, const std::atomic<bool>* abort) {
    // The callback runs only when NOPROGRESS is 0, so a null flag switches it off entirely.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, abort != nullptr ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &AbortCheck);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(abort));
}

// Empty when no temp folder is known; the client then keeps no cookie file.
std::string CookieFile() {
    // A private folder: the jar is written when the client goes, often as root.
    const std::string dir = platform::UserTempDir();
    return dir.empty() ? std::string() : dir + "/cloud";
}

}  // namespace

// "<what> [<code>]" and a line break.
void LogStepFailure(const char* what, int code) {
    // Example: ("Failed to set time out", 4) writes "Failed to set time out [4]" and a newline.
    WriteFailureLog(std::string(what) + " [" + std::to_string(code) + "]\n");
}

void WriteFailureLog(const std::string& message) {
    const std::string dir = platform::ExecutableDir() + "/Logs";
    struct stat st {};
    // A missing Logs folder silently disables logging; the folder is never created here.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    FILE* f = std::fopen((dir + "/.log").c_str(), "a");
    if (f == nullptr) return;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // localtime_r is the reentrant form, needed because several job threads may log at once.
    localtime_r(&now, &t);
    // Fields are unpadded: 9:05:03 prints as 9:5:3.
    std::fprintf(f, "[%u/%u/%u-%u:%u:%u] %s", static_cast<unsigned>(t.tm_year + 1900), static_cast<unsigned>(t.tm_mon + 1),
                 static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min),
                 static_cast<unsigned>(t.tm_sec), message.c_str());
    std::fclose(f);
}

int HttpGet(const std::string& url, std::string& answer, const std::atomic<bool>* abort) {
    GlobalInitOnce();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        std::printf("Internet Open Fail!\n\r");
        return -1;
    }
    curl_slist* headers = nullptr;
    for (const char* h : {"Accept: */*", "Accept-Language: zh-cn",
                          "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)",
                          "Pragma: no-cache", "Cache-Control: no-cache"})
        headers = curl_slist_append(headers, h);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Without NOSIGNAL, libcurl may use signals for name-lookup timeouts, which is unsafe with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 6000L);
    // Together with the next option, a transfer slower than 1 byte/s for 6 s ends; there is no
    // overall time limit.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 6L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    std::string body;
    // The body is collected separately and added to answer only on success, so a failure leaves
    // answer untouched.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    SetAbort(curl, abort);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // status stays 0 unless perform succeeded.
    if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
        std::printf("can not open the URL!");
        return -1;
    }
    // Redirects are followed, so this is the final response's status; any status other than 200
    // discards the body.
    if (status != 200) return -1;
    answer += body;
    return 0;
}

HttpPostClient::HttpPostClient() {
    GlobalInitOnce();
    curl_ = curl_easy_init();
    if (curl_ == nullptr) {
        WriteFailureLog("Failed to create CURL connection\n");
        return;
    }
    // Returns whether the option was accepted; a null failure text means that failure is not
    // logged.
    auto step = [this](CURLoption opt, auto value, const char* failure) {
        const CURLcode rc = curl_easy_setopt(curl_, opt, value);
        if (rc != CURLE_OK && failure != nullptr) LogStepFailure(failure, rc);
        return rc == CURLE_OK;
    };
    const std::string cookies = CookieFile();
    if (!cookies.empty()) {
        // COOKIEFILE loads the jar and turns on the cookie engine; COOKIEJAR saves it when the
        // handle is cleaned up.
        step(CURLOPT_COOKIEFILE, cookies.c_str(), nullptr);
        step(CURLOPT_COOKIEJAR, cookies.c_str(), nullptr);
    }
    // An empty string asks libcurl to offer every encoding it supports and to decode the reply
    // itself.
    step(CURLOPT_ACCEPT_ENCODING, "", nullptr);
    step(CURLOPT_NOSIGNAL, 1L, nullptr);
    // The && chain stops at the first option that fails, so ready_ is true only when all five were
    // set.
    ready_ = step(CURLOPT_CONNECTTIMEOUT, 15L, "Failed to set connection time out") &&
             step(CURLOPT_TIMEOUT, 20L, "Failed to set time out") &&
             step(CURLOPT_WRITEFUNCTION, &Append, "Failed to set CURLOPT_WRITEFUNCTION") &&
             step(CURLOPT_WRITEDATA, &answer_, "Failed to set CURLOPT_WRITEDATA") &&
             step(CURLOPT_FOLLOWLOCATION, 1L, "Failed to CURLOPT_FOLLOWLOCATION");
}

HttpPostClient::~HttpPostClient() {
    if (curl_ != nullptr) curl_easy_cleanup(curl_);  // writes the cookie jar
}

int HttpPostClient::Post(const std::string& url, const std::string& headerLine, const std::string& body,
                         const std::atomic<bool>* abort) {
    // Reset first so a previous post's answer cannot leak. status_ still reads 200 when a post
    // fails before perform, so callers must check the return value first.
    status_ = 200;
    answer_.clear();
    if (curl_ == nullptr) return CURLE_FAILED_INIT;
    auto fail = [](const char* what, CURLcode rc) {
        LogStepFailure(what, rc);
        return static_cast<int>(rc);
    };
    CURLcode rc = curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    if (rc != CURLE_OK) return fail("Failed to set error buffer", rc);
    // An empty line would end the request's header block early: no list at all then.
    curl_slist* headers = headerLine.empty() ? nullptr : curl_slist_append(nullptr, headerLine.c_str());
    rc = curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    if (rc != CURLE_OK) {
        curl_slist_free_all(headers);
        return fail("Failed to set CURLOPT_HTTPHEADER", rc);
    }
    rc = curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    if (rc != CURLE_OK) {
        curl_slist_free_all(headers);
        return fail("Failed to set CURLOPT_POST", rc);
    }
    rc = curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // The size is set first so COPYPOSTFIELDS copies exactly body.size() bytes; the copy means
    // body need not outlive the call.
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl_, CURLOPT_COPYPOSTFIELDS, body.c_str());
    if (rc != CURLE_OK) {
        curl_slist_free_all(headers);
        return fail("Failed to set CURLOPT_POSTFIELDS", rc);
    }
    SetAbort(curl_, abort);
    rc = curl_easy_perform(curl_);
    // The header option is cleared before the list is freed, so the reused handle never keeps a
    // dangling list for the next post.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) return fail("Failed to perform request", rc);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status_);
    return 0;
}

}  // namespace kv::weblog
