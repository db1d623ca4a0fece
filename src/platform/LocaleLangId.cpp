#include "platform/LocaleLangId.h"

#include <unicode/uloc.h>

namespace kv::platform {
namespace {

uint16_t Lcid(const std::string& tag) {
    char canonical[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode err = U_ZERO_ERROR;
    uloc_canonicalize(tag.c_str(), canonical, sizeof canonical, &err);
    if (U_FAILURE(err)) return 0;
    return static_cast<uint16_t>(uloc_getLCID(canonical) & 0xffff);
}

// A LANGID without a sub-language names a language only, never a user's interface language.
bool IsNeutral(uint16_t langId) {
    const int sub = langId >> 10;
    return sub == 0 || sub >= 0x1e;  // 0x1e and 0x1f are the neutral script forms (sr 0x7c1a)
}

std::string Part(int32_t (*get)(const char*, char*, int32_t, UErrorCode*), const std::string& tag) {
    char buf[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode err = U_ZERO_ERROR;
    get(tag.c_str(), buf, sizeof buf, &err);
    return U_FAILURE(err) ? std::string() : std::string(buf);
}

}  // namespace

uint16_t LangIdFromPosixLocale(const std::string& locale) {
    // language[_territory][.codeset][@modifier]
    std::string name = locale;
    std::string modifier;
    if (const size_t at = name.find('@'); at != std::string::npos) {
        modifier = name.substr(at + 1);
        name.erase(at);
    }
    if (const size_t dot = name.find('.'); dot != std::string::npos) name.erase(dot);
    if (name.empty() || name == "C" || name == "POSIX") return 0x0409;

    const size_t underscore = name.find('_');
    const std::string language = name.substr(0, underscore);
    const std::string region = underscore == std::string::npos ? std::string() : name.substr(underscore + 1);

    // glibc spells scripts as modifiers; ICU reads those as variants and loses the region.
    std::string script;
    if (modifier == "latin") script = "Latn";
    else if (modifier == "cyrillic") script = "Cyrl";
    else if (modifier == "devanagari") script = "Deva";

    std::string tag = language;
    if (!script.empty()) tag += "_" + script;
    if (!region.empty()) tag += "_" + region;
    if (script.empty() && !modifier.empty()) tag += "@" + modifier;

    uint16_t id = Lcid(tag);
    if (id != 0 && !IsNeutral(id)) return id;

    // A language alone, or a region ICU has no identifier for: use the likely full form
    // ("en" -> en_Latn_US, "sr_RS" -> sr_Cyrl_RS), then the same without the script.
    char likely[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode err = U_ZERO_ERROR;
    uloc_addLikelySubtags(tag.c_str(), likely, sizeof likely, &err);
    if (U_SUCCESS(err)) {
        const uint16_t full = Lcid(likely);
        if (full != 0 && !IsNeutral(full)) return full;
        const std::string lang = Part(&uloc_getLanguage, likely);
        const std::string country = Part(&uloc_getCountry, likely);
        if (!lang.empty() && !country.empty()) {
            const uint16_t plain = Lcid(lang + "_" + country);
            if (plain != 0 && !IsNeutral(plain)) return plain;
        }
    }
    return id;
}

}  // namespace kv::platform
