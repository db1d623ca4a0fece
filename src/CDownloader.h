#pragma once
// One segmented download of one remote file into one local file: a task manager, a worker pool
// and the scheduler thread that hands out segments, keeps the progress record and saves the
// resume file.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "CDownloadTaskManager.h"
#include "DownloadThreads.h"

namespace kv {

struct DownloadInfo {
    uint64_t tick = 0;         // milliseconds of the last update
    int64_t downloaded = 0;    // the task manager's downloaded size then
    double percent = 0;        // of the content length, cut to two decimals
    int64_t downloadTime = 0;  // milliseconds over all runs
    int32_t requests = 0;      // requests made in this run

    // Bytes per second over the whole download time (0 while there is none).
    int64_t averageSpeed() const { return downloadTime == 0 ? 0 : downloaded / downloadTime * 1000; }
};

// Milliseconds of a monotonic clock.
uint64_t TickCount();

class CDownloader {
public:
    enum State { kStop = 0, kRunning = 1, kCreated = 2 };

    CDownloader(std::string remotePath, std::string localPath, std::string resumeFilePath, int threadCount);
    ~CDownloader();  // stops the scheduler and waits for it
    CDownloader(const CDownloader&) = delete;
    CDownloader& operator=(const CDownloader&) = delete;

    errorcode downloadInit(bool cdn, const std::string& caller);
    int start();
    int stop();
    int updateDownloadInfo();
    // Waits for the scheduler thread to end.
    void wait();

    DownloadInfo progress() const;
    int state() const { return state_.load(); }
    bool downloading() const { return downloading_.load(); }
    int32_t tasksCount() const { return tasks_.tasksCount(); }
    int64_t contentLength() const { return tasks_.contentLength(); }
    // Only once the scheduler has ended.
    bool allTasksFinished() const { return tasks_.isAllTaskFinished(); }

private:
    void downloaderThread();
    // Hands a snapshot of the positions to the saver; with wait, returns once it is on disk.
    void save(bool wait);
    void saverThread();

    std::string RemotePath;
    std::string LocalPath;
    std::string ResumeFilePath;
    int threadCount_;
    std::atomic<int> state_{kCreated};
    std::atomic<bool> downloading_{false};
    mutable std::mutex progressMutex_;
    DownloadInfo progress_;
    CDownloadTaskManager tasks_;
    CDownloadThreadManager pool_;
    // The saver: syncs the file's data, then writes the resume file, off the dispatch path.
    std::mutex saveMutex_;
    std::condition_variable saveCv_;
    std::string pendingSave_;
    bool havePendingSave_ = false;
    bool saving_ = false;
    bool saverStop_ = false;
    std::thread saver_;
    std::thread scheduler_;  // last: it starts in the constructor and uses all of the above
};

}  // namespace kv
