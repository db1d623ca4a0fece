/*
 * Runs the C client program as a child through popen, passing it the shared library's path, while
 * a ServiceFixture server answers. It then checks the child's exit status, its printed lines, and
 * the requests the library sent.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/ServiceFixture.h"

using namespace kvtest;

namespace {

TEST(WeblogSharedLibrary, CProgramRecordsAUserLog) {
    ServiceFixture f;
    f.server.SetCanned("/QueryDownloader", Response{200, {}, "<Info/>"});
    f.server.SetCanned("/AddUserLog", Response{200, {}, "1"});
    // KV_BIN_DIR and KV_LIB_DIR come from the build; the library path is the client's only
    // argument.
    const std::string command = std::string(KV_BIN_DIR) + "/weblog_c_client " + KV_LIB_DIR + "/libweblog.so";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string printed;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out) != nullptr) printed += buf;
    const int status = ::pclose(out);
    // Prints the child's output when the exit check fails.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    EXPECT_EQ(printed, "QueryDownloader 0 <Info/>\nNSISLog 0\n");

    // The identity was made (first run), then the user log recorded; unloading waited for it.
    const auto add = f.server.RequestsFor("/AddUserLog");
    ASSERT_EQ(add.size(), 1u);
    // NSISLog's first argument 10202 arrives as OP_ID=00010202, and 250 as SoftWareID.
    EXPECT_NE(add[0].target.find("&OP_ID=00010202&SoftWareID=00000250&UseTime="), std::string::npos);
    // 1001 is the user id a first run hands out.
    EXPECT_NE(add[0].target.find("USER_ID=1001&"), std::string::npos);
    // The discovery file was requested three times, the same count a failing fetch gives in
    // DiscoveryFile.
    EXPECT_EQ(f.server.RequestsFor("/downloads/service/softwarelog.txt").size(), 3u);
}

}  // namespace
