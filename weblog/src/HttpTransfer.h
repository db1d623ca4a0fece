#pragma once
// The library's two HTTP paths: service reads (HttpGet) and analytics posts (HttpPostClient).
#include <atomic>
#include <string>

typedef void CURL;

namespace kv::weblog {

// GET of a service address: 6 s to connect, 6 s without data ends it. Only status 200 counts;
// the body is appended to answer. 0 or -1.
int HttpGet(const std::string& url, std::string& answer, const std::atomic<bool>* abort);

class HttpPostClient {
public:
    HttpPostClient();
    ~HttpPostClient();
    HttpPostClient(const HttpPostClient&) = delete;
    HttpPostClient& operator=(const HttpPostClient&) = delete;

    bool ready() const { return ready_; }
    // 0, or the libcurl code of the failing step.
    int Post(const std::string& url, const std::string& headerLine, const std::string& body,
             const std::atomic<bool>* abort);
    const std::string& answer() const { return answer_; }
    long status() const { return status_; }

private:
    CURL* curl_ = nullptr;
    bool ready_ = false;
    std::string answer_;
    long status_ = 200;
};

// "[y/m/d-h:m:s] message" into Logs/.log beside the executable, when that folder exists.
void WriteFailureLog(const std::string& message);
void LogStepFailure(const char* what, int code);

}  // namespace kv::weblog
