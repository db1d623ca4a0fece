#pragma once
// A controllable HTTP/1.1 (and HTTPS) server on 127.0.0.1 for tests: files with HEAD and ranged
// GET, redirects, canned answers and handlers for any path, injectable faults, and a record of
// every request. One connection per request ("Connection: close").
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

struct RecordedRequest {
    std::string method;
    std::string target;  // path with query, as sent
    std::string path;    // without query
    std::string query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& lowerName) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Faults applied to one file path.
struct FileFaults {
    int64_t stallAfterBytes = -1;   // send this many body bytes, then nothing until the peer leaves
    int64_t closeAfterBytes = -1;   // send this many body bytes, then close the connection
    bool ignoreRange = false;       // answer ranged GETs with 200 and the whole file
    int64_t bytesPerSecond = 0;     // pace the body per connection (0 = no limit)
    bool lowerCaseHeaders = false;  // header names in lower case, as HTTP/2 peers send them
    int errorStatus = 0;            // answer every request with this status
    size_t chunkSize = 16384;       // body written in pieces of this size
};

class TestHttpServer {
public:
    struct Tls {
        std::string certFile;
        std::string keyFile;
    };
    TestHttpServer();
    explicit TestHttpServer(const Tls& tls);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool ok() const { return listenFd_ >= 0; }
    int port() const { return port_; }
    std::string url(const std::string& path) const;

    void SetFile(const std::string& path, std::string content);  // replaces: a size that changes
    void SetFaults(const std::string& path, const FileFaults& faults);
    void AddRedirect(const std::string& from, const std::string& location, int status = 302);
    void SetCanned(const std::string& path, Response response);
    void SetHandler(const std::string& path, std::function<Response(const RecordedRequest&)> handler);

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> RequestsFor(const std::string& path) const;
    void ClearRequests();
    // Waits until at least n requests were recorded; false on time-out.
    bool WaitForRequests(size_t n, int timeoutMs) const;

private:
    struct Connection;
    void Start();
    void AcceptLoop();
    void Serve(int fd);
    void Answer(Connection& c, const RecordedRequest& req);
    void SendFile(Connection& c, const RecordedRequest& req, const std::string& content, const FileFaults& f);
    bool SendBody(Connection& c, const std::string& body, const FileFaults& f);
    void HoldUntilPeerLeaves(Connection& c);

    void* sslCtx_ = nullptr;  // SSL_CTX*
    int listenFd_ = -1;
    int port_ = 0;
    int wakePipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable recorded_;
    std::map<std::string, std::string> files_;
    std::map<std::string, FileFaults> faults_;
    std::map<std::string, std::pair<int, std::string>> redirects_;
    std::map<std::string, Response> canned_;
    std::map<std::string, std::function<Response(const RecordedRequest&)>> handlers_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> connThreads_;
    std::vector<int> openFds_;
};

}  // namespace kvtest
