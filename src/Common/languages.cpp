/*
 * Holds the installer's twenty interface languages in one table whose row order is the language
 * index, and answers lookups by that index. A Windows language identifier is mapped to an index
 * through a second table, whose language column points into the first. LanguagePage parses a
 * language file from the skin package and collects the Label elements of one named page. FindLabel
 * looks up a key among those labels, and LanguageText chains the two, re-reading and re-parsing
 * the file on every call.
 */
#include "Common/languages.h"

#include <tinyxml2.h>

#include <cstring>

namespace kv {
namespace {

// Row order is the language index used by kCountries, TextLanguageTag's tags and the combo items,
// so rows can only be reordered together with those; row 0, English, is the fallback for any
// out-of-range index.
const UiLanguageInfo kLanguages[kUiLanguageCount] = {
    {"English", "language_english.xml", "license_english", 1370, "Microsoft YaHei"},
    {"Japanese", "language_japanese.xml", "license_japanese", 1320, "Meiryo UI"},
    {"Chinese", "language_chinese.xml", "license_chinese", 1095, "Microsoft YaHei"},
    {"Spanish", "language_spanish.xml", "license_spanish", 1440, "Times New Roman"},
    {"German", "language_german.xml", "license_german", 1485, "Times New Roman"},
    {"French", "language_french.xml", "license_french", 1410, "Times New Roman"},
    {"Russian", "language_russian.xml", "license_russian", 1445, "Times New Roman"},
    {"Portuguese", "language_portuguese.xml", "license_portuguese", 1295, "Times New Roman"},
    {"Arabic", "language_arabic.xml", "license_arabic", 1195, "Times New Roman"},
    {"Italiano", "language_italiano.xml", "license_italiano", 1345, "Times New Roman"},
    {"ChineseTrad", "language_chinesetrad.xml", "license_chinesetrad", 1095, "Microsoft YaHei"},
    {"Korean", "language_korean.xml", "license_korean", 1175, "batang"},
    {"Nederlands", "language_nederland.xml", "license_nederlands", 1485, "Microsoft YaHei"},
    {"Indonesian", "language_indonesian.xml", "license_indonesian", 1370, "Microsoft YaHei"},
    {"Turkish", "language_turkish.xml", "license_turkish", 1370, "Microsoft YaHei"},
    {"Hindi", "language_hindi.xml", "license_hindi", 1370, "Microsoft YaHei"},
    {"Thai", "language_thai.xml", "license_thai", 1175, "Microsoft YaHei"},
    {"Malay", "language_malay.xml", "license_malay", 1410, "Microsoft YaHei"},
    {"Swedish", "language_swedish.xml", "license_swedish", 1410, "Microsoft YaHei"},
    {"Czech", "language_czech.xml", "license_czech", 1410, "Microsoft YaHei"},
};

struct Country {
    uint16_t id;
    int language;
    const char* name;
};

// Searched front to back, so only the first row with a given id counts; several ids share a
// language, and some country names repeat under different ids.
const Country kCountries[] = {
    {0x0409, 0, "America"}, {0x0809, 0, "Britain"}, {0x0C09, 0, "Australia"}, {0x1009, 0, "Canada"},
    {0x1409, 0, "New Zealand"}, {0x1809, 0, "Ireland"}, {0x1C09, 0, "S. Africa"}, {0x2009, 0, "Jamaica"},
    {0x2409, 0, "Caribbean"}, {0x2809, 0, "Belize"}, {0x2C09, 0, "Trinidad"},
    {0x0411, 1, "Japan"},
    {0x0804, 2, "China"},
    {0x040A, 3, "Spain"}, {0x080A, 3, "Mexico"}, {0x0C0A, 3, "Spain"}, {0x100A, 3, "Guatemala"},
    {0x140A, 3, "Costa Rica"}, {0x180A, 3, "Panama"}, {0x1C0A, 3, "Dominican Republic"}, {0x200A, 3, "Venezuela"},
    {0x240A, 3, "Columbia"}, {0x280A, 3, "Peru"}, {0x2C0A, 3, "Argentina"}, {0x300A, 3, "Ecuador"},
    {0x340A, 3, "Chile"}, {0x380A, 3, "Uruguay"}, {0x3C0A, 3, "Paraguay"}, {0x400A, 3, "bolivia"},
    {0x440A, 3, "Salvatore"}, {0x480A, 3, "Honduras"}, {0x4C0A, 3, "Nicaragua"}, {0x500A, 3, "Puerto Rico"},
    {0x0407, 4, "Germany"}, {0x0807, 4, "Switzerland"}, {0x0C07, 4, "Austria"}, {0x1007, 4, "Luxembourg"},
    {0x1407, 4, "Liechtenstein"},
    {0x040C, 5, "France"}, {0x080C, 5, "Belgium"}, {0x0C0C, 5, "Canada"}, {0x100C, 5, "Switzerland"},
    {0x140C, 5, "Luxembourg"},
    {0x0419, 6, "Russia"},
    {0x0416, 7, "Brazil"}, {0x0816, 7, "Portugal"},
    {0x0401, 8, "Arab"},
    {0x0410, 9, "Italy"}, {0x0810, 9, "Swiss"},
    {0x0404, 10, "Taiwan"}, {0x0C04, 10, "HongKong"},
    {0x0412, 11, "Korea"}, {0x0812, 11, "Korea (Johab)"},
    {0x0413, 12, "Dutch (Standard)"}, {0x0813, 12, "Dutch (Belgian)"},
    {0x0421, 13, "Indonesia (Bahasa)"},
    {0x041F, 14, "Turkey"},
    {0x0439, 15, "India"},
    {0x041E, 16, "Thailand"},
    {0x043E, 17, "Malaysia"}, {0x083E, 17, "Brunei Darussalam"},
    {0x041D, 18, "Sweden"}, {0x081D, 18, "Finland"},
    {0x0405, 19, "Czech Republic"},
};

}  // namespace

// Clamps rather than fails: -1 and 25 both give row 0, so an unchecked combo selection can be
// passed.
const UiLanguageInfo& UiLanguageAt(int index) {
    return kLanguages[index >= 0 && index < kUiLanguageCount ? index : 0];
}

// The country out-parameter is always overwritten. An unlisted identifier such as 1234 gives
// "Unknown--1234" (decimal, from std::to_string) and language 0.
int LanguageOfLangId(uint16_t langId, std::string& country) {
    for (const auto& c : kCountries) {
        if (c.id == langId) {
            country = c.name;
            return c.language;
        }
    }
    country = "Unknown--" + std::to_string(langId);
    return 0;
}

// Each result adds 170 to a base. An index outside the table gives 1935, and row 3 gives 1440 +
// 170 = 1610. Row 2 with site 118 or 127 gives 2170 instead of 1095 + 170 = 1265.
int LicenseHeight(int index, int siteId) {
    if (index < 0 || index >= kUiLanguageCount) return 1765 + 170;
    if (index == 2 && (siteId == 118 || siteId == 127)) return 2000 + 170;
    return kLanguages[index].licenseBaseHeight + 170;
}

std::string SlideFontFamily(int index) { return UiLanguageAt(index).slideFont; }

// The first visible item is found up front, then the requested item is preferred, then item 0,
// then that first one. Example: visible {false, true, true} with index 7 fails the range check,
// and item 0 is hidden, so 1 is returned. An empty vector gives -1.
int ChooseLanguageItem(const std::vector<bool>& visible, int index) {
    int first = -1;
    for (size_t i = 0; i < visible.size(); ++i)
        if (visible[i] && first < 0) first = static_cast<int>(i);
    if (index >= 0 && static_cast<size_t>(index) < visible.size() && visible[static_cast<size_t>(index)]) return index;
    if (!visible.empty() && visible[0]) return 0;
    return first;
}

const char* TextLanguageTag(int index) {
    static const char* const tags[kUiLanguageCount] = {"en", "ja", "zh-cn", "es", "de", "fr", "ru",
                                                        "pt", "ar", "it", "zh-tw", "ko", "nl", "id",
                                                        "tr", "hi", "th", "ms", "sv", "cs"};
    // The tags are indexed like kLanguages and must keep its order.
    return index >= 0 && index < kUiLanguageCount ? tags[index] : "en";
}

LanguagePageResult LanguagePage(const SkinPackage& package, int index, const std::string& page,
                                std::vector<std::pair<std::string, std::string>>& labels) {
    // Cleared first, so every non-Found result leaves the caller with no labels.
    labels.clear();
    if (index < 0 || index >= kUiLanguageCount) return LanguagePageResult::NoFile;
    std::string text;
    // A failed read counts as NoFile, just like a bad index.
    if (!package.Read(std::string("language\\") + kLanguages[index].file, text)) return LanguagePageResult::NoFile;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS || doc.RootElement() == nullptr)
        return LanguagePageResult::NoFile;
    // root > VerticalLayout named after the file > pages > Label elements
    for (const auto* file = doc.RootElement()->FirstChildElement(); file != nullptr; file = file->NextSiblingElement()) {
        // Every second-level element is tried as a page. The first whose name attribute matches
        // ends the search with Found, even if it holds no Label elements.
        for (const auto* p = file->FirstChildElement(); p != nullptr; p = p->NextSiblingElement()) {
            const char* name = p->Attribute("name");
            if (name == nullptr || page != name) continue;
            for (const auto* l = p->FirstChildElement("Label"); l != nullptr; l = l->NextSiblingElement("Label")) {
                const char* k = l->Attribute("name");
                const char* t = l->Attribute("text");
                // A Label without a name is skipped; one without text is kept with an empty text.
                if (k != nullptr) labels.emplace_back(k, t != nullptr ? t : "");
            }
            return LanguagePageResult::Found;
        }
    }
    return LanguagePageResult::NoPage;
}

// When a key repeats, the first match in vector order wins. A missing key and an empty text both
// give "".
std::string FindLabel(const std::vector<std::pair<std::string, std::string>>& labels, const std::string& key) {
    for (const auto& [k, t] : labels)
        if (k == key) return t;
    return "";
}

std::string LanguageText(const SkinPackage& package, const std::string& page, const std::string& key, int index) {
    std::vector<std::pair<std::string, std::string>> labels;
    // NoFile and NoPage both collapse to "", which cannot be told apart from an empty label.
    if (LanguagePage(package, index, page, labels) != LanguagePageResult::Found) return "";
    return FindLabel(labels, key);
}

}  // namespace kv
