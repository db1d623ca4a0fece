/*
 * Decides whether the installed product will ask for a newer .NET Framework by comparing two
 * version strings. The required one is the "NetFrameworkVersion" key of the "[Settings]" section
 * in a file of the install folder, read as UTF-8 in the pieces a fixed-size wide line read would
 * give; the installed one comes from the registry. Both become four numbers, compared from the
 * most significant down.
 */
#include "FuntionImpl/NetFramework.h"

#include <cstdlib>
#include <fstream>
#include <vector>

#include "AppLog.h"
#include "FuntionImpl/SystemInfo.h"

namespace kv {
namespace {

constexpr size_t kMaxLineChars = 1023;

// 1 for any byte that is not a UTF-8 continuation byte (10xxxxxx), so summing it counts
// characters.
size_t Utf8Lead(unsigned char c) { return (c & 0xc0) != 0x80 ? 1 : 0; }

// Lines as a 1024-character wide read gives them: each with its line end, a longer line in
// pieces of at most 1023 characters.
std::vector<std::string> ReadPieces(std::istream& in) {
    std::vector<std::string> pieces;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // byte order mark
        first = false;
        if (!line.empty() && line.back() == '\r') line.pop_back();  // text mode reads CR LF as LF
        // getline consumed a line end unless the file ended first, so only a final unterminated
        // line lacks "\n".
        if (!in.eof()) line.push_back('\n');
        std::string piece;
        size_t chars = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            const size_t lead = Utf8Lead(static_cast<unsigned char>(line[i]));
            // A piece breaks only at a lead byte, so no multi-byte character is split; a
            // 2000-character line plus "\n" gives pieces of 1023 and 978.
            if (lead != 0 && chars == kMaxLineChars) {
                pieces.push_back(piece);
                piece.clear();
                chars = 0;
            }
            chars += lead;
            piece.push_back(line[i]);
        }
        if (!piece.empty()) pieces.push_back(piece);
    }
    return pieces;
}

size_t CharCount(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += Utf8Lead(c);
    return n;
}

}  // namespace

std::string ReadRequiredNetFrameworkVersion(const std::string& installDir) {
    std::ifstream in(installDir + "/DizOruveVodaz.db", std::ios::binary);
    if (!in) return "";
    bool inSettings = false;
    for (const std::string& line : ReadPieces(in)) {
        // Pieces under three characters, such as a bare line end, are skipped before any section
        // test.
        if (CharCount(line) < 3) continue;
        if (line.find("[Settings]") != std::string::npos) {
            inSettings = true;
            continue;
        }
        // The first "[Text]" ends the search, so a key after it is never read.
        if (line.find("[Text]") != std::string::npos) break;
        const size_t eq = line.find('=');
        if (inSettings && eq != std::string::npos && eq > 0) {
            // The key must match exactly up to "=", so "NetFrameworkVersion =4.8" is not found.
            if (line.compare(0, eq, "NetFrameworkVersion") == 0) return line.substr(eq + 1);
        }
    }
    return "";
}

std::string GetLocalNetFrameworkVersion() {
    return ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client", "Version");
}

std::array<uint32_t, 4> ParseVersionNumbers(const std::string& text) {
    std::array<uint32_t, 4> parts{};
    size_t at = 0;
    for (size_t i = 0; i < parts.size() && at <= text.size(); ++i) {
        const size_t dot = text.find('.', at);
        const std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        // strtoul stops at the first non-digit: "4.7.2\n" gives {4,7,2,0}; a part without leading
        // digits gives 0, and parts past the fourth are ignored.
        parts[i] = static_cast<uint32_t>(std::strtoul(part.c_str(), nullptr, 10));
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return parts;
}

namespace FuntionImpl {

bool WillShowDizOruveVodaz(const std::string& installDir) {
    const std::string required = ReadRequiredNetFrameworkVersion(installDir);
    if (required.empty()) return false;
    const std::string installed = GetLocalNetFrameworkVersion();
    LOG(INFO) << " LocalNetFrame: " << installed << ", NeedNetFrame: " << required;
    const auto have = ParseVersionNumbers(installed);
    const auto need = ParseVersionNumbers(required);
    // Installed "4.7.3062" against required "4.8" stops at the second number, 7 < 8, giving true;
    // equal versions give false, and an empty installed string parses as all zeros.
    for (size_t i = 0; i < have.size(); ++i) {
        if (have[i] != need[i]) return have[i] < need[i];
    }
    return false;
}

}  // namespace FuntionImpl
}  // namespace kv
