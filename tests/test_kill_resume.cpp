/*
 * Runs the fetch tool as a child process against a throttled in-process HTTP server and kills it
 * with SIGKILL after a random 150–700 ms, for up to 12 rounds. A last run is then left to finish,
 * and its output is compared with the served bytes. Every child is reaped with waitpid before the
 * next one starts, so two runs never write the output at once.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "support/TestEnv.h"
#include "support/TestHttpServer.h"

using namespace kvtest;

namespace {

// In the child, exit code 126 means stdout could not be sent to /dev/null and 127 means execl did
// not replace the process, so the parent can tell these apart from a failure of the tool.
pid_t StartFetch(const std::string& url, const std::string& out) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string bin = std::string(KV_BIN_DIR) + "/ovrix-fetch";
        if (!freopen("/dev/null", "w", stdout)) _exit(126);
        ::execl(bin.c_str(), bin.c_str(), url.c_str(), out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// A download killed with SIGKILL at random moments and started again ends byte-identical: the
// resume file never claims bytes that are not in the file.
TEST(KillAndResume, FinalFileIsByteIdentical) {
    TestHttpServer server;
    const std::string content = PatternBytes(24 * 1024 * 1024 + 333, 11);
    server.SetFile("/app.exe", content);
    FileFaults slow;
    slow.bytesPerSecond = 3 * 1024 * 1024;  // per connection: about 2.5 s for the whole file
    slow.chunkSize = 4096;
    server.SetFaults("/app.exe", slow);
    TempDir dir;
    const std::string out = dir.file("app.exe");
    // A fixed seed gives the same sequence of kill moments on every run.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> moment(150, 700);
    int kills = 0;
    for (int round = 0; round < 12; ++round) {
        const pid_t pid = StartFetch(server.url("/app.exe"), out);
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        int status = 0;
        // A child that ended by itself has finished the download, so it must have exited with 0
        // and no more kills are needed.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ++kills;
    }
    const pid_t pid = StartFetch(server.url("/app.exe"), out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // At least three kills are required, so resuming really happened more than once.
    EXPECT_GE(kills, 3);
    EXPECT_TRUE(ReadFile(out) == content);
}

}  // namespace
