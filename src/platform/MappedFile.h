#pragma once
// A read-only memory map of a whole file, unmapped when the object goes.
#include <string>
#include <string_view>

namespace kv::platform {

class MappedFile {
public:
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return ok_; }
    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
    bool ok_ = false;
};

}  // namespace kv::platform
