/*
 * Runs download segments on a pool of worker threads that all write one shared local file. Each
 * CThread sleeps on its own wake event until assign gives it a task, calls run once, then sets
 * itself back to idle and fires its idle callback. CThreadManager owns the workers and keeps the
 * idle and busy lists; the workers only raise an event counter, and collectIdle moves finished
 * workers back. CDownloadThreadManager opens the file before starting any worker and closes it
 * only after all are joined.
 */
#include "DownloadThreads.h"

#include <fcntl.h>
#include <unistd.h>

#include "CLibcurlTool.h"

namespace kv {

CThread::CThread(platform::TimedLock& writeMutex) : writeMutex_(writeMutex) {}

CThread::~CThread() {
    end();
    join();
}

int CThread::start() {
    thread_ = std::thread([this] { Loop(); });
    return 1;
}

void CThread::Wake() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        woken_ = true;
    }
    wakeCv_.notify_one();
}

int CThread::assign(DownloadTask* task) {
    task_ = task;
    state_ = kAssigned;
    Wake();
    return 1;
}

void CThread::end() {
    state_ = kEnd;
    Wake();
}

void CThread::join() {
    if (thread_.joinable()) thread_.join();
}

void CThread::Loop() {
    for (;;) {
        const int state = state_.load();
        if (state == kEnd) return;
        if (state == kIdle) {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            // The predicate also covers a Wake sent before the wait began; clearing woken_
            // afterwards makes one Wake count once.
            wakeCv_.wait(lock, [this] { return woken_; });
            woken_ = false;
            continue;
        }
        run();
        // Back to idle, unless an end was asked for meanwhile.
        int expected = kAssigned;
        // onIdle_ fires only when the swap from assigned took place, so a worker ended during run
        // reports nothing.
        if (state_.compare_exchange_strong(expected, kIdle) && onIdle_) onIdle_();
    }
}

CThreadManager::CThreadManager() : writeMutex_(platform::NamedLock("mutex_for_downloadthread")) {}

CThreadManager::~CThreadManager() { EndAllWorkers(); }

// Every worker is told to end before any join, so they wind down together rather than one after
// another.
void CThreadManager::EndAllWorkers() {
    for (auto& w : workers_) w->end();
    for (auto& w : workers_) w->join();
}

void CThreadManager::AddWorker(std::unique_ptr<CThread> worker) {
    // This runs on the worker's thread, so it only raises a counter under idleMutex_ and never
    // touches idle_ or busy_.
    worker->setOnIdle([this] {
        {
            std::lock_guard<std::mutex> lock(idleMutex_);
            ++idleEvents_;
        }
        idleCv_.notify_one();
    });
    worker->start();
    idle_.push_back(worker.get());
    workers_.push_back(std::move(worker));
}

int CThreadManager::assignTask(DownloadTask* task) {
    if (idle_.empty()) return 0;
    CThread* worker = idle_.back();
    idle_.pop_back();
    worker->assign(task);
    busy_.push_back(worker);
    return 1;
}

void CThreadManager::collectIdle() {
    // Stable partition in place: busy [A idle, B assigned, C idle] gives idle_ plus A and C, and
    // busy [B].
    auto keep = busy_.begin();
    for (CThread* w : busy_) {
        if (w->state() == CThread::kIdle)
            idle_.push_back(w);
        else
            *keep++ = w;
    }
    busy_.erase(keep, busy_.end());
}

void CThreadManager::waitForIdleWorker(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(idleMutex_);
    // A counter, not a flag, so an idle signal sent before this call still ends the wait at once;
    // several since the last call count as one.
    idleCv_.wait_for(lock, timeout, [this] { return idleEvents_ != idleSeen_; });
    idleSeen_ = idleEvents_;
}

void CThreadManager::stopIdle() {
    for (CThread* w : idle_) w->end();
}

CDownloadThread::CDownloadThread(platform::TimedLock& writeMutex, int fd, const int64_t& contentLength)
    : CThread(writeMutex), fd_(fd), contentLength_(contentLength) {}

int CDownloadThread::run() {
    DownloadTask* t = task();
    CLibcurlTool tool;
    if (t->DownloadedPos.load() == t->EndPos) {
        t->TaskStatus = 1;
        return 1;
    }
    SegmentTarget target{t, &writeMutex(), fd_, contentLength_};
    // The request starts at DownloadedPos, so a partly written segment goes on from where it
    // stopped.
    tool.httpDownloadContent(t->RemotePath, t->DownloadedPos.load(), t->EndPos, target);
    t->RequestTimes.fetch_add(1);
    t->TaskStatus = 2;
    return 1;
}

CDownloadThreadManager::CDownloadThreadManager(std::string localPath, const int64_t& contentLength)
    : localPath_(std::move(localPath)), contentLength_(contentLength) {}

CDownloadThreadManager::~CDownloadThreadManager() {
    // The workers must be gone before their file closes.
    EndAllWorkers();
    if (fd_ >= 0) {
        ::fsync(fd_);
        ::close(fd_);
    }
}

int CDownloadThreadManager::createThreads(int n) {
    // "rb+" when the file exists, "wb+" otherwise: the content of an existing file is kept.
    fd_ = ::open(localPath_.c_str(), O_RDWR | O_CLOEXEC);
    // Only a missing file leads to creating one; any other open error returns 0 and starts no
    // workers.
    if (fd_ < 0 && errno == ENOENT) fd_ = ::open(localPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return 0;
    for (int i = 0; i < n; ++i) AddWorker(std::make_unique<CDownloadThread>(writeMutex_, fd_, contentLength_));
    return n;
}

void CDownloadThreadManager::syncFile() {
    if (fd_ >= 0) ::fdatasync(fd_);
}

}  // namespace kv
