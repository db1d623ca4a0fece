#pragma once
// Bounds-checked reading of PE32 / PE32+ images: headers, data directories, sections and the
// fixed file version of the version resource. Every offset is checked in 64-bit arithmetic.
#include <cstdint>
#include <string_view>
#include <vector>

namespace kv::platform {

struct PeDataDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

struct PeSection {
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawPointer = 0;
    uint32_t rawSize = 0;
};

struct PeHeaders {
    bool pe32plus = false;
    uint64_t checksumOffset = 0;       // file offset of the optional header's CheckSum
    uint64_t dataDirectoryOffset = 0;  // file offset of data directory 0
    uint32_t sizeOfHeaders = 0;
    std::vector<PeDataDirectory> dataDirectories;
    std::vector<PeSection> sections;
};

// False when the bytes are not a well-formed PE image.
bool ParsePeHeaders(std::string_view image, PeHeaders& out);
// File offset of an RVA inside a section's raw data with len bytes available; false otherwise.
bool PeRvaToOffset(const PeHeaders& headers, std::string_view image, uint32_t rva, uint64_t len, uint64_t& offset);
// The file version (most significant part first) from the version resource's fixed block.
bool ReadPeFileVersion(std::string_view image, uint16_t parts[4]);

}  // namespace kv::platform
