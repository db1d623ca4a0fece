/*
 * Implements the shared test helpers: a self-deleting temp folder, environment overrides undone on
 * destruction, whole-file reads and writes, a repeatable byte pattern, form decoding and log
 * capture. LogCapture sends the app log to a file inside its own TempDir and later reparses that
 * file line by line.
 */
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
    // mkdtemp rewrites the X's in place; on failure path_ stays empty and the destructor deletes
    // nothing.
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
    // The previous value is saved, so the destructor either restores it or unsets a variable that
    // did not exist before; two overrides of one name must end in reverse order to leave the
    // original value.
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

// A xorshift32 generator: the same n and seed always give the same bytes, and different seeds
// start different streams.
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

std::vector<std::pair<std::string, std::string>> FormDecode(const std::string& body) {
    auto decode = [](const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') {
                out.push_back(' ');
            } else if (s[i] == '%' && i + 2 < s.size()) {
                out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(s[i]);
            }
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> fields;
    size_t at = 0;
    // An empty body yields no fields; a trailing '&' yields one extra empty pair, and a part
    // without '=' gets an empty value.
    while (at <= body.size() && !body.empty()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(at, end - at);
        const size_t eq = pair.find('=');
        fields.emplace_back(decode(pair.substr(0, eq)), eq == std::string::npos ? "" : decode(pair.substr(eq + 1)));
        at = end + 1;
    }
    return fields;
}

LogCapture::LogCapture() { kv::ConfigureAppLog(path()); }

std::vector<std::string> LogCapture::Messages() const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(path()));
    std::string line;
    while (std::getline(in, line)) {
        // Lines that lack the marker or the closing ") " after it are skipped.
        const size_t mark = line.find("--[Thread](");
        const size_t close = mark == std::string::npos ? mark : line.find(") ", mark);
        if (close != std::string::npos) out.push_back(line.substr(close + 2));
    }
    return out;
}

}  // namespace kvtest
