// ovrix-fetch: the installer's supervised download as a command, for support staff, scripts and
// benchmarks. The resume file is OUTPUT.xml, so a second run resumes; the diagnostic log is
// OUTPUT.log. Exit status: 0 complete; 2, 3, 4, 5 for the results -1, -2, -3, -4.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "AppLog.h"
#include "DownLoadImpl.h"
#include "DownloadProgress.h"
#include "EventReporter.h"

namespace {

// Receives download progress callbacks, prints a line at most every 500 ms, and keeps the first
// and last samples for the average speed.
class ConsoleProgress : public kv::IDownloadProgressTarget {
public:
    void UpdateDownloadProgress(int64_t downloaded, int64_t total) override {
        const auto now = std::chrono::steady_clock::now();
        // The first sample's byte count is the baseline, so a resumed run measures only this run's
        // bytes. Resuming at 40 MB and ending at 100 MB after 30 s gives 2 MB/s.
        if (!started_) {
            started_ = true;
            first_ = downloaded;
            firstAt_ = now;
        }
        last_ = downloaded;
        lastAt_ = now;
        // printedAt_ starts at the clock's epoch, so the first callback always prints. The sample
        // where downloaded reaches total prints regardless of the interval.
        if (now - printedAt_ < std::chrono::milliseconds(500) && downloaded < total) return;
        printedAt_ = now;
        // downloaded is clamped to total so an overshoot shows 100 %. An unknown total of 0 shows
        // 0 %.
        const double percent = total > 0 ? 100.0 * static_cast<double>(std::min(downloaded, total)) / total : 0.0;
        std::printf("progress %lld / %lld bytes (%.1f%%)\n", static_cast<long long>(std::min(downloaded, total)),
                    static_cast<long long>(total), percent);
        std::fflush(stdout);
    }
    // Bytes per second that arrived in this run.
    double AverageSpeed() const {
        const double seconds = std::chrono::duration<double>(lastAt_ - firstAt_).count();
        // Zero with fewer than two distinct sample times.
        return seconds > 0 ? static_cast<double>(last_ - first_) / seconds : 0.0;
    }

private:
    bool started_ = false;
    int64_t first_ = 0;
    int64_t last_ = 0;
    std::chrono::steady_clock::time_point firstAt_, lastAt_, printedAt_;
};

int Usage() {
    std::cerr << "usage: ovrix-fetch [--threads N] URL OUTPUT\n";
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = kv::CDownLoadImpl::kWorkers;
    std::string url;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Without a following value, "--threads" falls through and is taken as the URL. A
        // non-numeric count becomes 0 through atoi and is rejected.
        if (arg == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
            if (threads < 1 || threads > 64) return Usage();
        } else if (url.empty()) {
            url = arg;
        } else if (output.empty()) {
            output = arg;
        } else {
            return Usage();
        }
    }
    if (url.empty() || output.empty()) return Usage();

    // A support tool reports no usage events.
    kv::SetUsageEventSink([](const kv::UsageEvent&, bool) { return 0; });
    kv::ConfigureAppLog(output + ".log", false);
    ConsoleProgress progress;
    // progress is a local object, so the target is cleared right after the download, before it
    // goes out of scope.
    kv::SetDownloadProgressTarget(&progress);

    const auto started = std::chrono::steady_clock::now();
    const int result = kv::CDownLoadImpl::SuperDownloadFile(url, output, threads, kv::SupervisionTimings{});
    kv::SetDownloadProgressTarget(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Speed is shown in MB/s of 1,048,576 bytes.
    std::printf("result %d after %.2f s, average speed %.2f MB/s\n", result, seconds,
                progress.AverageSpeed() / 1048576.0);
    // Maps the download result to the exit status. Any result not listed exits 1.
    switch (result) {
        case 1: return 0;
        case -1: return 2;
        case -2: return 3;
        case -3: return 4;
        case -4: return 5;
        default: return 1;
    }
}
