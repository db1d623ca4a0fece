/*
 * Downloads segments of a 1 500 000-byte file with CLibcurlTool into a local file filled with
 * zeros beforehand. The tests check which bytes land there, where each task's DownloadedPos ends
 * and which Range headers are sent. Servers that are slow, ignore ranges, fail, cut off, stall or
 * use TLS are all exercised. Each Fetch builds a fresh tool and resumes from the task's
 * DownloadedPos, so calling it twice with one task continues a partial segment. Plain GET and POST
 * and the log line written for each error code are checked on their own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "CLibcurlTool.h"
#include "platform/NamedLock.h"
#include "support/NginxServer.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"

using namespace kv;
using namespace kvtest;

namespace {

constexpr int64_t kSize = 1500000;  // one inner segment and a last one of 451 424 bytes + end

class SegmentDownload : public ::testing::Test {
protected:
    // The zeros let every byte a download does not write compare equal to '\0'. Opening with "rb+"
    // allows writing in place without truncating the file.
    void SetUp() override {
        content_ = PatternBytes(kSize);
        server_.SetFile("/app.exe", content_);
        local_ = dir_.file("app.exe");
        WriteFile(local_, std::string(kSize, '\0'));
        file_.reset(std::fopen(local_.c_str(), "rb+"));
        ASSERT_TRUE(file_);
    }

    // Inner segment k (1-based) or the last one, as the task generator makes them.
    static void MakeTask(DownloadTask& task, int k, bool last) {
        // With kSegmentSize at 1048576, segment 1 covers bytes 0–1048575, and the last segment, 2,
        // starts at 1048576 with EndPos set to kSize itself. DownloadedPos starts at StartPos, so
        // the first Fetch begins at the segment start.
        task.TaskId = k;
        task.StartPos = (k - 1) * kSegmentSize;
        task.EndPos = last ? kSize : k * kSegmentSize - 1;
        task.DownloadedPos = task.StartPos;
    }

    // The fflush pushes the written bytes out so that ReadFile in Local() sees them.
    int Fetch(const std::string& url, DownloadTask& task) {
        SegmentTarget target{&task, &platform::NamedLock("mutex_for_downloadthread"), fileno(file_.get()), kSize};
        CLibcurlTool tool;
        const int rc = tool.httpDownloadContent(url, task.DownloadedPos, task.EndPos, target);
        std::fflush(file_.get());
        return rc;
    }

    std::string Local() const { return ReadFile(local_); }

    TempDir dir_;
    TestHttpServer server_;
    std::string content_;
    std::string local_;
    std::unique_ptr<FILE, int (*)(FILE*)> file_{nullptr, &std::fclose};
};

TEST_F(SegmentDownload, ChunkedSegmentsLandWholeOnTestServerAndNginx) {
    FileFaults small;
    small.chunkSize = 1000;
    server_.SetFaults("/app.exe", small);
    TempDir root;
    WriteFile(root.file("app.exe"), content_);
    NginxServer nginx(root.path());
    ASSERT_TRUE(nginx.ok());

    // The same two segments are fetched from both servers, and the local file is zeroed again
    // first so the second server's bytes are checked on their own.
    for (const std::string& url : {server_.url("/app.exe"), nginx.url("/app.exe")}) {
        SCOPED_TRACE(url);
        WriteFile(local_, std::string(kSize, '\0'));
        DownloadTask inner;
        MakeTask(inner, 1, false);
        EXPECT_EQ(Fetch(url, inner), 0);
        // For an inner segment, DownloadedPos ends equal to EndPos, the index of its last byte.
        EXPECT_EQ(inner.DownloadedPos.load(), 1048575);
        DownloadTask last;
        MakeTask(last, 2, true);
        EXPECT_EQ(Fetch(url, last), 0);
        EXPECT_EQ(last.DownloadedPos.load(), 1500000);
        EXPECT_TRUE(Local() == content_);
    }

    // Only the test server records requests, so there is one per segment. The last Range ends at
    // kSize because MakeTask sets that as EndPos.
    const auto requests = server_.RequestsFor("/app.exe");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("range"), "bytes=0-1048575");
    EXPECT_EQ(requests[1].header("range"), "bytes=1048576-1500000");
    EXPECT_EQ(requests[0].header("user-agent"),
              "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/62.0.3202.75 Safari/537.36");
}

TEST_F(SegmentDownload, ServerIgnoringRangeCorruptsNoSegment) {
    FileFaults f;
    f.ignoreRange = true;
    server_.SetFaults("/app.exe", f);

    DownloadTask last;
    MakeTask(last, 2, true);
    // The server answers from byte 0 whatever range is asked for. For the last segment that start
    // does not match, so libcurl's write error 23 comes back, nothing is written and DownloadedPos
    // stays at StartPos.
    EXPECT_EQ(Fetch(server_.url("/app.exe"), last), 23);
    EXPECT_EQ(last.DownloadedPos.load(), last.StartPos);
    EXPECT_TRUE(Local() == std::string(kSize, '\0'));

    // The whole body is right for the first segment: it is written up to the segment's end.
    DownloadTask first;
    MakeTask(first, 1, false);
    // This body starts at segment 1's start. Writing stops at EndPos, and the call still returns
    // 23 because the body runs past the segment.
    EXPECT_EQ(Fetch(server_.url("/app.exe"), first), 23);
    EXPECT_EQ(first.DownloadedPos.load(), first.EndPos);
    const std::string local = Local();
    EXPECT_TRUE(local.compare(0, 1048576, content_, 0, 1048576) == 0);
    // Every byte past segment 1 stays zero, so the extra body never reaches segment 2's range.
    EXPECT_TRUE(local.compare(1048576, std::string::npos, std::string(kSize - 1048576, '\0')) == 0);
}

TEST_F(SegmentDownload, ErrorAnswerWritesNothing) {
    FileFaults f;
    f.errorStatus = 503;
    server_.SetFaults("/app.exe", f);
    DownloadTask first;
    MakeTask(first, 1, false);
    // An error status writes no body, and DownloadedPos stays at the segment start, 0.
    EXPECT_NE(Fetch(server_.url("/app.exe"), first), 0);
    EXPECT_EQ(first.DownloadedPos.load(), 0);
    EXPECT_TRUE(Local() == std::string(kSize, '\0'));
}

TEST_F(SegmentDownload, CutWithOneByteOutstandingIsNotCompleteAndResumes) {
    FileFaults f;
    // The segment holds kSegmentSize bytes, so closing after kSegmentSize - 1 leaves just its last
    // byte unsent. That must count as a failure and leave DownloadedPos short of EndPos.
    f.closeAfterBytes = kSegmentSize - 1;
    server_.SetFaults("/app.exe", f);
    DownloadTask first;
    MakeTask(first, 1, false);
    EXPECT_NE(Fetch(server_.url("/app.exe"), first), 0);
    EXPECT_NE(first.DownloadedPos.load(), first.EndPos);
    EXPECT_LT(first.DownloadedPos.load(), first.EndPos);

    // With the faults cleared, the same task is fetched again from where it stopped, and the whole
    // segment then matches.
    server_.SetFaults("/app.exe", FileFaults{});
    EXPECT_EQ(Fetch(server_.url("/app.exe"), first), 0);
    EXPECT_EQ(first.DownloadedPos.load(), first.EndPos);
    EXPECT_TRUE(Local().compare(0, 1048576, content_, 0, 1048576) == 0);
}

TEST_F(SegmentDownload, TimeOutMidSegmentKeepsTheBytesReceived) {
    FileFaults f;
    f.stallAfterBytes = 300000;
    server_.SetFaults("/app.exe", f);
    DownloadTask first;
    MakeTask(first, 1, false);
    // 28 is libcurl's time-out code. The 300000 bytes received before the stall stay written, and
    // DownloadedPos points just past them.
    EXPECT_EQ(Fetch(server_.url("/app.exe"), first), 28);
    EXPECT_EQ(first.DownloadedPos.load(), 300000);
    EXPECT_TRUE(Local().compare(0, 300000, content_, 0, 300000) == 0);
}

TEST_F(SegmentDownload, HttpsVerifiesThePeer) {
    TestHttpServer trusted(TestHttpServer::Tls{CertPath("server.pem"), CertPath("server.key")});
    TestHttpServer untrusted(TestHttpServer::Tls{CertPath("untrusted.pem"), CertPath("untrusted.key")});
    ASSERT_TRUE(trusted.ok());
    ASSERT_TRUE(untrusted.ok());
    trusted.SetFile("/app.exe", content_);
    untrusted.SetFile("/app.exe", content_);

    {
        // The system store does not know the test CA: verification is on.
        DownloadTask first;
        MakeTask(first, 1, false);
        EXPECT_EQ(Fetch(trusted.url("/app.exe"), first), 60);
    }
    // With KV_TLS_CA_FILE naming the test CA, the trusted server's certificate verifies and the
    // segment downloads completely.
    ScopedEnv ca("KV_TLS_CA_FILE", CertPath("ca.pem"));
    DownloadTask first;
    MakeTask(first, 1, false);
    EXPECT_EQ(Fetch(trusted.url("/app.exe"), first), 0);
    EXPECT_EQ(first.DownloadedPos.load(), first.EndPos);

    DownloadTask last;
    MakeTask(last, 2, true);
    // The untrusted server's certificate is not accepted with that CA, so 60 comes back and
    // segment 2's bytes stay zero.
    EXPECT_EQ(Fetch(untrusted.url("/app.exe"), last), 60);
    EXPECT_EQ(last.DownloadedPos.load(), last.StartPos);
    EXPECT_TRUE(Local().compare(1048576, std::string::npos, std::string(kSize - 1048576, '\0')) == 0);
}

TEST(CLibcurlTool, GetContentAndPost) {
    TestHttpServer server;
    server.SetCanned("/text", Response{200, {}, std::string("hello\0world", 11)});
    server.SetCanned("/post", Response{200, {}, "answer"});
    CLibcurlTool tool;
    std::string out;
    // The last two arguments bound the result: 0 and 3 give three bytes. With 100, the body is cut
    // at its zero byte, so the text stops there.
    EXPECT_EQ(tool.httpGetContent(server.url("/text"), 0, 3, out), 0);
    EXPECT_EQ(out, "hel");
    EXPECT_EQ(tool.httpGetContent(server.url("/text"), 0, 100, out), 0);
    EXPECT_EQ(out, "hello");  // cut at the zero byte

    std::string response = "prior:";
    // The answer is appended to the string passed in instead of replacing it.
    EXPECT_EQ(tool.httpPostContent(server.url("/post"), "a=1&b=2", response), 0);
    EXPECT_EQ(response, "prior:answer");
    const auto posts = server.RequestsFor("/post");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].body, "a=1&b=2");
    // Unlike segment downloads, POST sends no user-agent header.
    EXPECT_EQ(posts[0].header("user-agent"), "");

    // POST trusts the CA file it is given.
    TestHttpServer tls(TestHttpServer::Tls{CertPath("server.pem"), CertPath("server.key")});
    tls.SetCanned("/post", Response{200, {}, "secure"});
    response.clear();
    // Without a CA file, verification fails with 60 and nothing is added to response, so after the
    // second call it holds only "secure".
    EXPECT_EQ(tool.httpPostContent(tls.url("/post"), "x=1", response), 60);
    EXPECT_EQ(tool.httpPostContent(tls.url("/post"), "x=1", response, CertPath("ca.pem")), 0);
    EXPECT_EQ(response, "secure");
}

TEST(CLibcurlTool, FigureErrorLines) {
    LogCapture log;
    const std::pair<int, std::string> cases[] = {
        {1, " ProtoControl Unsupport!"},
        {4, " libcurl InitFailed\xEF\xBC\x8CPlease Try again!"},
        {6, " cannt resovlve server!"},
        {7, " Curl Connect Server Error"},
        {8, " FTP\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE9\x9D\x9E\xE6\xB3\x95\xE5\x9B\x9E\xE5\xA4\x8D"},
        {13, " Curl unknow error!"},
        {14, " Curl unknow error!"},
        {23, " \xE6\x8E\xA5\xE6\x94\xB6\xE6\x95\xB0\xE6\x8D\xAE\xE9\x94\x99\xE8\xAF\xAF"},
        {28, " Curl Time out"},
        {33, " \xE8\xAF\xB7\xE6\xB1\x82\xE7\x9A\x84\xE6\x95\xB0\xE6\x8D\xAE\xE8\x8C\x83\xE5\x9B\xB4\xE9\x94\x99\xE8\xAF\xAF"},
        {35, " Curl Else Error: 35"},
        {19, " Curl Else Error: 19"},
    };
    // figureError returns 1 for every code here and logs one line per call. Codes 13 and 14 share
    // a text, and codes without a text of their own log "Curl Else Error: " followed by the
    // number.
    for (const auto& c : cases) EXPECT_EQ(CLibcurlTool::figureError(c.first), 1);
    const auto messages = log.Messages();
    // Exactly one message per case, in call order, lets each message be matched to its code by
    // index.
    ASSERT_EQ(messages.size(), std::size(cases));
    for (size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i], cases[i].second) << cases[i].first;
}

}  // namespace
