/*
 * Writes a Windows PE image into a std::string byte by byte: a DOS header pointing at the PE
 * signature at 0x80, COFF and optional headers in PE32 or PE32+ shape, one 40-byte header per
 * section, then the raw section bytes. BuildPe first derives every offset, RVA and size from the
 * options and the two alignment constants. It then sizes a zero-filled buffer to the end of the
 * last section and only afterwards fills it, so each Put call lands inside an already sized
 * string. VersionResource runs only when a file version is requested, and it returns the complete
 * resource section contents, ready to copy.
 */
#include "PeBuilder.h"

#include <cstring>

namespace kvtest {
namespace {

// Little-endian writers over an existing string; they overwrite bytes in place and never grow it,
// so the offset plus the width must already lie inside b.
void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v & 0xffff));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
// Rounds v up to the next multiple of a, e.g. AlignUp(416, 0x200) is 0x200 and AlignUp(0, 0x200)
// stays 0.
size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

constexpr uint32_t kFileAlign = 0x200;
constexpr uint32_t kSectionAlign = 0x1000;

// Resource tree for one RT_VERSION entry, laid out from the section's start at sectionRva.
std::string VersionResource(uint32_t sectionRva, const std::array<uint16_t, 4>& file,
                            const std::array<uint16_t, 4>& product) {
    // 0x58 bytes hold three 0x18-byte directories (a 16-byte header plus one 8-byte entry each)
    // and the 16-byte data entry at 0x48; the version block is appended right after, at section
    // offset 0x58.
    std::string r(0x58, '\0');
    // root: one id entry (16 = RT_VERSION) -> directory at 0x18
    Put16(r, 14, 1);
    Put32(r, 16, 16);
    // A set high bit marks the offset as a subdirectory rather than a data entry; every offset is
    // relative to the section start.
    Put32(r, 20, 0x80000000u | 0x18);
    // names: id 1 -> directory at 0x30
    Put16(r, 0x18 + 14, 1);
    Put32(r, 0x18 + 16, 1);
    Put32(r, 0x18 + 20, 0x80000000u | 0x30);
    // languages: 0x409 -> data entry at 0x48
    Put16(r, 0x30 + 14, 1);
    Put32(r, 0x30 + 16, 0x409);
    Put32(r, 0x30 + 20, 0x48);

    // Version block header: total length, value length 52, type 0, then the 16 UTF-16 units of the
    // key including its terminating null (bytes 6 to 37), padded to 40, followed by the 52-byte
    // fixed value.
    std::string info(40 + 52, '\0');
    Put16(info, 0, static_cast<uint16_t>(info.size()));
    Put16(info, 2, 52);
    Put16(info, 4, 0);
    const char16_t key[] = u"VS_VERSION_INFO";
    for (size_t i = 0; i < 16; ++i) Put16(info, 6 + 2 * i, static_cast<uint16_t>(key[i]));
    Put32(info, 40, 0xFEEF04BD);
    Put32(info, 44, 0x00010000);
    // Each version is packed as two 32-bit words, most significant part first: {1,2,3,4} gives
    // 0x00010002 then 0x00030004.
    Put32(info, 48, static_cast<uint32_t>(file[0]) << 16 | file[1]);
    Put32(info, 52, static_cast<uint32_t>(file[2]) << 16 | file[3]);
    Put32(info, 56, static_cast<uint32_t>(product[0]) << 16 | product[1]);
    Put32(info, 60, static_cast<uint32_t>(product[2]) << 16 | product[3]);

    // The data entry holds an RVA, not a section offset, which is why the section's RVA has to be
    // passed in.
    Put32(r, 0x48, sectionRva + 0x58);
    Put32(r, 0x48 + 4, static_cast<uint32_t>(info.size()));
    return r + info;
}

}  // namespace

std::string BuildPe(const PeOptions& o) {
    const bool plus = o.pe32plus;
    const uint16_t optSize = plus ? 240 : 224;
    const size_t peAt = 0x80;
    const uint16_t sectionCount = o.fileVersion ? 2 : 1;
    // Default PE32 with one section: 0x80 + 4 + 20 + 224 + 40 = 416 header bytes, rounded to a
    // SizeOfHeaders of 0x200; a second section header (456) or PE32+ (432 or 472) still fits
    // within 0x200.
    const size_t headersEnd = peAt + 4 + 20 + optSize + 40u * sectionCount;
    const uint32_t sizeOfHeaders = static_cast<uint32_t>(AlignUp(headersEnd, kFileAlign));

    const std::string code = o.code;
    const uint32_t codeRva = kSectionAlign;
    const uint32_t codeRaw = sizeOfHeaders;
    const uint32_t codeRawSize = static_cast<uint32_t>(AlignUp(code.size(), kFileAlign));
    // Code starts at RVA 0x1000 and the resource section at the next 0x1000 boundary after it: 64
    // code bytes put the resource section at RVA 0x2000.
    const uint32_t rsrcRva = codeRva + static_cast<uint32_t>(AlignUp(code.size(), kSectionAlign));
    // In the file, resource data follows the code's 0x200-rounded raw size plus the gap, also
    // rounded: with 64 code bytes and gapAfterCode 1, rsrcRaw is 0x200 + 0x200 + 0x200 = 0x600.
    const uint32_t rsrcRaw = codeRaw + codeRawSize + static_cast<uint32_t>(AlignUp(o.gapAfterCode, kFileAlign));
    std::string rsrc;
    if (o.fileVersion) rsrc = VersionResource(rsrcRva, *o.fileVersion, o.productVersion);
    const uint32_t rsrcRawSize = static_cast<uint32_t>(AlignUp(rsrc.size(), kFileAlign));
    // SizeOfImage covers the last section rounded to 0x1000: 0x2000 with no resource, 0x3000 once
    // the 180-byte resource is added.
    const uint32_t imageSize =
        static_cast<uint32_t>(AlignUp(rsrcRva + (rsrc.empty() ? 0 : rsrc.size()), kSectionAlign));

    // Without a resource rsrcRawSize is 0, so the file ends right after the code and the gap.
    std::string b(rsrcRaw + rsrcRawSize, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    // Offset 0x3c of the DOS header holds the file offset of the PE signature.
    Put32(b, 0x3c, static_cast<uint32_t>(peAt));
    std::memcpy(&b[peAt], "PE\0\0", 4);
    const size_t coff = peAt + 4;
    Put16(b, coff, plus ? 0x8664 : 0x14c);
    Put16(b, coff + 2, sectionCount);
    Put16(b, coff + 16, optSize);
    Put16(b, coff + 18, plus ? 0x0022 : 0x0102);
    const size_t opt = coff + 20;
    Put16(b, opt, plus ? 0x20b : 0x10b);
    b[opt + 2] = 14;
    Put32(b, opt + 4, codeRawSize);
    Put32(b, opt + 16, codeRva);  // entry point
    Put32(b, opt + 20, codeRva);  // base of code
    // ImageBase is a 64-bit field at offset 24 in PE32+ and a 32-bit one at 28 in PE32, which uses
    // offset 24 for the base of data; only the low 32 bits are written here.
    if (plus) {
        Put32(b, opt + 24, 0x40000000);
    } else {
        Put32(b, opt + 28, 0x400000);
    }
    Put32(b, opt + 32, kSectionAlign);
    Put32(b, opt + 36, kFileAlign);
    Put16(b, opt + 40, 6);  // OS version
    Put16(b, opt + 48, 6);  // subsystem version
    Put32(b, opt + 56, imageSize);
    Put32(b, opt + 60, sizeOfHeaders);
    Put16(b, opt + 68, 2);  // GUI
    const size_t stackAt = opt + 72;
    // Stack and heap reserve and commit sizes are 8-byte fields in PE32+ and 4-byte fields in
    // PE32, which shifts both the directory count (set to 16) and the start of the data
    // directories.
    if (plus) {
        Put32(b, stackAt, 0x100000);
        Put32(b, stackAt + 8, 0x1000);
        Put32(b, stackAt + 16, 0x100000);
        Put32(b, stackAt + 24, 0x1000);
        Put32(b, opt + 108, 16);
    } else {
        Put32(b, stackAt, 0x100000);
        Put32(b, stackAt + 4, 0x1000);
        Put32(b, stackAt + 8, 0x100000);
        Put32(b, stackAt + 12, 0x1000);
        Put32(b, opt + 92, 16);
    }
    const size_t dirs = opt + (plus ? 112 : 96);
    if (o.fileVersion) {
        // Data directory index 2 is the resource table; it stays zero when there is no version
        // resource.
        Put32(b, dirs + 2 * 8, rsrcRva);
        Put32(b, dirs + 2 * 8 + 4, static_cast<uint32_t>(rsrc.size()));
    }
    // A 40-byte section header: name, virtual size and address, raw size and offset, flags.
    auto section = [&b](size_t at, const char* name, size_t size, uint32_t rva, uint32_t rawSize, uint32_t raw,
                        uint32_t flags) {
        // Copies exactly five bytes, which fits both names used here; the other three name bytes
        // stay zero from the buffer.
        std::memcpy(&b[at], name, 5);
        Put32(b, at + 8, static_cast<uint32_t>(size));
        Put32(b, at + 12, rva);
        Put32(b, at + 16, rawSize);
        Put32(b, at + 20, raw);
        Put32(b, at + 36, flags);
    };
    const size_t sections = opt + optSize;
    section(sections, ".text", code.size(), codeRva, codeRawSize, codeRaw, 0x60000020);
    if (o.fileVersion) {
        section(sections + 40, ".rsrc", rsrc.size(), rsrcRva, rsrcRawSize, rsrcRaw, 0x40000040);
        std::memcpy(&b[rsrcRaw], rsrc.data(), rsrc.size());
    }
    std::memcpy(&b[codeRaw], code.data(), code.size());
    // The gap is filled with 0xCC, so it differs from the zero padding around it.
    for (uint32_t i = codeRaw + codeRawSize; i < rsrcRaw; ++i) b[i] = static_cast<char>(0xCC);  // the gap
    return b;
}

}  // namespace kvtest
