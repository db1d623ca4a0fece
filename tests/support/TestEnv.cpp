#include "TestEnv.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AppLog.h"

namespace kvtest {

TempDir::TempDir() {
    char pattern[] = "/tmp/kv-test-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name.c_str())) {
        had_ = true;
        old_ = old;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string PatternBytes(size_t n, unsigned seed) {
    std::string out(n, '\0');
    uint32_t x = 2463534242u ^ seed;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return out;
}

std::string CertPath(const std::string& name) { return std::string(KV_TEST_CERTS) + "/" + name; }

LogCapture::LogCapture() { kv::ConfigureAppLog(path()); }

std::vector<std::string> LogCapture::Messages() const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(path()));
    std::string line;
    while (std::getline(in, line)) {
        const size_t mark = line.find("--[Thread](");
        const size_t close = mark == std::string::npos ? mark : line.find(") ", mark);
        if (close != std::string::npos) out.push_back(line.substr(close + 2));
    }
    return out;
}

}  // namespace kvtest
