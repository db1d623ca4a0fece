/*
 * Checks the language helpers. They map language ids to a language index and a country name, give
 * licence heights and slide fonts, read the UI language table, pick a visible combo item, and read
 * per-language texts from the fixture skin package.
 */
#include <gtest/gtest.h>

#include "Common/languages.h"
#include "support/TestEnv.h"

using namespace kv;
using namespace kvtest;

namespace {

TEST(Languages, DetectionTable) {
    struct Case {
        uint16_t id;
        int language;
        const char* country;
    };
    // Ids the table does not know give language 0 and "Unknown--" followed by the id in decimal,
    // so 0x0417 gives "Unknown--1047".
    const Case cases[] = {{0x0409, 0, "America"},       {0x2C09, 0, "Trinidad"},  {0x0411, 1, "Japan"},
                          {0x0804, 2, "China"},         {0x400A, 3, "bolivia"},   {0x0C0C, 5, "Canada"},
                          {0x0C04, 10, "HongKong"},     {0x0439, 15, "India"},    {0x083E, 17, "Brunei Darussalam"},
                          {0x0405, 19, "Czech Republic"}, {0x0417, 0, "Unknown--1047"}, {0x0000, 0, "Unknown--0"}};
    for (const auto& c : cases) {
        std::string country;
        EXPECT_EQ(LanguageOfLangId(c.id, country), c.language) << std::hex << c.id;
        EXPECT_EQ(country, c.country) << std::hex << c.id;
    }
}

TEST(Languages, HeightsFontsAndItemChoice) {
    // The height also depends on the second argument: language 2 gets 1265 with 124 but 2170 with
    // 118 or 127.
    EXPECT_EQ(LicenseHeight(0, 124), 1540);
    EXPECT_EQ(LicenseHeight(2, 124), 1265);
    EXPECT_EQ(LicenseHeight(2, 118), 2170);
    EXPECT_EQ(LicenseHeight(2, 127), 2170);
    EXPECT_EQ(LicenseHeight(25, 124), 1935);
    EXPECT_EQ(SlideFontFamily(1), "Meiryo UI");
    EXPECT_EQ(SlideFontFamily(11), "batang");
    EXPECT_STREQ(UiLanguageAt(12).file, "language_nederland.xml");
    EXPECT_STREQ(UiLanguageAt(12).licenseControl, "license_nederlands");

    std::vector<bool> items(17, true);
    items[15] = false;  // Hindi
    // A visible requested item is kept. Otherwise English (0) is used if it is visible, else the
    // first visible item, and -1 when no item is visible.
    EXPECT_EQ(ChooseLanguageItem(items, 1), 1);
    EXPECT_EQ(ChooseLanguageItem(items, 15), 0);  // hidden: English
    EXPECT_EQ(ChooseLanguageItem(items, 18), 0);  // no item: English
    items[0] = false;
    EXPECT_EQ(ChooseLanguageItem(items, 15), 1);  // the first visible one
    EXPECT_EQ(ChooseLanguageItem(std::vector<bool>(3, false), 1), -1);
}

TEST(Languages, TextsFromTheLanguageFiles) {
    const std::string bytes = ReadFile(KV_TOOLKIT_FIXTURE_ZIP);
    const SkinPackage package(bytes);
    EXPECT_EQ(LanguageText(package, "install_page", "install_btn", 1), "インストール");
    EXPECT_EQ(LanguageText(package, "message_page", "CancelDesText", 1), "{f 1}インストールを中止しますか？{/f}");
    // A name is found only on its own page, and language 0 has no language file in this fixture,
    // so both calls give the empty string.
    EXPECT_EQ(LanguageText(package, "message_page", "install_btn", 1), "");  // another page
    EXPECT_EQ(LanguageText(package, "install_page", "missing", 1), "");
    EXPECT_EQ(LanguageText(package, "install_page", "install_btn", 0), "");  // no such file
}

}  // namespace
