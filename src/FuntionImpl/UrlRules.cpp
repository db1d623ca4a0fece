/*
 * Classifies download addresses by plain substring and suffix tests, without parsing the URL.
 */
#include "FuntionImpl/UrlRules.h"

namespace kv {

bool IsCdnUrl(const std::string& address) {
    return address.find("cdn.") != std::string::npos || address.find("dl.") != std::string::npos;
}

bool IsExeUrl(const std::string& text) {
    return text.size() >= 4 && text.compare(text.size() - 4, 4, ".exe") == 0;
}

}  // namespace kv
