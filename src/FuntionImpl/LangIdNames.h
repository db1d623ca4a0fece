#pragma once
#include <cstdint>
#include <string>

namespace kv {

// "Language_Country" for a Windows LANGID; unknown identifiers give "0x%.4x_0x%.4x".
std::string LanguageNameOfLangId(uint16_t langId);

}  // namespace kv
