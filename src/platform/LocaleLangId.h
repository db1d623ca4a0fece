#pragma once
// Windows language identifier (LANGID) of a POSIX locale name such as "de_DE.UTF-8@euro".
#include <cstdint>
#include <string>

namespace kv::platform {

// "C", "POSIX" and an empty name give 0x0409; an unknown language gives 0.
uint16_t LangIdFromPosixLocale(const std::string& locale);

}  // namespace kv::platform
