#pragma once
// One 1 MiB segment of a download. DownloadedPos is published whole (atomic) because the
// scheduler sums and saves it while the worker that holds the task advances it.
#include <atomic>
#include <cstdint>
#include <string>

namespace kv {

enum errorcode {
    DOWNLOAD_OK = 1,
    GET_CONTENT_LENGTH_FAILED = 6,
    OPEN_LOCAL_FILE_FAILED = 7,
};

constexpr int64_t kSegmentSize = 1024 * 1024;

struct DownloadTask {
    std::atomic<int32_t> TaskStatus{0};  // 0 new, 1 complete, 2 requested, 3 with a worker
    int32_t TaskId = 0;
    std::string RemotePath;
    std::string LocalPath;
    int64_t StartPos = 0;
    int64_t EndPos = 0;  // inclusive last byte; the last segment's is the content length
    std::atomic<int64_t> DownloadedPos{0};
    std::atomic<int32_t> RequestTimes{0};
};

}  // namespace kv
