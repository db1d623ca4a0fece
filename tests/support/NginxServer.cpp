/*
 * Runs a private nginx for tests, serving rootDir on a free loopback port from a temporary prefix
 * directory that holds the generated config. The constructor retries startup on fresh ports, the
 * destructor stops the process and deletes the directory, and url builds addresses on the chosen
 * port.
 */
#include "NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef KV_NGINX_CONF_TEMPLATE
#error "KV_NGINX_CONF_TEMPLATE must name tests/support/nginx.conf.in"
#endif

extern char** environ;

namespace kvtest {
namespace fs = std::filesystem;

// Binding to port 0 makes the kernel pick an ephemeral port, read back with getsockname; 0 means
// failure. The socket is closed afterwards, so the port may be taken again before nginx binds it.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Polls with a connect attempt every 20 ms and succeeds on the first accepted connection.
bool WaitForPort(int port, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

NginxServer::NginxServer(const std::string& rootDir) {
    char pattern[] = "/tmp/kv-nginx-XXXXXX";
    // Without a prefix directory no server is started.
    if (::mkdtemp(pattern) == nullptr) return;
    prefix_ = pattern;
    // The free port can be taken between probe and bind; try a few.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
        const int port = FreeLoopbackPort();
        if (port != 0 && StartOn(port, rootDir)) port_ = port;
    }
}

bool NginxServer::StartOn(int port, const std::string& rootDir) {
    std::ifstream in(KV_NGINX_CONF_TEMPLATE);
    std::stringstream text;
    text << in.rdbuf();
    std::string conf = text.str();
    auto replace = [&conf](const std::string& key, const std::string& value) {
        // Searching resumes past the inserted value, so a value containing the key is not expanded
        // again.
        for (size_t at = conf.find(key); at != std::string::npos; at = conf.find(key, at + value.size()))
            conf.replace(at, key.size(), value);
    };
    replace("@PREFIX@", prefix_);
    replace("@ROOT@", fs::absolute(rootDir).string());
    replace("@PORT@", std::to_string(port));
    const std::string confPath = prefix_ + "/nginx.conf";
    std::ofstream(confPath) << conf;

    // Otherwise posix_spawnp looks nginx up on PATH.
    const std::string binary = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    std::string prefixArg = prefix_ + "/";
    const char* argv[] = {binary.c_str(), "-q", "-p", prefixArg.c_str(), "-c", confPath.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, binary.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    if (WaitForPort(port, 5000)) {
        pid_ = pid;
        return true;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

NginxServer::~NginxServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (!prefix_.empty()) {
        // The error_code overload keeps the destructor from throwing.
        std::error_code ec;
        fs::remove_all(prefix_, ec);
    }
}

std::string NginxServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace kvtest
