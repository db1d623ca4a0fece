/*
 * Parses HTTP response header text line by line: status lines, named headers and the two numbers
 * of a Content-Range value, with ParseDecimal as the shared overflow-checked number reader.
 * FindHeader and LastStatus split on '\n' and leave any '\r' for Trim or the number parser to
 * ignore.
 */
#include "HttpHeaders.h"

#include <cctype>
#include <limits>

namespace kv {
namespace {

bool StartsWithNoCase(const std::string& text, size_t at, const std::string& prefix) {
    // Checked before indexing, so a prefix longer than the rest of text answers false instead of
    // reading past its end.
    if (at > text.size() || text.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Leading blanks and tabs are dropped; the end also drops '\r' and '\n', so a line split on '\n'
// loses its trailing CR.
std::string Trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

}  // namespace

bool ParseDecimal(const std::string& text, int64_t& number) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // Stops before overflow: with the maximum 9223372036854775807, "9223372036854775808" is
        // rejected at its last digit because 922337203685477580 exceeds (max - 8) / 10.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    number = value;
    return true;
}

bool ParseStatusLine(const std::string& line, int& status) {
    if (!StartsWithNoCase(line, 0, "HTTP/")) return false;
    // The code is read after the first space, so "HTTP/2 200" works as well as "HTTP/1.1 206
    // Partial Content"; the digits end at the next non-digit.
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    int64_t code = 0;
    if (!ParseDecimal(line.substr(blank + 1), code) || code < 100 || code > 999) return false;
    status = static_cast<int>(code);
    return true;
}

bool HeaderValue(const std::string& line, const std::string& name, std::string& value) {
    // The colon must follow the name at once, so neither "Location :" nor "Locations:" matches
    // "Location".
    if (!StartsWithNoCase(line, 0, name) || line.size() <= name.size() || line[name.size()] != ':') return false;
    value = Trim(line.substr(name.size() + 1));
    return true;
}

bool FindHeader(const std::string& text, const std::string& name, std::string& value) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (HeaderValue(text.substr(at, end - at), name, value)) return true;
        at = end + 1;
    }
    return false;
}

int LastStatus(const std::string& text) {
    int status = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        int s = 0;
        // Later status lines replace earlier ones, so after "HTTP/1.1 302 Found" and "HTTP/1.1 200
        // OK" the answer is 200.
        if (ParseStatusLine(text.substr(at, end - at), s)) status = s;
        at = end + 1;
    }
    return status;
}

bool ParseContentRangeStart(const std::string& value, int64_t& first) {
    size_t i = 0;
    while (i < value.size() && !std::isdigit(static_cast<unsigned char>(value[i])) && value[i] != '*') ++i;
    if (i == value.size() || value[i] == '*') return false;
    return ParseDecimal(value.substr(i), first);
}

bool ParseContentRangeTotal(const std::string& value, int64_t& total) {
    const size_t slash = value.find('/');
    if (slash == std::string::npos) return false;
    // A total of "*" fails in ParseDecimal, as does a slash with no number after it.
    return ParseDecimal(value.substr(slash + 1), total);
}

}  // namespace kv
