/*
 * Checks the segmented download engine: how CDownloadTaskManager splits a file into tasks of one
 * MiB, how CDownLoadImpl::SuperDownloadFile drives workers against TestHttpServer and nginx,
 * resuming from the task file written beside the output with ".xml" appended, the result code for
 * each kind of failure, the CDownloadThreadManager worker pool, and checkMD5. EventRecorder
 * catches the reported events and ProgressLog the progress callbacks, so the tests check the
 * numbers the engine reports as well as the bytes on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "CDownloadTaskManager.h"
#include "CDownloader.h"
#include "DownLoadImpl.h"
#include "DownloadProgress.h"
#include "platform/SystemFacts.h"
#include "support/EventRecorder.h"
#include "support/NginxServer.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"

using namespace kv;
using namespace kvtest;

namespace {

constexpr int64_t MiB = 1024 * 1024;
const SupervisionTimings kQuick{300, 1500, 2};

// The codes the tests below expect: 1 on success, -1 with no size or no local file, -2 with no
// network, -3 when segments stall or keep failing, -4 once the failure limit for addresses
// containing "cdn" is passed.
int Fetch(const std::string& url, const std::string& path, const SupervisionTimings& t = kQuick) {
    return CDownLoadImpl::SuperDownloadFile(url, path, CDownLoadImpl::kWorkers, t);
}

// Registers itself as the progress target for its whole lifetime and clears it on destruction;
// updates can come from worker threads, so each is taken under the mutex.
class ProgressLog : public IDownloadProgressTarget {
public:
    ProgressLog() { SetDownloadProgressTarget(this); }
    ~ProgressLog() override { SetDownloadProgressTarget(nullptr); }
    void UpdateDownloadProgress(int64_t downloaded, int64_t total) override {
        std::lock_guard<std::mutex> lock(mutex_);
        last = {downloaded, total};
        ++count;
    }
    std::mutex mutex_;
    std::pair<int64_t, int64_t> last{-1, -1};
    int count = 0;
};

TEST(TaskLayout, GeneratedTasksForEachSize) {
    TestHttpServer server;
    EventRecorder events;
    struct Case {
        int64_t size;
        int32_t tasks;
        int64_t lastStart;
    };
    // Whole MiB tasks, with the remainder added to the last: anything below 2 MiB stays one task,
    // 3 MiB gives three with the last at 2 MiB, and 10 MiB + 5 gives ten with the last at 9 MiB.
    const Case cases[] = {{1, 1, 0},           {MiB - 1, 1, 0},         {MiB, 1, 0},
                          {MiB + 1, 1, 0},     {500000, 1, 0},          {3 * MiB, 3, 2 * MiB},
                          {10 * MiB + 5, 10, 9 * MiB}};
    for (const auto& c : cases) {
        server.SetFile("/f", std::string(static_cast<size_t>(c.size), 'x'));
        CDownloadTaskManager tm(server.url("/f"), "/dev/null", "/nonexistent/x.xml");
        ASSERT_EQ(tm.generateDownloadTask(false, ""), DOWNLOAD_OK);
        ASSERT_EQ(tm.tasksCount(), c.tasks) << c.size;
        const auto& tasks = tm.tasks();
        // Every task but the last spans i·MiB to (i+1)·MiB − 1, an inclusive end.
        for (size_t i = 0; i + 1 < tasks.size(); ++i) {
            EXPECT_EQ(tasks[i]->StartPos, static_cast<int64_t>(i) * MiB);
            EXPECT_EQ(tasks[i]->EndPos, static_cast<int64_t>(i + 1) * MiB - 1);
        }
        // The last task ends at the file size itself, not size − 1: a one-byte file gives StartPos
        // 0 and EndPos 1.
        EXPECT_EQ(tasks.back()->StartPos, c.lastStart) << c.size;
        EXPECT_EQ(tasks.back()->EndPos, c.size) << c.size;
        // Dispatch takes the last segment first.
        EXPECT_EQ(tm.getTask()->TaskId, c.tasks);
    }
    EXPECT_TRUE(events.Find("GetSize", "").empty());  // no caller text, no event
}

// A missing file fails the probe with GET_CONTENT_LENGTH_FAILED; the caller text given to
// generateDownloadTask becomes the event's second key.
TEST(TaskLayout, SizeProbeRecordsAndEvent) {
    TestHttpServer server;
    EventRecorder events;
    CDownloadTaskManager missing(server.url("/none"), "/dev/null", "/nonexistent/x.xml");
    EXPECT_EQ(missing.generateDownloadTask(true, "Download"), GET_CONTENT_LENGTH_FAILED);
    server.SetFile("/f", "abc");
    CDownloadTaskManager ok(server.url("/f"), "/dev/null", "/nonexistent/x.xml");
    EXPECT_EQ(ok.generateDownloadTask(false, "Test"), DOWNLOAD_OK);
    // The label has five slots: the 404 fills all five with "error:" and code 0, while a first-try
    // success writes "Success" and leaves the rest "Null".
    const auto a = events.Find("GetSize", "Download");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].event.label, "error:0/error:0/error:0/error:0/error:0");  // 404: no size, transfer fine
    const auto b = events.Find("GetSize", "Test");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].event.label, "Success/Null/Null/Null/Null");
    // The call given false as its first argument records its event without sendNow.
    EXPECT_FALSE(b[0].sendNow);
}

// Sizes around the one-MiB boundary, the same content on both servers, and a pattern seeded by
// size so each file differs; each run must match byte for byte and end with a progress report of
// the full size in both fields.
TEST(SuperDownload, ByteIdenticalOnNginxAndTheTestServer) {
    EventRecorder events;
    TempDir root;
    TestHttpServer server;
    NginxServer nginx(root.path());
    ASSERT_TRUE(nginx.ok());
    for (const int64_t size : {int64_t{1}, MiB - 1, MiB, MiB + 1, 3 * MiB, 10 * MiB + 5}) {
        const std::string content = PatternBytes(static_cast<size_t>(size), static_cast<unsigned>(size));
        const std::string name = "/f" + std::to_string(size) + ".exe";
        WriteFile(root.file(name.substr(1)), content);
        server.SetFile(name, content);
        for (const std::string& url : {nginx.url(name), server.url(name)}) {
            TempDir out;
            ProgressLog progress;
            ASSERT_EQ(Fetch(url, out.file("a.exe")), 1) << url;
            EXPECT_TRUE(ReadFile(out.file("a.exe")) == content) << url;
            EXPECT_EQ(progress.last.first, size);
            EXPECT_EQ(progress.last.second, size);
        }
    }
    // The rate report of a completed download.
    const auto speed = events.Find("DownloadSpeed", "Server");
    ASSERT_FALSE(speed.empty());
    // The speed label has one decimal and no space before MB/s, while DownloadRateMax puts a space
    // there.
    EXPECT_TRUE(std::regex_match(speed[0].event.label, std::regex(R"(\d+\.\dMB/s)"))) << speed[0].event.label;
    // The first recorded event of TotalRequestTimes reads "1".
    EXPECT_EQ(events.Find("DownloaderInfo", "TotalRequestTimes")[0].event.label, "1");
    EXPECT_TRUE(std::regex_match(events.Find("DownloaderInfo00", "DownloadRateMax")[0].event.label,
                                 std::regex(R"(\d+\.\d MB/s)")));
}

// Downloads once, then rewrites the resume file so that some tasks are missing again.
class ResumeTest : public ::testing::Test {
protected:
    // 5 MiB + 77 bytes makes five tasks, the last running from 4 MiB to the end; requests are
    // cleared so each test sees only those of its own run.
    void SetUp() override {
        content_ = PatternBytes(static_cast<size_t>(5 * MiB + 77), 7);
        server_.SetFile("/app.exe", content_);
        path_ = dir_.file("app.exe");
        ASSERT_EQ(Fetch(server_.url("/app.exe"), path_), 1);
        server_.ClearRequests();
    }
    std::string Resume() const { return ReadFile(path_ + ".xml"); }
    void SetResume(const std::string& text) const { WriteFile(path_ + ".xml", text); }
    // Marks task k (1-based) as untouched and zeroes its bytes.
    void Forget(int k) {
        // Takes the text from the nearest <Task> before the task's <TaskId> up to that id, resets
        // DownloadedPos there to the task start and TaskStatus to 0, then zeroes the task's bytes
        // so a resumed run must fetch them again; for k = 2 that is offsets 1048576 up to 2097152.
        std::string xml = Resume();
        const size_t at = xml.find("<TaskId>" + std::to_string(k) + "</TaskId>");
        const size_t start = xml.rfind("<Task>", at);
        const int64_t startPos = (k - 1) * MiB;
        std::string task = xml.substr(start, at - start);
        task = std::regex_replace(task, std::regex("<DownloadedPos>\\d+</DownloadedPos>"),
                                  "<DownloadedPos>" + std::to_string(startPos) + "</DownloadedPos>");
        task = std::regex_replace(task, std::regex("<TaskStatus>1</TaskStatus>"), "<TaskStatus>0</TaskStatus>");
        SetResume(xml.substr(0, start) + task + xml.substr(at));
        std::string bytes = ReadFile(path_);
        // The min keeps the fill inside the file.
        const int64_t end = std::min<int64_t>(static_cast<int64_t>(bytes.size()), k * MiB);
        std::fill(bytes.begin() + startPos, bytes.begin() + end, '\0');
        WriteFile(path_, bytes);
    }
    // Only GETs carry segments; HEAD size probes are skipped.
    std::vector<std::string> Ranges() const {
        std::vector<std::string> out;
        for (const auto& r : server_.RequestsFor("/app.exe"))
            if (r.method == "GET") out.push_back(r.header("range"));
        return out;
    }

    EventRecorder events_;
    TestHttpServer server_;
    TempDir dir_;
    std::string content_;
    std::string path_;
};

// Exactly the two forgotten ranges must be asked for; they are sorted because workers run
// concurrently.
TEST_F(ResumeTest, CompleteTasksAreNeverRequestedAgain) {
    Forget(2);
    Forget(4);
    LogCapture log;
    ASSERT_EQ(Fetch(server_.url("/app.exe"), path_), 1);
    EXPECT_TRUE(ReadFile(path_) == content_);
    auto ranges = Ranges();
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=1048576-2097151", "bytes=3145728-4194303"}));
    const auto lines = log.Messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), " Load tasks from file success!"), lines.end());
}

// With every task complete no GET is sent, progress still reports the full size, and no second
// speed event appears.
TEST_F(ResumeTest, EverythingCompleteReturnsAtOnceWithoutRates) {
    ProgressLog progress;
    ASSERT_EQ(Fetch(server_.url("/app.exe"), path_), 1);
    EXPECT_TRUE(Ranges().empty());
    EXPECT_EQ(progress.last.first, static_cast<int64_t>(content_.size()));
    EXPECT_EQ(events_.Find("DownloadSpeed", "Server").size(), 1u);  // only the first run's
}

TEST_F(ResumeTest, InvalidResumeFilesAreDroppedAndRegenerated) {
    const std::string good = Resume();
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    // Each case spoils one thing the resume check tests: the server size, the first task id, the
    // gap between tasks, a position outside its task, the XML itself, or the presence of the
    // output file.
    const Case cases[] = {
        {"size changed", [&] { server_.SetFile("/app.exe", content_ + "more"); }},
        {"first task id 2", [&] { SetResume(std::regex_replace(good, std::regex("<TaskId>1</TaskId>"), "<TaskId>2</TaskId>")); }},
        {"gap", [&] { SetResume(std::regex_replace(good, std::regex("<StartPos>2097152</StartPos>"), "<StartPos>2097153</StartPos>")); }},
        {"position outside", [&] { SetResume(std::regex_replace(good, std::regex("<DownloadedPos>1048575</DownloadedPos>"), "<DownloadedPos>9999999</DownloadedPos>")); }},
        {"not xml", [&] { SetResume("garbage"); }},
        {"local file gone", [&] { std::filesystem::remove(path_); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Task file, server file and output are restored before each spoil so one case cannot leak
        // into the next.
        SetResume(good);
        server_.SetFile("/app.exe", content_);
        WriteFile(path_, content_);
        c.spoil();
        server_.ClearRequests();
        LogCapture log;
        ASSERT_EQ(Fetch(server_.url("/app.exe"), path_), 1);
        const auto lines = log.Messages();
        EXPECT_NE(std::find(lines.begin(), lines.end(), " taskinfo file error"), lines.end());
        // A dropped task file means all five tasks are fetched again.
        EXPECT_EQ(Ranges().size(), 5u);
        const std::string now = ReadFile(path_);
        // Only the prefix is compared because in "size changed" the server file is four bytes
        // longer.
        EXPECT_TRUE(now.compare(0, content_.size(), content_) == 0);
    }
}

// Each response is cut after 300000 body bytes, so one MiB needs at least four requests, each
// going on where the last stopped; three tasks thus give more than ten.
TEST(SuperDownload, ServerClosingMidSegmentStillGivesTheWholeFile) {
    EventRecorder events;
    TestHttpServer server;
    const std::string content = PatternBytes(static_cast<size_t>(3 * MiB + 11), 3);
    server.SetFile("/app.exe", content);
    FileFaults f;
    f.closeAfterBytes = 300000;
    server.SetFaults("/app.exe", f);
    TempDir out;
    ASSERT_EQ(Fetch(server.url("/app.exe"), out.file("a.exe")), 1);
    EXPECT_TRUE(ReadFile(out.file("a.exe")) == content);
    EXPECT_GT(server.RequestsFor("/app.exe").size(), 10u);
}

// Every ranged GET gets a 200 with the whole file, and the engine stops with -3.
TEST(SuperDownload, ServerIgnoringRangeEndsWithoutACorruptFile) {
    EventRecorder events;
    TestHttpServer server;
    const std::string content = PatternBytes(static_cast<size_t>(3 * MiB), 4);
    server.SetFile("/app.exe", content);
    FileFaults f;
    f.ignoreRange = true;
    server.SetFaults("/app.exe", f);
    TempDir out;
    EXPECT_EQ(Fetch(server.url("/app.exe"), out.file("a.exe")), -3);
    const std::string got = ReadFile(out.file("a.exe"));
    // Only the first segment could be taken from a whole-file answer; nothing else was written.
    EXPECT_TRUE(got.compare(0, MiB, content, 0, MiB) == 0);
    EXPECT_EQ(got.find_first_not_of('\0', MiB), std::string::npos);
}

// With stallAfterBytes 0 the headers arrive but no body, so the supervision timings end the run
// with one NoDownloadSpeed event and -3.
TEST(SuperDownload, SilentServerGivesTheStallEventThenMinusThree) {
    EventRecorder events;
    TestHttpServer server;
    server.SetFile("/app.exe", PatternBytes(2 * MiB));
    FileFaults f;
    f.stallAfterBytes = 0;
    server.SetFaults("/app.exe", f);
    TempDir out;
    EXPECT_EQ(Fetch(server.url("/app.exe"), out.file("a.exe")), -3);
    const auto stall = events.Find("DownloaderInfo00", "NoDownloadSpeed");
    ASSERT_EQ(stall.size(), 1u);
    EXPECT_FALSE(stall[0].sendNow);
    // The stop saved the progress for a later run.
    EXPECT_NE(ReadFile(out.file("a.exe.xml")).find("<TasksCount>2</TasksCount>"), std::string::npos);
}

// Both 4 MiB files have every segment request closed before any body; only the name containing
// "cdn" stops with -4, logging a failure count of at least 13 against the limit of 3 × 4, while
// the plain name ends with -3.
TEST(SuperDownload, CdnLimitEndsWithMinusFourOnlyForCdnAddresses) {
    EventRecorder events;
    TestHttpServer server;
    for (const char* name : {"/cdn.app.exe", "/plain.exe"}) server.SetFile(name, PatternBytes(4 * MiB));
    FileFaults f;
    f.closeAfterBytes = 0;  // every segment request fails, the size probe does not
    server.SetFaults("/cdn.app.exe", f);
    server.SetFaults("/plain.exe", f);
    TempDir out;
    LogCapture log;
    EXPECT_EQ(Fetch(server.url("/cdn.app.exe"), out.file("a.exe")), -4);
    bool logged = false;
    for (const auto& line : log.Messages()) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex(R"( ---cdn fail:(\d+) > 3 \* 4)"))) {
            logged = true;
            EXPECT_GE(std::stoi(m[1]), 13);
        }
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(Fetch(server.url("/plain.exe"), out.file("b.exe")), -3);
}

TEST(SuperDownload, NoNetworkGivesMinusTwo) {
    EventRecorder events;
    TestHttpServer server;
    server.SetFile("/app.exe", PatternBytes(MiB));
    // The probe is reset to nullptr after the EXPECT, which does not abort, so later tests get the
    // default check.
    platform::SetNetworkAliveProbe([] { return false; });
    TempDir out;
    EXPECT_EQ(Fetch(server.url("/app.exe"), out.file("a.exe")), -2);
    platform::SetNetworkAliveProbe(nullptr);
}

TEST(SuperDownload, NoSizeGivesMinusOne) {
    EventRecorder events;
    TestHttpServer server;
    TempDir out;
    // Both a 404 size probe and an output folder that does not exist give -1.
    EXPECT_EQ(Fetch(server.url("/missing.exe"), out.file("a.exe")), -1);
    EXPECT_EQ(Fetch(server.url("/x"), "/nonexistent-dir/a.exe"), -1);  // local file cannot be opened
}

// Tasks with StartPos, EndPos and DownloadedPos all 0 are complete, so each assignTask makes a
// worker busy without a request, and RequestTimes stays 0.
TEST(WorkerPool, AssignsOnlyWhatIsPendingAndEndsIdleWorkers) {
    TempDir dir;
    int64_t length = 10;
    CDownloadThreadManager pool(dir.file("f"), length);
    ASSERT_EQ(pool.createThreads(10), 10);
    DownloadTask tasks[3];
    for (auto& t : tasks) {
        t.StartPos = 0;
        t.EndPos = 0;
        t.DownloadedPos = 0;  // complete: a worker marks it without a request
    }
    for (auto& t : tasks) EXPECT_EQ(pool.assignTask(&t), 1);
    EXPECT_EQ(pool.busyCount(), 3u);
    EXPECT_EQ(pool.idleCount(), 7u);
    // Calls collectIdle every 5 ms, at most 200 times or about a second, until finished workers
    // are back in the idle set.
    for (int i = 0; i < 200 && pool.busyCount() > 0; ++i) {
        pool.collectIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(pool.idleCount(), 10u);
    for (auto& t : tasks) {
        EXPECT_EQ(t.TaskStatus.load(), 1);
        EXPECT_EQ(t.RequestTimes.load(), 0);
    }
    pool.stopIdle();  // the destructor then joins every worker
}

TEST(CheckMd5, DigestsRecordAndLogs) {
    TempDir dir;
    const std::string path = dir.file("app.exe");
    WriteFile(path, "hello world");
    const std::string digest = "5eb63bbbe01eeed093cb22bb8f5acdc3";
    struct Case {
        std::string md5;
        std::string extra;
        int result;
    };
    // A match in either digest gives 1; upper-case text, two empty digests, or two non-matching
    // ones give 0.
    const Case cases[] = {{digest, "", 1},
                          {"", digest, 1},
                          {"5EB63BBBE01EEED093CB22BB8F5ACDC3", "", 0},
                          {"", "", 0},
                          {"00000000000000000000000000000000", "x", 0}};
    for (const auto& c : cases) {
        // The .db file is deleted first, so each case shows checkMD5 writing "version###digest"
        // whatever the result.
        std::filesystem::remove(path + ".db");
        EXPECT_EQ(CDownLoadImpl::checkMD5(path, c.md5, c.extra, "1.0.0.0"), c.result) << c.md5 << "/" << c.extra;
        EXPECT_EQ(ReadFile(path + ".db"), "1.0.0.0###" + digest);
    }
    LogCapture log;
    // A missing file returns 0, writes no .db, and its first log line gives the path and code 2.
    EXPECT_EQ(CDownLoadImpl::checkMD5(dir.file("missing.exe"), digest, "", "1"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.exe.db")));
    ASSERT_FALSE(log.Messages().empty());
    EXPECT_EQ(log.Messages()[0], " [Error] : Error opening file " + dir.file("missing.exe") + " ErrorCode 2");

    // A successful check logs five lines: the first carries the 11-byte size, the fourth the
    // digest, and the last an empty version for this plain-text file.
    LogCapture log2;
    CDownLoadImpl::checkMD5(path, digest, "", "1");
    const auto lines = log2.Messages();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], " checkMD5 ok1: 11 , 0");
    EXPECT_EQ(lines[3], " MD5 hash of file " + path + " is " + digest);
    EXPECT_EQ(lines[4], " Version of file " + path + " is ");
}

}  // namespace
