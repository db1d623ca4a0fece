#pragma once
// Small fixtures shared by the tests: temporary folders, environment overrides, file reading and
// capture of the diagnostic log.
#include <string>
#include <vector>

namespace kvtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// Deterministic pseudo-random bytes, so a misplaced segment shows.
std::string PatternBytes(size_t n, unsigned seed = 1);
std::string CertPath(const std::string& name);
// "a=1&b=x+y" -> {{"a","1"},{"b","x y"}}, percent-decoded, in order.
std::vector<std::pair<std::string, std::string>> FormDecode(const std::string& body);

// Sends the diagnostic log to a fresh file and gives back the messages written since (the text
// after the "--[Thread](id) " prefix of each line).
class LogCapture {
public:
    LogCapture();
    std::vector<std::string> Messages() const;
    std::string path() const { return dir_.file("capture.log"); }

private:
    TempDir dir_;
};

}  // namespace kvtest
