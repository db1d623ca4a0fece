#pragma once
// The download's tasks, addresses, size and resume file.
#include <cstdint>
#include <string>

#include "DownloadTask.h"

namespace kv {

class CDownloadTaskManager {
public:
    CDownloadTaskManager(std::string remotePath, std::string localPath, std::string resumeFilePath);
    virtual ~CDownloadTaskManager() = default;

    // Size of the remote file, 0 when it cannot be read; the libcurl code goes to result.
    // Follows "Location:" answers and keeps the final address as RemotePath.
    int64_t getContentLength(int& result);

    const std::string& remotePath() const { return RemotePath; }

    // Rounds of "Location:" the size probe follows before it gives up.
    static constexpr int kMaxLocationRounds = 10;

protected:
    std::string ResumeFilePath;
    std::string RemotePath;
    std::string LocalPath;
    int64_t ContentLength = 0;
    int64_t DownloadTime = 0;
};

}  // namespace kv
