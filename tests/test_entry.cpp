// The installer's entry point as a process: the "debug" rule and the firewall entry, on a
// machine without a display (the program then ends at once, with nothing shown).
#include <gtest/gtest.h>

#include <chrono>

#include "platform/Process.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

using namespace kvtest;

namespace {

TEST(Entry, OnlyTheExactWordDebugKeepsStandardOutput) {
    TempDir dir;
    ScopedEnv registry("KV_REGISTRY_DB", dir.file("registry.db"));
    ScopedEnv temp("TMPDIR", dir.path());
    ScopedEnv home("HOME", dir.path());
    struct Case {
        std::vector<std::string> args;
        bool console;
    };
    const Case cases[] = {
        {{"debug"}, true}, {{"Debug"}, false}, {{"debug "}, false}, {{"debug", "x"}, false}, {{}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", KV_INSTALLER};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        int exitCode = -1;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(kv::platform::RunAndCapture(argv, out, exitCode));
        SCOPED_TRACE(out);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // no invisible window
        EXPECT_EQ(exitCode, 0);
        if (c.console) {
            EXPECT_EQ(out.rfind("test", 0), 0u);
            EXPECT_NE(out.find("is now enabled in the firewall"), std::string::npos);
        } else {
            EXPECT_EQ(out, "");
        }
    }
    // Every start past the single-instance check registers the program, before any window.
    kv::platform::RegValue value;
    EXPECT_EQ(kv::platform::Registry::Default().GetValue(
                  kv::platform::RegRoot::LocalMachine,
                  "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\StandardProfile\\"
                  "AuthorizedApplications\\List",
                  KV_INSTALLER, value),
              kv::platform::RegStatus::Ok);
    EXPECT_NE(value.data.find(":*:Enabled:Kestrovane_steup1.0.0.1"), std::string::npos) << value.data;
}

}  // namespace
