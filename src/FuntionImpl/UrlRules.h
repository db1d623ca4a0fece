#pragma once
#include <string>

namespace kv {

// A CDN address contains "cdn." or "dl." anywhere (case-sensitive).
bool IsCdnUrl(const std::string& address);
// The text ends with ".exe" (case-sensitive).
bool IsExeUrl(const std::string& text);

}  // namespace kv
