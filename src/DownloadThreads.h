#pragma once
// The worker pool of a download: workers that sleep until given a task, run it once and go back
// to sleep; the pool's idle and busy lists; the download workers over the shared local file.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DownloadTask.h"
#include "platform/NamedLock.h"

namespace kv {

class CThread {
public:
    enum State { kEnd = 0, kAssigned = 1, kIdle = 2 };

    explicit CThread(platform::TimedLock& writeMutex);
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    int start();
    int assign(DownloadTask* task);
    // Asks the worker to end; it does so once its current run, if any, is over.
    void end();
    void join();
    int state() const { return state_.load(); }
    // Called on the worker's thread each time it comes back to idle.
    void setOnIdle(std::function<void()> onIdle) { onIdle_ = std::move(onIdle); }

protected:
    virtual int run() = 0;
    DownloadTask* task() const { return task_; }
    platform::TimedLock& writeMutex() const { return writeMutex_; }

private:
    void Loop();
    void Wake();

    std::function<void()> onIdle_;
    std::thread thread_;
    std::atomic<int> state_{kIdle};
    DownloadTask* task_ = nullptr;
    platform::TimedLock& writeMutex_;
    // The wake event: auto-reset, one assignment wakes its worker once.
    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    bool woken_ = false;
};

class CThreadManager {
public:
    CThreadManager();
    virtual ~CThreadManager();  // ends and joins every worker
    CThreadManager(const CThreadManager&) = delete;
    CThreadManager& operator=(const CThreadManager&) = delete;

    virtual int createThreads(int n) = 0;
    int assignTask(DownloadTask* task);
    void collectIdle();
    void stopIdle();
    // Sleeps until a worker comes back to idle or the time is up, whichever is first.
    void waitForIdleWorker(std::chrono::milliseconds timeout);
    bool hasBusy() const { return !busy_.empty(); }
    bool hasIdle() const { return !idle_.empty(); }
    size_t idleCount() const { return idle_.size(); }
    size_t busyCount() const { return busy_.size(); }

protected:
    void AddWorker(std::unique_ptr<CThread> worker);
    // Ends every worker and waits for it (a busy one after its current run).
    void EndAllWorkers();
    platform::TimedLock& writeMutex_;  // "mutex_for_downloadthread", shared by every pool

private:
    std::mutex idleMutex_;
    std::condition_variable idleCv_;
    uint64_t idleEvents_ = 0;
    uint64_t idleSeen_ = 0;
    std::vector<std::unique_ptr<CThread>> workers_;
    std::vector<CThread*> idle_;
    std::vector<CThread*> busy_;
};

class CDownloadThread : public CThread {
public:
    CDownloadThread(platform::TimedLock& writeMutex, int fd, const int64_t& contentLength);

protected:
    int run() override;

private:
    int fd_;
    const int64_t& contentLength_;
};

class CDownloadThreadManager : public CThreadManager {
public:
    // contentLength is the task manager's, read by the workers once the tasks exist.
    CDownloadThreadManager(std::string localPath, const int64_t& contentLength);
    ~CDownloadThreadManager() override;

    // Opens the local file (kept when it exists, created otherwise) and starts n workers;
    // 0 when the file cannot be opened.
    int createThreads(int n) override;
    // Pushes the written bytes to the disk.
    void syncFile();

private:
    std::string localPath_;
    const int64_t& contentLength_;
    int fd_ = -1;
};

}  // namespace kv
