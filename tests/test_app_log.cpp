#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "support/TestEnv.h"

using namespace kvtest;

namespace {

// Runs kv-fetch (configuration and log only) in a given working folder; returns its exit code.
int RunFetch(const std::string& cwd, const std::string& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) _exit(126);
        const std::string bin = std::string(KV_BIN_DIR) + "/kv-fetch";
        ::execl(bin.c_str(), bin.c_str(), "--work", work.c_str(), "--no-download", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AppLog, LineFormatAppendAndNoStrayFile) {
    TempDir cwd;
    TempDir work;
    ASSERT_EQ(RunFetch(cwd.path(), work.path()), 0);
    ASSERT_EQ(RunFetch(cwd.path(), work.path()), 0);

    // Nothing is written into the working folder, before or after the log is configured.
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));

    std::istringstream in(ReadFile(work.file("kv-fetch.log")));
    const std::regex shape(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3}--\[Thread\]\(\d+\) (.*)$)");
    std::string line;
    std::vector<std::string> messages;
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        messages.push_back(m[1]);
    }
    // Two runs, each: the request line and the 17-line dump.
    ASSERT_EQ(messages.size(), 36u);
    EXPECT_EQ(messages[0], " Request For Product Config -- [Downloader Id]: 250 [Site Id]: 124 [Language Id]: 1033");
    EXPECT_EQ(messages[1], " Configure Load From File! ");
    EXPECT_EQ(messages[18], messages[0]);
    EXPECT_EQ(messages[19], messages[1]);
}

}  // namespace
