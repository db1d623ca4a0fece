#pragma once
// Header text helpers. Header names are matched without regard to case (HTTP/2 sends them in
// lower case) and only at the start of a line, so "Content-Location:" is not "Location:".
#include <cstdint>
#include <string>

namespace kv {

// "HTTP/1.1 206 Partial Content" -> 206.
bool ParseStatusLine(const std::string& line, int& status);
// One header line "Name: value\r\n" -> value without surrounding blanks, when the name matches.
bool HeaderValue(const std::string& line, const std::string& name, std::string& value);
// The first occurrence of a header in a block of header lines.
bool FindHeader(const std::string& text, const std::string& name, std::string& value);
// The status of the last answer in a block of header lines (0 when none).
int LastStatus(const std::string& text);
// "bytes 100-199/1000" -> 100.
bool ParseContentRangeStart(const std::string& value, int64_t& first);
// The decimal number after the first '/' ("bytes 0-0/1000" -> 1000); false for "*" or none.
bool ParseContentRangeTotal(const std::string& value, int64_t& total);
// Leading decimal digits after optional blanks; false when there are none.
bool ParseDecimal(const std::string& text, int64_t& number);

}  // namespace kv
