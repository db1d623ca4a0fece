/*
 * Reads PE32 and PE32+ images from a byte view, and every U16 or U32 read is preceded by a Fits
 * check. ParsePeHeaders fills PeHeaders with the directories and the section table. PeRvaToOffset
 * maps an RVA through the sections' raw data. ReadPeFileVersion walks the resource tree three
 * levels down to the version data and reads its fixed block.
 */
#include "platform/PeImage.h"

#include <cstring>

namespace kv::platform {
namespace {

// Written as len <= size - offset, after offset <= size, so the check itself cannot overflow.
bool Fits(std::string_view b, uint64_t offset, uint64_t len) { return offset <= b.size() && len <= b.size() - offset; }

// Little-endian reads. The caller must already have checked the bytes with Fits.
uint16_t U16(std::string_view b, uint64_t o) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[o]) | (static_cast<uint8_t>(b[o + 1]) << 8));
}
uint32_t U32(std::string_view b, uint64_t o) {
    return static_cast<uint32_t>(U16(b, o)) | (static_cast<uint32_t>(U16(b, o + 2)) << 16);
}

constexpr uint16_t kRtVersion = 16;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
// The high bit of an entry marks a subdirectory offset, and in a name it marks a string name.
constexpr uint32_t kSubdirectory = 0x80000000u;

// One level of the resource tree: the entry with the given id, or the first entry when id is 0.
bool ResourceEntry(std::string_view b, uint64_t base, uint64_t limit, uint32_t dirOffset, uint16_t id,
                   uint32_t& target) {
    // dirOffset and limit are relative to base, the start of the resource directory; limit is its
    // size.
    const uint64_t dir = base + dirOffset;
    if (dirOffset >= limit || !Fits(b, dir, 16) || limit - dirOffset < 16) return false;
    // Named and id entries follow the 16-byte directory header; their counts are at offsets 12 and
    // 14.
    const uint32_t count = static_cast<uint32_t>(U16(b, dir + 12)) + U16(b, dir + 14);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = dir + 16 + 8ull * i;
        if (entry + 8 > base + limit || !Fits(b, entry, 8)) return false;
        const uint32_t name = U32(b, entry);
        // A string name never matches a numeric id; an id of 0 takes the first entry, whatever it
        // is.
        if (id == 0 || ((name & kSubdirectory) == 0 && (name & 0xffff) == id)) {
            target = U32(b, entry + 4);
            return true;
        }
    }
    return false;
}

}  // namespace

bool ParsePeHeaders(std::string_view b, PeHeaders& out) {
    out = PeHeaders{};
    // The DOS header is 64 bytes, and the offset of the PE signature sits at 0x3c.
    if (!Fits(b, 0, 64) || b[0] != 'M' || b[1] != 'Z') return false;
    const uint64_t pe = U32(b, 0x3c);
    // 24 bytes cover the 4-byte signature and the 20-byte COFF header.
    if (!Fits(b, pe, 24) || std::memcmp(b.data() + pe, "PE\0\0", 4) != 0) return false;
    const uint64_t coff = pe + 4;
    const uint16_t sectionCount = U16(b, coff + 2);
    const uint16_t optionalSize = U16(b, coff + 16);
    const uint64_t opt = coff + 20;
    if (!Fits(b, opt, optionalSize) || optionalSize < 2) return false;
    const uint16_t magic = U16(b, opt);
    if (magic != 0x10b && magic != 0x20b) return false;
    out.pe32plus = magic == 0x20b;
    // NumberOfRvaAndSizes sits at 92 in PE32 and 108 in PE32+, and the directories follow at 96 or
    // 112.
    const uint64_t countField = out.pe32plus ? 108 : 92;
    const uint64_t dirs = out.pe32plus ? 112 : 96;
    if (optionalSize < dirs) return false;
    // CheckSum (64) and SizeOfHeaders (60) sit at the same offsets in both formats.
    out.checksumOffset = opt + 64;
    out.sizeOfHeaders = U32(b, opt + 60);
    const uint32_t dirCount = U32(b, opt + countField);
    // More than 16 directories, or directories overrunning the optional header, are rejected.
    if (dirCount > 16 || dirs + 8ull * dirCount > optionalSize) return false;
    out.dataDirectoryOffset = opt + dirs;
    for (uint32_t i = 0; i < dirCount; ++i)
        out.dataDirectories.push_back({U32(b, opt + dirs + 8ull * i), U32(b, opt + dirs + 8ull * i + 4)});
    const uint64_t sections = opt + optionalSize;
    if (!Fits(b, sections, 40ull * sectionCount)) return false;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const uint64_t s = sections + 40ull * i;
        // Section header fields: VirtualSize at 8, VirtualAddress at 12, SizeOfRawData at 16 and
        // PointerToRawData at 20, pushed in PeSection order.
        out.sections.push_back({U32(b, s + 12), U32(b, s + 8), U32(b, s + 20), U32(b, s + 16)});
    }
    return true;
}

// Only raw data counts, and the first matching section wins. For example, a section with VA
// 0x1000, raw size 0x200 and raw pointer 0x400 maps RVA 0x1010 with len 0x10 to offset 0x410.
bool PeRvaToOffset(const PeHeaders& h, std::string_view b, uint32_t rva, uint64_t len, uint64_t& offset) {
    for (const auto& s : h.sections) {
        const uint64_t start = s.virtualAddress;
        const uint64_t span = s.rawSize;
        if (rva >= start && rva - start < span && len <= span - (rva - start)) {
            offset = static_cast<uint64_t>(s.rawPointer) + (rva - start);
            return Fits(b, offset, len);
        }
    }
    return false;
}

bool ReadPeFileVersion(std::string_view b, uint16_t parts[4]) {
    PeHeaders h;
    if (!ParsePeHeaders(b, h) || h.dataDirectories.size() < 3) return false;
    // Directory 2 is the resource table.
    const PeDataDirectory res = h.dataDirectories[2];
    uint64_t base = 0;
    if (res.rva == 0 || res.size == 0 || !PeRvaToOffset(h, b, res.rva, res.size, base)) return false;

    uint32_t level = 0;
    // The type level must lead to a subdirectory, and so must the next level; the third level must
    // be a leaf data entry.
    if (!ResourceEntry(b, base, res.size, 0, kRtVersion, level) || (level & kSubdirectory) == 0) return false;
    if (!ResourceEntry(b, base, res.size, level & ~kSubdirectory, 0, level) || (level & kSubdirectory) == 0) return false;
    if (!ResourceEntry(b, base, res.size, level & ~kSubdirectory, 0, level) || (level & kSubdirectory) != 0) return false;
    // A data entry is 16 bytes: the data's RVA, then its size.
    if (level >= res.size || res.size - level < 16 || !Fits(b, base + level, 16)) return false;
    const uint32_t dataRva = U32(b, base + level);
    const uint32_t dataSize = U32(b, base + level + 4);

    // VS_VERSIONINFO: length, value length, type, "VS_VERSION_INFO\0" in UTF-16, padding to 4.
    constexpr uint64_t kFixedAt = 40;
    // kFixedAt is 6 header bytes, 32 key bytes and 2 padding bytes; 52 is the size of the fixed
    // block.
    constexpr uint64_t kFixedSize = 52;
    uint64_t info = 0;
    if (dataSize < kFixedAt + kFixedSize || !PeRvaToOffset(h, b, dataRva, dataSize, info)) return false;
    // The value length must cover the whole fixed block.
    if (U16(b, info + 2) < kFixedSize) return false;
    static const char16_t kKey[] = u"VS_VERSION_INFO";
    // 16 UTF-16 units, the terminator included.
    for (size_t i = 0; i < 16; ++i)
        if (U16(b, info + 6 + 2 * i) != static_cast<uint16_t>(kKey[i])) return false;
    const uint64_t fixed = info + kFixedAt;
    if (U32(b, fixed) != kFixedInfoSignature) return false;
    // FileVersionMS and FileVersionLS. For example, ms 0x00010002 and ls 0x00030004 give 1.2.3.4.
    const uint32_t ms = U32(b, fixed + 8);
    const uint32_t ls = U32(b, fixed + 12);
    parts[0] = static_cast<uint16_t>(ms >> 16);
    parts[1] = static_cast<uint16_t>(ms & 0xffff);
    parts[2] = static_cast<uint16_t>(ls >> 16);
    parts[3] = static_cast<uint16_t>(ls & 0xffff);
    return true;
}

}  // namespace kv::platform
