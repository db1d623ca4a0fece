/*
 * Checks the system-description helpers against fixed inputs: Windows version naming from gathered
 * facts, Windows 11 detection from build text and registry values, language names for language
 * ids, POSIX locales mapped to language ids, the UI language chosen from locale variables, PE
 * file-version reading, screen scale from a pluggable probe, and named timed locks.
 * Registry-backed checks point KV_REGISTRY_DB at an empty database in a TempDir and PE images come
 * from PeBuilder, so the results do not depend on the host.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "FuntionImpl/LangIdNames.h"
#include "FuntionImpl/SystemInfo.h"
#include "platform/LocaleLangId.h"
#include "platform/NamedLock.h"
#include "platform/PeImage.h"
#include "platform/SystemFacts.h"
#include "support/PeBuilder.h"
#include "support/TestEnv.h"

using namespace kv;
using namespace kvtest;

namespace {

// Facts as if only the NT version numbers were known; the version-query fields stay unset.
WindowsVersionFacts Nt(uint32_t major, uint32_t minor) {
    WindowsVersionFacts f;
    f.ntVersionKnown = true;
    f.ntMajor = major;
    f.ntMinor = minor;
    return f;
}

// Facts as if the version query succeeded; platform 2 and product type 1 are defaults that most
// cases keep.
WindowsVersionFacts Query(uint32_t major, uint32_t minor, uint32_t platform = 2, uint8_t product = 1,
                          uint16_t arch = 0, int r2 = 0) {
    WindowsVersionFacts f;
    f.versionQueryOk = true;
    f.major = major;
    f.minor = minor;
    f.platformId = platform;
    f.productType = product;
    f.processorArchitecture = arch;
    f.serverR2 = r2;
    return f;
}

TEST(SystemInfo, WindowsVersionNames) {
    struct Case {
        bool win11;
        WindowsVersionFacts facts;
        const char* name;
    };
    // The win11 flag overrides the facts, so Nt(10, 0) names Windows 11 with it and Windows 10
    // without. Platform 1 against 2 separates 95, 98 and Me from NT 4.0, and for 5.2 the
    // architecture and serverR2 fields pick the x64 XP, Server 2003 or R2 name. Unknown
    // combinations give an empty name, versions below or above the known range give "Error", and
    // empty facts give "".
    const Case cases[] = {
        {true, Nt(10, 0), "Windows 11"},
        {true, Query(10, 0, 2, 3), "Windows 11"},  // server edition with a new build
        {false, Nt(10, 0), "Windows 10"},
        {false, Nt(6, 3), "Windows 8.1"},
        {false, Query(4, 0, 2), "Windows NT 4.0"},
        {false, Query(4, 0, 1), "Windows 95"},
        {false, Query(4, 10, 1), "Windows 98"},
        {false, Query(4, 90, 1), "Microsoft Windows Me"},
        {false, Query(5, 0), "Windows 2000"},
        {false, Query(5, 1), "Windows XP"},
        {false, Query(5, 2, 2, 1, 9), "Windows XP Professional x64 Edition"},
        {false, Query(5, 2, 2, 3, 9, 0), "Windows Server 2003"},
        {false, Query(5, 2, 2, 1, 0, 1), "Windows Server 2003 R2"},
        {false, Query(6, 0, 2, 1), "Windows Vista"},
        {false, Query(6, 0, 2, 3), "Windows Server 2008"},
        {false, Query(6, 1, 2, 1), "Windows 7"},
        {false, Query(6, 1, 2, 2), "Windows Server 2008 R2"},
        {false, Query(6, 2, 2, 1), "Windows 8"},
        {false, Query(6, 2, 2, 3), "Windows Server 2012"},
        {false, Query(6, 5), ""},
        {false, Query(5, 1, 3), ""},
        {false, Query(3, 51), "Error"},
        {false, Query(11, 0), "Error"},
        {false, WindowsVersionFacts{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WindowsVersionName(c.win11, c.facts), c.name) << c.name;
}

TEST(SystemInfo, Windows11BuildFromTextAndRegistry) {
    const std::pair<const char*, bool> cases[] = {
        {"21999", false}, {"22000", true}, {"22631.4460", true}, {"abc", false}, {"", false}, {"  22000", true}};
    for (const auto& c : cases) EXPECT_EQ(IsWindows11BuildText(c.first), c.second) << c.first;

    TempDir dir;
    ScopedEnv env("KV_REGISTRY_DB", dir.file("r.db"));
    // The database is still empty, so no build is known.
    EXPECT_FALSE(IsWindows11Build());
    const std::string key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, key, "CurrentBuildNumber", "22000"));
    EXPECT_TRUE(IsWindows11Build());
    EXPECT_EQ(GetOSVersionName(), "Windows 11");
    // Once CurrentBuild exists it is read instead of CurrentBuildNumber, so 19045 now decides.
    ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, key, "CurrentBuild", "19045"));  // preferred
    EXPECT_FALSE(IsWindows11Build());
    // The 32-bit view's key wins when it exists, even without the values.
    ASSERT_EQ(platform::Registry::Default().CreateKey(HKEY_LOCAL_MACHINE,
                                                      "SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion"),
              platform::RegStatus::Ok);
    EXPECT_FALSE(IsWindows11Build());
    // With no build readable, the name falls back to the platform's own OS name.
    EXPECT_EQ(GetOSVersionName(), platform::OsPrettyName());
}

TEST(SystemInfo, LanguageNames) {
    // Ids without a table entry print as lowercase four-digit hex twice, as for 0x0417 and 0x241a.
    const std::pair<uint16_t, const char*> cases[] = {
        {0x0409, "English_United States"}, {0x0804, "Chinese_PRC"},       {0x0000, "Neutral_Neutral"},
        {0x0400, "Default_Default"},       {0x0417, "0x0417_0x0417"},     {0x0c1d, "0x0c1d_0x0c1d"},
        {0x0414, "Norwegian_Norway (Bokm?l)"}, {0x042f, "Macedonian (FYROM)_Macedonian (FYROM)"},
        {0x500a, "Spanish_Puerto Rico"},   {0x0401, "Arabic_Saudi Arabia"}, {0x241a, "0x241a_0x241a"},
    };
    for (const auto& c : cases) EXPECT_EQ(LanguageNameOfLangId(c.first), c.second) << std::hex << c.first;
}

TEST(SystemInfo, LocaleToLangId) {
    // C, POSIX, C.UTF-8 and the empty locale give 0x0409; a bare language picks one id, as de
    // gives 0x0407; @euro is ignored, while sr_RS@latin and sr_RS map to different ids.
    const std::pair<const char*, uint16_t> cases[] = {
        {"en_US.UTF-8", 0x0409}, {"ja_JP.UTF-8", 0x0411}, {"zh_CN.UTF-8", 0x0804}, {"zh_TW.UTF-8", 0x0404},
        {"zh_HK.UTF-8", 0x0c04}, {"es_ES.UTF-8", 0x0c0a}, {"de_DE.UTF-8", 0x0407}, {"fr_FR.UTF-8", 0x040c},
        {"ru_RU.UTF-8", 0x0419}, {"pt_BR.UTF-8", 0x0416}, {"pt_PT.UTF-8", 0x0816}, {"ar_SA.UTF-8", 0x0401},
        {"it_IT.UTF-8", 0x0410}, {"ko_KR.UTF-8", 0x0412}, {"nl_NL.UTF-8", 0x0413}, {"id_ID.UTF-8", 0x0421},
        {"tr_TR.UTF-8", 0x041f}, {"hi_IN.UTF-8", 0x0439}, {"th_TH.UTF-8", 0x041e}, {"ms_MY.UTF-8", 0x043e},
        {"sv_SE.UTF-8", 0x041d}, {"cs_CZ.UTF-8", 0x0405}, {"de_DE@euro", 0x0407},  {"en_GB.ISO-8859-1", 0x0809},
        {"C", 0x0409},           {"POSIX", 0x0409},       {"C.UTF-8", 0x0409},     {"", 0x0409},
        {"en", 0x0409},          {"de", 0x0407},          {"sr_RS@latin", 0x241a}, {"sr_RS", 0x281a},
        {"uz_UZ@cyrillic", 0x0843},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::LangIdFromPosixLocale(c.first), c.second) << c.first;
}

TEST(SystemInfo, UiLanguageFollowsTheLocaleVariables) {
    // An empty LC_ALL counts as unset, so LC_MESSAGES decides before LANG.
    ScopedEnv all("LC_ALL", "");
    ScopedEnv messages("LC_MESSAGES", "ja_JP.UTF-8");
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(GetUILanguageName(), "Japanese_Japan");
    {
        // A non-empty LC_ALL overrides both other variables while this scope lasts.
        ScopedEnv overriding("LC_ALL", "zh_CN.UTF-8");
        EXPECT_EQ(GetUILanguageName(), "Chinese_PRC");
    }
    ScopedEnv noMessages("LC_MESSAGES", "");
    // With LC_MESSAGES also empty, LANG is the only variable left.
    EXPECT_EQ(GetUILanguageName(), "German_Germany");
}

TEST(SystemInfo, FileVersions) {
    TempDir dir;
    PeOptions pe32;
    pe32.fileVersion = std::array<uint16_t, 4>{1, 0, 0, 0};
    PeOptions pe64;
    pe64.pe32plus = true;
    // A PE32+ image with the largest 16-bit part shows each part is printed unsigned.
    pe64.fileVersion = std::array<uint16_t, 4>{10, 2, 65535, 7};
    WriteFile(dir.file("a.exe"), BuildPe(pe32));
    WriteFile(dir.file("b.exe"), BuildPe(pe64));
    // Default options build an image without a version block, which must yield "".
    WriteFile(dir.file("none.exe"), BuildPe(PeOptions{}));
    std::string cut = BuildPe(pe32);
    // The truncation leaves only part of the version block in the file, so reading must fail
    // instead of running past the end.
    cut.resize(cut.size() - 0x200 + 0x58 + 30);  // the version block runs past the end
    WriteFile(dir.file("cut.exe"), cut);
    WriteFile(dir.file("text.txt"), "MZ but nothing more");

    EXPECT_EQ(GetFileVersionText(dir.file("a.exe")), "1.0.0.0");
    EXPECT_EQ(GetFileVersionText(dir.file("b.exe")), "10.2.65535.7");
    EXPECT_EQ(GetFileVersionText(dir.file("none.exe")), "");
    EXPECT_EQ(GetFileVersionText(dir.file("cut.exe")), "");
    EXPECT_EQ(GetFileVersionText(dir.file("text.txt")), "");
    EXPECT_EQ(GetFileVersionText(dir.file("missing.exe")), "");
    // Our own executable carries the build's version.
    const std::string own = GetFileVersionText(platform::ExecutablePath());
    // Only the shape is checked, four dot-separated parts, since the build's own version is not
    // fixed here.
    EXPECT_EQ(std::count(own.begin(), own.end(), '.'), 3) << own;
}

TEST(SystemInfo, PeParserSurvivesEveryTruncationAndFlip) {
    PeOptions pe;
    pe.fileVersion = std::array<uint16_t, 4>{1, 2, 3, 4};
    const std::string good = BuildPe(pe);
    uint16_t parts[4];
    // Every seventh prefix length and every single-byte flip in the first 0x300 bytes is parsed;
    // the results are ignored, so these loops only require that no such input crashes the parser.
    for (size_t n = 0; n < good.size(); n += 7) platform::ReadPeFileVersion(std::string_view(good.data(), n), parts);
    for (size_t i = 0; i < 0x300 && i < good.size(); ++i) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0xff);
        platform::ReadPeFileVersion(bad, parts);
    }
    // The unaltered image must still parse afterwards, giving the four parts set above.
    ASSERT_TRUE(platform::ReadPeFileVersion(good, parts));
    EXPECT_EQ(FormatFileVersion(parts), "1.2.3.4");
}

TEST(SystemInfo, ScreenComesFromTheToolkitProbe) {
    int w = -1;
    int h = -1;
    // Without a probe the scale is 1.0 and the width is set to 0.
    platform::SetScreenProbe(nullptr);
    EXPECT_DOUBLE_EQ(GetScreenPixels(w, h), 1.0);
    EXPECT_EQ(w, 0);
    platform::SetScreenProbe([](platform::ScreenFacts& f) {
        f.physicalWidth = 2880;
        f.physicalHeight = 1620;
        f.logicalWidth = 1920;
        return true;
    });
    // The scale is physical over logical width, 2880 / 1920 = 1.5, and the physical sizes come
    // back unchanged.
    EXPECT_DOUBLE_EQ(GetScreenPixels(w, h), 1.5);
    EXPECT_EQ(w, 2880);
    EXPECT_EQ(h, 1620);
    // The probe is process-wide, so it is cleared to keep later tests unaffected.
    platform::SetScreenProbe(nullptr);
}

TEST(NamedLock, SameNameSameLockAndTimedAcquire) {
    auto& a = platform::NamedLock("UserLogMutex");
    // The same name returns the same lock object and a different name a different one.
    EXPECT_EQ(&a, &platform::NamedLock("UserLogMutex"));
    EXPECT_NE(&a, &platform::NamedLock("mutex_for_downloadthread"));
    std::promise<void> held;
    std::promise<void> release;
    std::thread owner([&] {
        std::lock_guard<platform::TimedLock> lock(a);
        held.set_value();
        release.get_future().wait();
    });
    // The owner thread holds the lock before timing starts, so the timeout is measured against a
    // held lock.
    held.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(a.try_lock_for(std::chrono::milliseconds(200)));
    // A failed try_lock_for must wait close to its full 200 ms, checked as at least 190 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    release.set_value();
    owner.join();
    // After the owner releases and is joined, the same timed acquire succeeds and must be undone
    // with unlock.
    EXPECT_TRUE(a.try_lock_for(std::chrono::milliseconds(200)));
    a.unlock();
}

}  // namespace
