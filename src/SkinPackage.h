#pragma once
// Reads files of a zipped skin package held in memory. Names may use "\" or "/" and are matched
// without regard to case.
#include <map>
#include <string>
#include <string_view>

namespace kv {

class SkinPackage {
public:
    // An unreadable archive gives an empty package.
    explicit SkinPackage(std::string_view zipBytes);

    bool ok() const { return ok_; }
    bool Read(const std::string& name, std::string& content) const;

    // The package linked into this executable.
    static const SkinPackage& Embedded();

    // A name as stored: "/" separators, lower case, no leading "./" or "/".
    static std::string Key(const std::string& name);

private:
    bool ok_ = false;
    std::map<std::string, std::string> files_;
};

}  // namespace kv
