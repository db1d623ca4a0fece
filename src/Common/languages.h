#pragma once
// The installer's interface languages: the table, detection from the system's language,
// combo-item choice, licence heights, slide fonts, and texts from the language files.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SkinPackage.h"

namespace kv {

struct UiLanguageInfo {
    const char* name;            // event word: "English", "Japanese", ...
    const char* file;            // language file in the package's "language" folder
    const char* licenseControl;  // licence control of the layout
    int licenseBaseHeight;
    const char* slideFont;
};

constexpr int kUiLanguageCount = 20;
const UiLanguageInfo& UiLanguageAt(int index);  // index outside 0..19: English

// The language for a Windows LANGID, and the country name the "Country" event carries
// ("Unknown--<id>" and English for an identifier not in the table).
int LanguageOfLangId(uint16_t langId, std::string& country);
// Base height + 170 (1765 + 170 outside the table); Chinese is 2000 high for sites 118 and 127.
int LicenseHeight(int index, int siteId);
std::string SlideFontFamily(int index);
// The language's tag for the text shaper (regional Han forms, right-to-left Arabic).
const char* TextLanguageTag(int index);
// The combo item to select for a language: the item itself when visible, else item 0 when
// visible, else the first visible item; -1 when none is visible.
int ChooseLanguageItem(const std::vector<bool>& itemVisible, int index);
// The labels (key, text) of a page of a language file, in file order.
enum class LanguagePageResult { NoFile, NoPage, Found };
LanguagePageResult LanguagePage(const SkinPackage& package, int index, const std::string& page,
                                std::vector<std::pair<std::string, std::string>>& labels);
// The text of key among a page's labels; empty when it is not there.
std::string FindLabel(const std::vector<std::pair<std::string, std::string>>& labels, const std::string& key);
// The text of key in the page of a language file; empty when the file, page or key is missing.
std::string LanguageText(const SkinPackage& package, const std::string& page, const std::string& key, int index);

}  // namespace kv
