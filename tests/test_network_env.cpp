#include <gtest/gtest.h>

#include "FuntionImpl/NetworkEnv.h"
#include "platform/ProxySettings.h"
#include "platform/Registry.h"
#include "platform/SystemFacts.h"
#include "support/TestEnv.h"

using namespace kv;
using namespace kvtest;

namespace {

std::string RunAuthorize(const std::string& path, int& result) {
    testing::internal::CaptureStdout();
    result = AuthorizeProgramInFirewall(path);
    return testing::internal::GetCapturedStdout();
}

TEST(Firewall, FirstStartAddsSecondStartOnlyChecks) {
    TempDir dir;
    ScopedEnv env("KV_REGISTRY_DB", dir.file("r.db"));
    const std::string exe = "/opt/Kestrovane/ovrix-installer";
    int result = -2;
    EXPECT_EQ(RunAuthorize(exe, result),
              "Authorized application " + exe + " is disabled in the firewall.\n"
              "Authorized application " + exe + " is now enabled in the firewall.\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(RunAuthorize(exe, result), "Authorized application " + exe + " is enabled in the firewall.\n");
    EXPECT_EQ(result, 0);

    platform::RegValue v;
    ASSERT_EQ(platform::Registry::Default().GetValue(platform::RegRoot::LocalMachine,
                                                     platform::kAuthorizedApplicationsKey, exe, v),
              platform::RegStatus::Ok);
    EXPECT_EQ(v.data, exe + ":*:Enabled:Kestrovane_steup1.0.0.1");
}

TEST(Firewall, DisabledEntryIsEnabledAgain) {
    TempDir dir;
    ScopedEnv env("KV_REGISTRY_DB", dir.file("r.db"));
    const std::string exe = "/home/u/Downloads/ovrix-installer";
    ASSERT_EQ(platform::Registry::Default().SetValue(platform::RegRoot::LocalMachine, platform::kAuthorizedApplicationsKey,
                                                     exe, platform::RegValue::String(exe + ":*:Disabled:Old name")),
              platform::RegStatus::Ok);
    int result = -2;
    const std::string out = RunAuthorize(exe, result);
    EXPECT_EQ(out, "Authorized application " + exe + " is disabled in the firewall.\n"
                   "Authorized application " + exe + " is now enabled in the firewall.\n");
    std::unique_ptr<platform::FirewallProfile> profile;
    ASSERT_EQ(platform::OpenCurrentFirewallProfile(profile), platform::kFwOk);
    bool found = false;
    platform::AuthorizedApplication app;
    ASSERT_EQ(profile->Find(exe, found, app), platform::kFwOk);
    EXPECT_TRUE(found);
    EXPECT_TRUE(app.enabled);
    EXPECT_EQ(app.name, "Kestrovane_steup1.0.0.1");
    EXPECT_EQ(app.scope, "*");
}

TEST(Firewall, UnavailableStoreGivesMinusOne) {
    TempDir dir;
    WriteFile(dir.file("r.db"), std::string(4096, 'x'));
    ScopedEnv env("KV_REGISTRY_DB", dir.file("r.db"));
    int result = 0;
    EXPECT_EQ(RunAuthorize("/x/y", result),
              "CoCreateInstance failed: 0x80004005\nWindowsFirewallInitialize failed: 0x80004005\n");
    EXPECT_EQ(result, -1);
}

TEST(Network, AliveProbeIsReplaceable) {
    platform::SetNetworkAliveProbe([] { return false; });
    EXPECT_FALSE(IsNetworkConnected());
    platform::SetNetworkAliveProbe([] { return true; });
    EXPECT_TRUE(IsNetworkConnected());
    platform::SetNetworkAliveProbe(nullptr);
    (void)IsNetworkConnected();  // the real probe answers without failing
}

TEST(Proxy, ResultNumbersAndLogLines) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        std::string kioslaverc;
        int result;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"none", {}, "", 0, {" Get proxy: 1, 0"}},
        {"list and bypass",
         {{"http_proxy", "http://proxy.lan:3128"}, {"no_proxy", "localhost,127.0.0.1"}},
         "",
         3,
         {" Get proxy: 1, 0", " Proxy info2: http://proxy.lan:3128", " Proxy info3: localhost,127.0.0.1"}},
        {"per scheme",
         {{"http_proxy", "http://a:1"}, {"HTTPS_PROXY", "http://b:2"}},
         "",
         2,
         {" Get proxy: 1, 0", " Proxy info2: http=http://a:1;https=http://b:2"}},
        {"credentials are not logged",
         {{"https_proxy", "http://alice:s3cret@proxy.lan:8080"}},
         "",
         2,
         {" Get proxy: 1, 0", " Proxy info2: http://***@proxy.lan:8080"}},
        {"desktop automatic configuration",
         {},
         "[Proxy Settings]\nProxyType=2\nProxy Config Script=http://wpad.lan/proxy.pac\n",
         1,
         {" Get proxy: 1, 0", " Proxy info1: http://wpad.lan/proxy.pac"}},
        {"desktop manual",
         {},
         "[Other]\nhttpProxy=nope\n[Proxy Settings]\nProxyType=1\nhttpProxy=http://kde.lan 3128\nNoProxyFor=.lan\n",
         3,
         {" Get proxy: 1, 0", " Proxy info2: http://kde.lan:3128", " Proxy info3: .lan"}},
    };
    for (const auto& c : cases) {
        TempDir home;
        std::vector<std::unique_ptr<ScopedEnv>> env;
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            env.push_back(std::make_unique<ScopedEnv>(name, ""));
        env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", home.path()));
        for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
        if (!c.kioslaverc.empty()) WriteFile(home.file("kioslaverc"), c.kioslaverc);
        LogCapture log;
        EXPECT_EQ(GetIEProxyConfig(), c.result) << c.name;
        EXPECT_EQ(log.Messages(), c.lines) << c.name;
    }
}

}  // namespace
