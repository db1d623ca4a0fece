/*
 * Runs one download with a scheduler thread and a saver thread, both started by the constructor.
 * The scheduler idles until start, then loops: it collects workers that came back, requeues
 * unfinished tasks, refreshes progress and hands pending tasks to idle workers. Each time the
 * percentage passes another tenth, it queues a resume snapshot. Snapshots reach the saver through
 * pendingSave_ under saveMutex_, and the saver syncs the local file before replacing the resume
 * file. downloadInit must succeed before start. Either stop or running out of work makes the
 * scheduler wait for busy workers, save and return.
 */
#include "CDownloader.h"

#include <chrono>
#include <cmath>

#include "AppLog.h"

namespace kv {

// steady_clock never goes backwards, so the differences taken in updateDownloadInfo cannot turn
// negative when the wall clock changes.
uint64_t TickCount() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

CDownloader::CDownloader(std::string remotePath, std::string localPath, std::string resumeFilePath, int threadCount)
    : RemotePath(std::move(remotePath)),
      LocalPath(std::move(localPath)),
      ResumeFilePath(std::move(resumeFilePath)),
      threadCount_(threadCount),
      tasks_(RemotePath, LocalPath, ResumeFilePath),
      pool_(LocalPath, tasks_.contentLengthRef()) {
    progress_.tick = TickCount();
    // The scheduler stays idle in kCreated, polling every millisecond, until start or stop changes
    // state_.
    saver_ = std::thread([this] { saverThread(); });
    scheduler_ = std::thread([this] { downloaderThread(); });
}

CDownloader::~CDownloader() {
    // The scheduler is joined before the saver is stopped because its last steps call save(true),
    // which waits for the saver; stopping the saver first would leave that wait hanging.
    stop();
    wait();
    {
        std::lock_guard<std::mutex> lock(saveMutex_);
        saverStop_ = true;
    }
    saveCv_.notify_all();
    if (saver_.joinable()) saver_.join();
}

void CDownloader::saverThread() {
    std::unique_lock<std::mutex> lock(saveMutex_);
    for (;;) {
        // Wakes for a queued snapshot or for stop; a queued snapshot is still written before the
        // thread exits.
        saveCv_.wait(lock, [this] { return havePendingSave_ || saverStop_; });
        if (!havePendingSave_) return;
        const std::string text = std::move(pendingSave_);
        havePendingSave_ = false;
        saving_ = true;
        // The lock is released during the disk work so that save can queue a newer snapshot
        // meanwhile; saving_ tells waiters that a write is still under way.
        lock.unlock();
        // The bytes the snapshot claims reach the disk before the resume file says so.
        pool_.syncFile();
        tasks_.writeResumeFile(text);
        lock.lock();
        saving_ = false;
        saveCv_.notify_all();
    }
}

void CDownloader::wait() {
    if (scheduler_.joinable()) scheduler_.join();
}

errorcode CDownloader::downloadInit(bool cdn, const std::string& caller) {
    // Creating no worker threads is reported as a failure to open the local file.
    if (pool_.createThreads(threadCount_) == 0) return OPEN_LOCAL_FILE_FAILED;
    const errorcode rc = tasks_.loadDownloadTask(cdn, caller);
    if (rc == DOWNLOAD_OK) {
        downloading_ = false;
        return DOWNLOAD_OK;
    }
    LOG(INFO) << " [Error]: " << "error to loadDownloadTask";
    return rc;
}

int CDownloader::start() {
    state_ = kRunning;
    return 1;
}

int CDownloader::stop() {
    state_ = kStop;
    return 1;
}

DownloadInfo CDownloader::progress() const {
    std::lock_guard<std::mutex> lock(progressMutex_);
    return progress_;
}

int CDownloader::updateDownloadInfo() {
    const uint64_t now = TickCount();
    const int64_t downloaded = tasks_.getDownloadedSize();
    std::lock_guard<std::mutex> lock(progressMutex_);
    // A second call within the same millisecond changes nothing.
    if (now == progress_.tick) return 1;
    DownloadInfo next;
    // The elapsed milliseconds are added to the task manager's total, which the resume file
    // carries over.
    next.downloadTime = tasks_.addDownloadTime(static_cast<int64_t>(now - progress_.tick));
    const int64_t length = tasks_.contentLength();
    // Truncated rather than rounded to two decimals: 1234567 of 10000000 bytes gives 1234.567,
    // truncated to 1234, so 12.34; a length of 0 gives 0.
    next.percent = length == 0 ? 0.0
                               : std::trunc(static_cast<double>(downloaded) / static_cast<double>(length) * 10000.0) / 100.0;
    next.requests = tasks_.getTotalRequestTimes();
    next.tick = now;
    next.downloaded = downloaded;
    progress_ = next;
    return 1;
}

void CDownloader::save(bool wait) {
    // A run that has no tasks (its size probe failed) has no progress to record, and writing
    // an empty file would throw away the progress of an earlier run.
    if (tasks_.tasks().empty()) return;
    std::string text = tasks_.resumeSnapshot();
    std::unique_lock<std::mutex> lock(saveMutex_);
    pendingSave_ = std::move(text);  // a newer picture replaces one not yet written
    havePendingSave_ = true;
    saveCv_.notify_all();
    // With wait, returns only once this snapshot or a newer one has been written and no write is
    // under way.
    if (wait) saveCv_.wait(lock, [this] { return !havePendingSave_ && !saving_; });
}

void CDownloader::downloaderThread() {
    using std::chrono::milliseconds;
    int savedTenths = 0;
    for (;;) {
        const int state = state_.load();
        if (state == kCreated) {
            std::this_thread::sleep_for(milliseconds(1));
            continue;
        }
        if (state == kRunning) {
            // At 25 %, 2.5 exceeds 0, 1 and 2 in three successive loops, so one snapshot is queued
            // per loop until savedTenths reaches 3; a resumed run starts from 0 and catches up the
            // same way.
            if (progress().percent / 10.0 > savedTenths) {
                ++savedTenths;
                save(false);
            }
            if (tasks_.hasUnfinishedTask() || pool_.hasBusy()) {
                downloading_ = true;
                pool_.collectIdle();
                tasks_.requeueTask();
                updateDownloadInfo();
                while (tasks_.pendingCount() > 0 && pool_.hasIdle()) pool_.assignTask(tasks_.getTask());
                // The 1 ms pause, cut short when a worker comes back for more.
                pool_.waitForIdleWorker(milliseconds(1));
            } else {
                // Nothing is left and no worker is busy: switch to stopping, which the next loop
                // handles.
                state_ = kStop;
                std::this_thread::sleep_for(milliseconds(100));
                LOG(INFO) << " Download will stop";
            }
            continue;
        }
        // Stopping: wait for the busy workers' current requests (paced, not spinning).
        if (pool_.hasBusy()) {
            pool_.collectIdle();
            tasks_.requeueTask();
            updateDownloadInfo();
            if (pool_.hasBusy()) pool_.waitForIdleWorker(milliseconds(1));
            continue;
        }
        // An unfinished download gets an extra waited save on top of the final one below.
        if (!tasks_.isAllTaskFinished()) {
            LOG(INFO) << " Stopping Download," << "Mission Failed";
            save(true);
        }
        pool_.stopIdle();
        updateDownloadInfo();
        LOG(INFO) << " Stopping Download," << "Update DownloadInfo";
        save(true);
        LOG(INFO) << " Download Stopped\xEF\xBC\x81";
        return;
    }
}

}  // namespace kv
