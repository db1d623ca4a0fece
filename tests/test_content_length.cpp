/*
 * Checks CDownloadTaskManager::getContentLength, the size probe that follows redirects, against
 * TestHttpServer instances and nginx. Each test checks the returned size, the transfer code left
 * in rc, and where needed the address remotePath reports afterwards. The output paths are
 * /dev/null because only the probe runs.
 */
#include <gtest/gtest.h>

#include "CDownloadTaskManager.h"
#include "support/NginxServer.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"

using namespace kv;
using namespace kvtest;

namespace {

int64_t Probe(CDownloadTaskManager& manager, int& rc) { return manager.getContentLength(rc); }

// A relative Location from a is resolved against a, then an absolute one moves the probe to b;
// remotePath then holds b's address, not the one given to the constructor.
TEST(GetContentLength, FollowsRedirectsAndKeepsTheFinalAddress) {
    TestHttpServer a;
    TestHttpServer b;
    b.SetFile("/files/app.exe", PatternBytes(123456));
    a.AddRedirect("/app.exe", "/hop2", 301);                          // relative
    a.AddRedirect("/hop2", b.url("/files/app.exe"), 302);             // absolute, other host
    CDownloadTaskManager manager(a.url("/app.exe"), "/dev/null", "/dev/null.xml");
    int rc = -1;
    EXPECT_EQ(Probe(manager, rc), 123456);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(manager.remotePath(), b.url("/files/app.exe"));
}

// Both the redirect and the file answer use lower-case header names, so the probe must find
// Location and the size without regard to case.
TEST(GetContentLength, LowerCaseHeaderNames) {
    TestHttpServer server;
    FileFaults lower;
    lower.lowerCaseHeaders = true;
    server.SetFaults("/start", lower);
    server.SetFaults("/app.exe", lower);
    server.AddRedirect("/start", server.url("/app.exe"));
    server.SetFile("/app.exe", PatternBytes(4242));
    CDownloadTaskManager manager(server.url("/start"), "/dev/null", "/dev/null.xml");
    int rc = -1;
    EXPECT_EQ(Probe(manager, rc), 4242);
    EXPECT_EQ(manager.remotePath(), server.url("/app.exe"));
}

// "/both" has a one-byte body and Content-Range total 777777, and the total is what comes back; a
// 404 or an unknown path still leaves rc 0 with size 0.
TEST(GetContentLength, SizeRules) {
    TestHttpServer server;
    server.SetCanned("/both", Response{200, {{"Content-Range", "bytes 0-0/777777"}}, "x"});
    server.SetCanned("/nosize", Response{200, {}, ""});
    server.SetFile("/missing-error", "");
    FileFaults error;
    error.errorStatus = 404;
    server.SetFaults("/missing-error", error);
    struct Case {
        const char* path;
        int64_t size;
    };
    // "/nosize" still carries Content-Length: 0 from the server: a size of 0 is no size.
    for (const Case& c : {Case{"/both", 777777}, Case{"/nosize", 0}, Case{"/missing-error", 0}, Case{"/none", 0}}) {
        CDownloadTaskManager manager(server.url(c.path), "/dev/null", "/dev/null.xml");
        int rc = -1;
        EXPECT_EQ(Probe(manager, rc), c.size) << c.path;
        EXPECT_EQ(rc, 0) << c.path;
    }
}

// Two paths point at each other, so the probe stops with size 0 and code 47.
TEST(GetContentLength, RedirectLoopEndsWithNoSize) {
    TestHttpServer server;
    server.AddRedirect("/a", "/b");
    server.AddRedirect("/b", "/a");
    CDownloadTaskManager manager(server.url("/a"), "/dev/null", "/dev/null.xml");
    int rc = 0;
    EXPECT_EQ(Probe(manager, rc), 0);
    EXPECT_EQ(rc, 47);  // too many redirects
}

// Nothing listens on the free port, so the probe returns 0 and rc holds the transfer code 7.
TEST(GetContentLength, UnreachableServerGivesTheTransferCode) {
    const int port = FreeLoopbackPort();
    CDownloadTaskManager manager("http://127.0.0.1:" + std::to_string(port) + "/x", "/dev/null", "/dev/null.xml");
    int rc = 0;
    EXPECT_EQ(Probe(manager, rc), 0);
    EXPECT_EQ(rc, 7);
}

TEST(GetContentLength, AgainstNginx) {
    TempDir root;
    WriteFile(root.file("app.exe"), PatternBytes(2 * 1024 * 1024 + 5));
    NginxServer nginx(root.path());
    ASSERT_TRUE(nginx.ok());
    CDownloadTaskManager manager(nginx.url("/app.exe"), "/dev/null", "/dev/null.xml");
    int rc = -1;
    EXPECT_EQ(Probe(manager, rc), 2 * 1024 * 1024 + 5);
    EXPECT_EQ(rc, 0);
}

}  // namespace
