#pragma once
// Predicts whether the installed product's start program will show its .NET Framework check.
#include <array>
#include <cstdint>
#include <string>

namespace kv {

// The raw "NetFrameworkVersion" value of the requirement file's settings section (with its
// line end), or empty.
std::string ReadRequiredNetFrameworkVersion(const std::string& installDir);
// The installed .NET Framework 4 Client version from the registry store, or empty.
std::string GetLocalNetFrameworkVersion();
// Four numbers, most significant first; missing parts are 0.
std::array<uint32_t, 4> ParseVersionNumbers(const std::string& text);

namespace FuntionImpl {
// True when the product needs a newer .NET Framework than the one installed.
bool WillShowDizOruveVodaz(const std::string& installDir);
}  // namespace FuntionImpl

}  // namespace kv
