#include <gtest/gtest.h>

#include "FuntionImpl/NetFramework.h"
#include "FuntionImpl/SystemInfo.h"
#include "support/TestEnv.h"

using namespace kv;
using namespace kvtest;

namespace {

const char* const kClientKey = "SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client";

TEST(NetFramework, RequirementFileSections) {
    struct Case {
        const char* name;
        std::string file;
        std::string required;
    };
    const Case cases[] = {
        {"plain", "[Settings]\nNetFrameworkVersion=4.8\n[Text]\nA=b\n", "4.8\n"},
        {"last line without end", "[Settings]\nNetFrameworkVersion=4.8", "4.8"},
        {"crlf", "[Settings]\r\nNetFrameworkVersion=4.6.1\r\n", "4.6.1\n"},
        {"bom", "\xEF\xBB\xBF[Settings]\nNetFrameworkVersion=4.7\n", "4.7\n"},
        {"after text", "[Settings]\nOther=1\n[Text]\nNetFrameworkVersion=4.8\n", ""},
        {"before settings", "NetFrameworkVersion=4.8\n[Settings]\nOther=1\n", ""},
        {"lower-case key", "[Settings]\nnetframeworkversion=4.8\n", ""},
        {"leading blank", "[Settings]\n NetFrameworkVersion=4.8\n", ""},
        {"blank before =", "[Settings]\nNetFrameworkVersion =4.8\n", ""},
        {"first match wins", "[Settings]\nNetFrameworkVersion=4.5\nNetFrameworkVersion=4.8\n", "4.5\n"},
        {"value with =", "[Settings]\nNetFrameworkVersion=4=8\n", "4=8\n"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir.file("DizOruveVodaz.db"), c.file);
        EXPECT_EQ(ReadRequiredNetFrameworkVersion(dir.path()), c.required) << c.name;
    }
    TempDir empty;
    EXPECT_EQ(ReadRequiredNetFrameworkVersion(empty.path()), "");
}

TEST(NetFramework, VersionNumbers) {
    using V = std::array<uint32_t, 4>;
    const std::pair<const char*, V> cases[] = {
        {"4.8.09032", V{4, 8, 9032, 0}}, {"4.8\n", V{4, 8, 0, 0}}, {"4.6.1", V{4, 6, 1, 0}},
        {"1.2.3.4.5", V{1, 2, 3, 4}},    {"", V{0, 0, 0, 0}},      {"x.7", V{0, 7, 0, 0}},
        {"4..1", V{4, 0, 1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseVersionNumbers(c.first), c.second) << c.first;
}

TEST(NetFramework, WillShowComparesRequiredWithInstalled) {
    struct Case {
        const char* required;  // empty: no requirement file line
        const char* installed;  // empty: no registry value
        bool shows;
    };
    const Case cases[] = {
        {"4.6.1", "4.8.09032", false}, {"4.8", "4.7.03062", true}, {"4.8", "4.8", false},
        {"4.8", "", true},             {"", "4.0", false},          {"4.8", "4.8.0.0.9", false},
        {"4.7.2", "4.7.10", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ScopedEnv env("KV_REGISTRY_DB", dir.file("r.db"));
        if (*c.required != '\0') WriteFile(dir.file("DizOruveVodaz.db"), std::string("[Settings]\nNetFrameworkVersion=") + c.required + "\n");
        if (*c.installed != '\0') {
            ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, kClientKey, "Version", c.installed));
        }
        EXPECT_EQ(FuntionImpl::WillShowDizOruveVodaz(dir.path()), c.shows) << c.required << " vs " << c.installed;
    }
}

TEST(NetFramework, LogsBothVersions) {
    TempDir dir;
    ScopedEnv env("KV_REGISTRY_DB", dir.file("r.db"));
    WriteFile(dir.file("DizOruveVodaz.db"), "[Settings]\nNetFrameworkVersion=4.8");
    ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, kClientKey, "Version", "4.7.03062"));
    LogCapture log;
    EXPECT_TRUE(FuntionImpl::WillShowDizOruveVodaz(dir.path()));
    const auto messages = log.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], " LocalNetFrame: 4.7.03062, NeedNetFrame: 4.8");
}

}  // namespace
