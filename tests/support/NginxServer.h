#pragma once
// nginx started from the repository's config (tests/support/nginx.conf.in) on a free loopback
// port, serving one folder. Stopped and reaped when the object goes.
#include <sys/types.h>

#include <string>

namespace kvtest {

class NginxServer {
public:
    explicit NginxServer(const std::string& rootDir);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool ok() const { return pid_ > 0; }
    int port() const { return port_; }
    std::string url(const std::string& path) const;

private:
    bool StartOn(int port, const std::string& rootDir);
    std::string prefix_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A free TCP port on 127.0.0.1 (bound and released at once).
int FreeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port within timeoutMs.
bool WaitForPort(int port, int timeoutMs);

}  // namespace kvtest
