#pragma once
// A download cut into 1 MiB tasks: the three task lists, the download's addresses, size and
// accumulated time, and the resume file beside the local file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DownloadTask.h"

namespace kv {

class CTaskManager {
public:
    virtual ~CTaskManager() = default;

    // The last pending task, now with a worker (status 3) and in the running list; none when
    // nothing is pending.
    virtual DownloadTask* getTask();
    virtual void addPendingTask(DownloadTask* task);
    virtual void addRunningTask(DownloadTask* task);

    size_t pendingCount() const { return pending_.size(); }
    size_t runningCount() const { return running_.size(); }

protected:
    std::vector<std::unique_ptr<DownloadTask>> tasks_;  // generation or file order; owns the tasks
    int32_t TasksCount = 0;
    std::vector<DownloadTask*> running_;
    std::vector<DownloadTask*> pending_;
};

class CDownloadTaskManager : public CTaskManager {
public:
    CDownloadTaskManager(std::string remotePath, std::string localPath, std::string resumeFilePath);

    // Resume from the resume file when it is valid, else cut the file afresh.
    errorcode loadDownloadTask(bool cdn, const std::string& caller);
    // Probe the size (five tries) and cut the file into tasks.
    errorcode generateDownloadTask(bool cdn, const std::string& caller);
    // Size of the remote file, 0 when it cannot be read; the libcurl code goes to result.
    // Follows "Location:" answers and keeps the final address as RemotePath.
    int64_t getContentLength(int& result);

    void addTask(std::unique_ptr<DownloadTask> task);
    int saveDownloadTask();
    // The resume file's text as the tasks stand now (positions taken under the write lock).
    std::string resumeSnapshot() const;
    // Replaces the resume file with the text, atomically (temporary file, sync, rename).
    bool writeResumeFile(const std::string& text) const;
    int readDownloadTask();
    int checkDownloadTask();  // 1 valid, 2 remote size changed, 3 tasks do not tile the file
    void clearDownloadTask();
    bool hasUnfinishedTask() const;
    bool isAllTaskFinished() const;
    void requeueTask();
    int64_t getDownloadedSize() const;
    int32_t getTotalRequestTimes() const;
    int64_t addDownloadTime(int64_t milliseconds);

    const std::string& resumeFilePath() const { return ResumeFilePath; }

    const std::string& remotePath() const { return RemotePath; }
    int64_t contentLength() const { return ContentLength; }
    const int64_t& contentLengthRef() const { return ContentLength; }
    int32_t tasksCount() const { return TasksCount; }
    int64_t downloadTime() const { return DownloadTime; }
    const std::vector<std::unique_ptr<DownloadTask>>& tasks() const { return tasks_; }

    // Rounds of "Location:" the size probe follows before it gives up.
    static constexpr int kMaxLocationRounds = 10;

private:
    std::string ResumeFilePath;
    std::string RemotePath;
    std::string LocalPath;
    int64_t ContentLength = 0;
    int64_t DownloadTime = 0;
};

}  // namespace kv
