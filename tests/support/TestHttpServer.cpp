#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <sstream>

namespace kvtest {
namespace {

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Also strips the trailing "\r" that getline leaves on CRLF lines; an all-blank string becomes
// empty.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        // Unlisted codes still get a reason phrase, so the status line stays well formed.
        default: return "Status";
    }
}

}  // namespace

std::string RecordedRequest::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

// Per-connection transport over either a plain socket or a TLS session on it; the socket itself is
// closed by Serve, not here.
struct TestHttpServer::Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    std::atomic<bool>* stopping = nullptr;

    ~Connection() {
        if (ssl != nullptr) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
    }
    // Reads some bytes; 0 on end or error.
    size_t Read(char* buf, size_t n) {
        if (ssl != nullptr) {
            // Every non-positive SSL_read result, close or error alike, becomes 0, the same as a
            // closed plain socket.
            const int got = SSL_read(ssl, buf, static_cast<int>(n));
            return got > 0 ? static_cast<size_t>(got) : 0;
        }
        for (;;) {
            const ssize_t got = ::recv(fd, buf, n, 0);
            if (got < 0 && errno == EINTR) continue;
            return got > 0 ? static_cast<size_t>(got) : 0;
        }
    }
    bool Write(const char* data, size_t n) {
        while (n > 0) {
            // Checked before every chunk, so a send loop gives up once the server is being
            // destroyed.
            if (stopping->load()) return false;
            ssize_t put = 0;
            if (ssl != nullptr) {
                const int r = SSL_write(ssl, data, static_cast<int>(n));
                put = r > 0 ? r : -1;
            } else {
                // MSG_NOSIGNAL makes a write to a peer that has hung up fail with an error instead
                // of raising SIGPIPE.
                put = ::send(fd, data, n, MSG_NOSIGNAL);
                if (put < 0 && errno == EINTR) continue;
            }
            if (put <= 0) return false;
            data += put;
            n -= static_cast<size_t>(put);
        }
        return true;
    }
    bool Write(const std::string& s) { return Write(s.data(), s.size()); }
};

TestHttpServer::TestHttpServer() { Start(); }

TestHttpServer::TestHttpServer(const Tls& tls) {
    // Certificate and key load before Start, so a bad file leaves the server with no socket and no
    // thread.
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, tls.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        if (ctx != nullptr) SSL_CTX_free(ctx);
        return;  // ok() stays false
    }
    sslCtx_ = ctx;
    Start();
}

void TestHttpServer::Start() {
    // The wake pipe is made before the socket; if any step fails, listenFd_ stays unset and no
    // accept thread starts.
    if (::pipe(wakePipe_) != 0) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back into port_.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return;
    }
    port_ = ntohs(addr.sin_port);
    listenFd_ = fd;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    // The order matters. The flag and the pipe byte end AcceptLoop, and joining that thread first
    // means nothing is appended to connThreads_ while they are joined. Shutting down the open
    // sockets unblocks connection threads that wait in recv or send.
    stopping_ = true;
    if (wakePipe_[1] >= 0) {
        const char c = 'x';
        [[maybe_unused]] ssize_t w = ::write(wakePipe_[1], &c, 1);
    }
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        // The lock is released before the joins, because each finishing Serve thread takes mutex_
        // to remove its socket.
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : connThreads_) t.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    for (int p : wakePipe_)
        if (p >= 0) ::close(p);
    if (sslCtx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(sslCtx_));
}

std::string TestHttpServer::url(const std::string& path) const {
    return std::string(sslCtx_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// Each setter replaces any earlier entry for the same path; requests are matched on the path
// without its query string.
void TestHttpServer::SetFile(const std::string& path, std::string content) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = std::move(content);
}

void TestHttpServer::SetFaults(const std::string& path, const FileFaults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[path] = faults;
}

void TestHttpServer::AddRedirect(const std::string& from, const std::string& location, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    redirects_[from] = {status, location};
}

void TestHttpServer::SetCanned(const std::string& path, Response response) {
    std::lock_guard<std::mutex> lock(mutex_);
    canned_[path] = std::move(response);
}

void TestHttpServer::SetHandler(const std::string& path, std::function<Response(const RecordedRequest&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[path] = std::move(handler);
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> TestHttpServer::RequestsFor(const std::string& path) const {
    std::vector<RecordedRequest> out;
    // Takes one snapshot and filters on the path alone, so requests to the same path with
    // different queries all match.
    for (auto& r : Requests())
        if (r.path == path) out.push_back(r);
    return out;
}

void TestHttpServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

// Counts requests for every path since construction or the last ClearRequests; returns false if
// fewer than n arrived within timeoutMs.
bool TestHttpServer::WaitForRequests(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return recorded_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
}

void TestHttpServer::AcceptLoop() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A readable wake pipe means shutdown; the loop ends without accepting any connection
        // still pending.
        if (fds[1].revents != 0 || stopping_) return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Registering under the lock means the destructor sees every accepted socket when it shuts
        // them down.
        std::lock_guard<std::mutex> lock(mutex_);
        openFds_.push_back(fd);
        connThreads_.emplace_back([this, fd] { Serve(fd); });
    }
}

void TestHttpServer::Serve(int fd) {
    {
        Connection c;
        c.fd = fd;
        c.stopping = &stopping_;
        bool ready = true;
        if (sslCtx_ != nullptr) {
            c.ssl = SSL_new(static_cast<SSL_CTX*>(sslCtx_));
            SSL_set_fd(c.ssl, fd);
            ready = SSL_accept(c.ssl) == 1;
        }
        std::string in;
        char buf[8192];
        size_t headEnd = std::string::npos;
        // Reads until the blank line that ends the head; if the connection closes first, or 64 KiB
        // arrive without one, headEnd stays unset and the request gets neither a record nor an
        // answer.
        while (ready && (headEnd = in.find("\r\n\r\n")) == std::string::npos && in.size() < 65536) {
            const size_t got = c.Read(buf, sizeof buf);
            if (got == 0) break;
            in.append(buf, got);
        }
        if (ready && headEnd != std::string::npos) {
            RecordedRequest req;
            std::istringstream head(in.substr(0, headEnd));
            std::string line;
            std::getline(head, line);
            std::istringstream first(Trim(line));
            // Splits "GET /a?b=1 HTTP/1.1" into method "GET" and target "/a?b=1"; path then
            // becomes "/a" and query "b=1".
            first >> req.method >> req.target;
            const size_t q = req.target.find('?');
            req.path = req.target.substr(0, q);
            if (q != std::string::npos) req.query = req.target.substr(q + 1);
            while (std::getline(head, line)) {
                const size_t colon = line.find(':');
                // Header names are stored trimmed and lowercased, so lookups must use lower case;
                // a repeated header keeps its last value.
                if (colon != std::string::npos) req.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
            }
            req.body = in.substr(headEnd + 4);
            // A missing or non-numeric Content-Length parses as 0, so only the bytes already read
            // with the head are kept.
            const size_t want = static_cast<size_t>(std::strtoull(req.header("content-length").c_str(), nullptr, 10));
            while (req.body.size() < want) {
                const size_t got = c.Read(buf, sizeof buf);
                if (got == 0) break;
                req.body.append(buf, got);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(req);
            }
            // The request is recorded and waiters are woken before the response is written, so
            // WaitForRequests can return while the answer is still going out.
            recorded_.notify_all();
            Answer(c, req);
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

namespace {

std::string Head(int status, const std::vector<std::pair<std::string, std::string>>& headers, bool lower) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    for (const auto& [name, value] : headers) out += (lower ? Lower(name) : name) + ": " + value + "\r\n";
    // Every response tells the client to close, matching one request per connection.
    out += lower ? "connection: close\r\n\r\n" : "Connection: close\r\n\r\n";
    return out;
}

// "bytes=a-b" or "bytes=a-"; false when absent or malformed.
bool ParseRange(const std::string& value, int64_t& first, int64_t& last) {
    // "bytes=200-" gives first 200 and last INT64_MAX; the suffix form "bytes=-500" is refused
    // because the dash comes first.
    if (value.rfind("bytes=", 0) != 0) return false;
    const std::string spec = value.substr(6);
    const size_t dash = spec.find('-');
    if (dash == std::string::npos || dash == 0) return false;
    first = std::strtoll(spec.substr(0, dash).c_str(), nullptr, 10);
    const std::string tail = spec.substr(dash + 1);
    last = tail.empty() ? INT64_MAX : std::strtoll(tail.c_str(), nullptr, 10);
    return first >= 0 && last >= first;
}

}  // namespace

void TestHttpServer::Answer(Connection& c, const RecordedRequest& req) {
    std::function<Response(const RecordedRequest&)> handler;
    Response canned;
    bool haveCanned = false;
    std::pair<int, std::string> redirect{0, ""};
    std::string content;
    bool haveFile = false;
    FileFaults faults;
    {
        // Route data is copied under the lock, and the lock is dropped before any handler runs or
        // any byte is written, so a handler can call the server's own locking methods without
        // deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto it = handlers_.find(req.path); it != handlers_.end()) handler = it->second;
        if (auto it = canned_.find(req.path); it != canned_.end()) canned = it->second, haveCanned = true;
        if (auto it = redirects_.find(req.path); it != redirects_.end()) redirect = it->second;
        if (auto it = files_.find(req.path); it != files_.end()) content = it->second, haveFile = true;
        if (auto it = faults_.find(req.path); it != faults_.end()) faults = it->second;
    }
    // A handler beats a canned response on the same path, and both beat redirects and files; the
    // path's faults still set the header case and shape how the body is delivered.
    if (handler || haveCanned) {
        const Response r = handler ? handler(req) : canned;
        auto headers = r.headers;
        headers.emplace_back("Content-Length", std::to_string(r.body.size()));
        if (c.Write(Head(r.status, headers, faults.lowerCaseHeaders)) && req.method != "HEAD") SendBody(c, r.body, faults);
        return;
    }
    if (redirect.first != 0) {
        c.Write(Head(redirect.first, {{"Location", redirect.second}, {"Content-Length", "0"}}, faults.lowerCaseHeaders));
        return;
    }
    if (!haveFile) {
        const std::string body = "not found";
        // Head and body go out in one write, even for a HEAD request.
        c.Write(Head(404, {{"Content-Length", std::to_string(body.size())}}, faults.lowerCaseHeaders) + body);
        return;
    }
    SendFile(c, req, content, faults);
}

void TestHttpServer::SendFile(Connection& c, const RecordedRequest& req, const std::string& content,
                              const FileFaults& f) {
    const int64_t size = static_cast<int64_t>(content.size());
    // A configured error status replaces the file, and a fixed short body is sent instead.
    if (f.errorStatus != 0) {
        const std::string body = "error page";
        if (c.Write(Head(f.errorStatus, {{"Content-Length", std::to_string(body.size())}}, f.lowerCaseHeaders)) &&
            req.method != "HEAD")
            c.Write(body);
        return;
    }
    int64_t first = 0;
    int64_t last = 0;
    // With ignoreRange the file is sent whole with status 200, even when a Range header is
    // present.
    const bool ranged = !f.ignoreRange && ParseRange(req.header("range"), first, last);
    // A start at or past the end gets 416 with the total size, e.g. "bytes=1000-" on a 1000-byte
    // file.
    if (ranged && first >= size) {
        c.Write(Head(416, {{"Content-Range", "bytes */" + std::to_string(size)}, {"Content-Length", "0"}},
                     f.lowerCaseHeaders));
        return;
    }
    std::vector<std::pair<std::string, std::string>> headers = {{"Accept-Ranges", "bytes"}};
    int status = 200;
    std::string body;
    if (ranged) {
        // Open or oversized ends are clamped to the last byte: on a 1000-byte file, "bytes=200-"
        // answers "bytes 200-999/1000" with 800 bytes.
        last = std::min(last, size - 1);
        status = 206;
        headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                  std::to_string(size));
        body = content.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
    } else {
        body = content;
    }
    headers.emplace_back("Content-Length", std::to_string(body.size()));
    if (!c.Write(Head(status, headers, f.lowerCaseHeaders)) || req.method == "HEAD") return;
    SendBody(c, body, f);
}

bool TestHttpServer::SendBody(Connection& c, const std::string& body, const FileFaults& f) {
    const auto started = std::chrono::steady_clock::now();
    int64_t sent = 0;
    const int64_t total = static_cast<int64_t>(body.size());
    // A chunkSize of 0 becomes one byte per write.
    const size_t chunk = std::max<size_t>(1, f.chunkSize);
    while (sent < total) {
        int64_t limit = total;
        // Negative stallAfterBytes and closeAfterBytes turn these faults off; otherwise the
        // smaller of them caps how much of the body is sent.
        if (f.stallAfterBytes >= 0) limit = std::min(limit, f.stallAfterBytes);
        if (f.closeAfterBytes >= 0) limit = std::min(limit, f.closeAfterBytes);
        if (sent >= limit) break;
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(chunk), limit - sent);
        if (f.bytesPerSecond > 0) {
            // Each chunk is due sent/bytesPerSecond seconds after the start, e.g. at 1000 bytes
            // per second the chunk at byte 500 waits until 0.5 s; sleeping in 1 ms steps lets
            // shutdown cut the wait short.
            const auto due = started + std::chrono::microseconds(sent * 1000000 / f.bytesPerSecond);
            while (std::chrono::steady_clock::now() < due && !stopping_)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!c.Write(body.data() + sent, static_cast<size_t>(n))) return false;
        sent += n;
    }
    // Only a stop at the stall point keeps the socket open: with closeAfterBytes 100 and
    // stallAfterBytes 200, sending stops at 100, and returning lets Serve close the connection
    // mid-body.
    if (sent < total && f.stallAfterBytes >= 0 && sent >= f.stallAfterBytes) HoldUntilPeerLeaves(c);
    // False after a failed write or a truncated body.
    return sent == total;
}

void TestHttpServer::HoldUntilPeerLeaves(Connection& c) {
    while (!stopping_) {
        pollfd p{c.fd, POLLIN, 0};
        // Polls in 50 ms slices so that stopping_ is rechecked; incoming bytes are discarded, and
        // a recv of 0 or an error ends the hold.
        const int r = ::poll(&p, 1, 50);
        if (r > 0) {
            char buf[256];
            if (::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) return;
        }
    }
}

}  // namespace kvtest
