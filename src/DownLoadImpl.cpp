/*
 * Runs the installer download on a CDownloader, watches it until it ends, and checks the finished
 * file's MD5. SuperDownloadFile polls the downloader every few milliseconds. It ends the download
 * on a lost network, a long stall, or a CDN address that needed too many requests. It also tracks
 * the lowest and highest rate seen and forwards progress to the process-wide target set with
 * SetDownloadProgressTarget. checkMD5 hashes the file in pieces with OpenSSL and writes a
 * "version###digest" record next to it.
 */
#include "DownLoadImpl.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AppLog.h"
#include "CDownloader.h"
#include "DownloadProgress.h"
#include "EventReporter.h"
#include "FuntionImpl/NetworkEnv.h"
#include "FuntionImpl/SystemInfo.h"
#include "FuntionImpl/UrlRules.h"

namespace kv {
namespace {

// Guards gTarget, so a target can be replaced while a download thread is reporting.
std::mutex targetMutex;
IDownloadProgressTarget* gTarget = nullptr;

// "%.1f" of a rate, then the unit.
std::string Rate(double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text + std::string(unit);
}

void ReportRates(const DownloadInfo& info, bool cdn, double minRate, double maxRate) {
    // averageSpeed() divided by 1048576 is cut to two decimals and then printed with one, e.g.
    // 2.349 becomes 2.34 and then "2.3".
    const double average = std::trunc(static_cast<double>(info.averageSpeed()) / 1048576.0 * 100.0) / 100.0;
    const std::string averageText = Rate(average, "MB/s");
    LOG(INFO) << " Average speed: " << averageText;
    SendUsageEvent("DownloadSpeed", cdn ? "CDN" : "Server", averageText);
    SendUsageEvent("DownloaderInfo", "TotalRequestTimes", std::to_string(info.requests));
    const std::string minText = Rate(minRate, " MB/s");
    const std::string maxText = Rate(maxRate, " MB/s");
    SendUsageEvent("DownloaderInfo00", "DownloadRateMin", minText);
    SendUsageEvent("DownloaderInfo00", "DownloadRateMax", maxText);
    LOG(INFO) << " Download speed range " << minText << " - " << maxText;
}

}  // namespace

void SetDownloadProgressTarget(IDownloadProgressTarget* target) {
    std::lock_guard<std::mutex> lock(targetMutex);
    gTarget = target;
}

void ReportDownloadProgress(int64_t downloaded, int64_t total) {
    std::lock_guard<std::mutex> lock(targetMutex);
    // The target is called with the lock held, so it must not call SetDownloadProgressTarget or
    // ReportDownloadProgress itself; the non-recursive mutex would deadlock.
    if (gTarget != nullptr) gTarget->UpdateDownloadProgress(downloaded, total);
}

int CDownLoadImpl::SuperDownloadFile(const std::string& url, const std::string& installerPath, const std::string&) {
    // The digest argument is unused here; the download uses kWorkers threads and the default
    // timings.
    return SuperDownloadFile(url, installerPath, kWorkers, SupervisionTimings{});
}

int CDownLoadImpl::SuperDownloadFile(const std::string& url, const std::string& installerPath, int threadCount,
                                     const SupervisionTimings& timings) {
    const bool cdn = IsCdnUrl(url);
    CDownloader downloader(url, installerPath, installerPath + ".xml", threadCount);
    // Resume data is kept in installerPath + ".xml". A failed init still stops and joins the
    // downloader before returning -1.
    if (downloader.downloadInit(cdn, "Download") != DOWNLOAD_OK) {
        downloader.stop();
        downloader.wait();
        return -1;
    }
    downloader.start();

    int64_t lastDownloaded = 0;
    uint64_t lastTick = TickCount();
    // The minimum starts high so the first measured rate replaces it. With no measured rate, the
    // reported minimum stays at 102400.
    double minRate = 102400.0;
    double maxRate = 0.0;
    bool stallReported = false;
    // Every early exit goes through this lambda, so the workers are stopped and joined before the
    // downloader is destroyed.
    auto end = [&downloader](int result) {
        downloader.stop();
        downloader.wait();
        return result;
    };

    for (;;) {
        // The network is checked first on every pass, so a lost connection ends the download with
        // -2 whatever its progress.
        if (!IsNetworkConnected()) return end(-2);

        const DownloadInfo info = downloader.progress();
        if (info.downloaded > lastDownloaded) {
            if (info.tick > lastTick) {
                // The rate is MB/s over the time between two passes with new bytes, e.g. 2 MiB in
                // 500 ms gives 4.0. A pass whose tick has not moved skips the rate but still takes
                // the new count.
                const double rate = static_cast<double>(info.downloaded - lastDownloaded) / 1024.0 / 1024.0 /
                                    (static_cast<double>(info.tick - lastTick) / 1000.0);
                if (rate > maxRate) maxRate = rate;
                if (rate < minRate) minRate = rate;
            }
            lastDownloaded = info.downloaded;
            lastTick = info.tick;
        } else if (info.downloaded == lastDownloaded) {
            // Quiet time runs from the tick of the last growth. The event is sent once, at
            // stallEventMs, and the download ends with -3 at stallEndMs.
            const int64_t quiet = static_cast<int64_t>(info.tick) - static_cast<int64_t>(lastTick);
            if (quiet >= timings.stallEventMs && !stallReported) {
                stallReported = true;
                SendUsageEvent("DownloaderInfo00", "NoDownloadSpeed", "");
            }
            if (quiet >= timings.stallEndMs) return end(-3);
        }

        // A CDN address that has needed more than three requests per task ends the download with
        // -4.
        if (cdn && info.requests > 3 * downloader.tasksCount()) {
            LOG(INFO) << " ---cdn fail:" << info.requests << " > 3 * " << downloader.tasksCount();
            return end(-4);
        }

        if (downloader.state() == CDownloader::kStop) {
            downloader.wait();
            // The figures are refreshed after the workers have stopped, so the final count
            // includes their last bytes.
            downloader.updateDownloadInfo();
            const DownloadInfo last = downloader.progress();
            const int64_t length = downloader.contentLength();
            // The sum of positions runs one past the file when complete; every task must be.
            const bool complete = last.downloaded >= length && downloader.allTasksFinished();
            // Both complete branches return 1, but rates are reported only when downloading()
            // still holds. A stop without completion gives -1.
            if (complete && !downloader.downloading()) {
                ReportDownloadProgress(length, length);
                return 1;
            }
            if (complete) {
                ReportDownloadProgress(length, length);
                ReportRates(last, cdn, minRate, maxRate);
                return 1;
            }
            return -1;
        }

        // Progress is reported on each running pass, with the downloader's content length as the
        // total.
        ReportDownloadProgress(info.downloaded, downloader.contentLength());
        std::this_thread::sleep_for(std::chrono::milliseconds(timings.passPauseMs));
    }
}

int CDownLoadImpl::checkMD5(const std::string& path, const std::string& md5, const std::string& md5Extra,
                            const std::string& version) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LOG(INFO) << " [Error] : Error opening file " << path << " ErrorCode " << errno;
        return 0;
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    // A failed seek gives a size of 0. The size is only logged, split into its low and high 32-bit
    // halves.
    const uint64_t usize = size < 0 ? 0 : static_cast<uint64_t>(size);
    LOG(INFO) << " checkMD5 ok1: " << (usize & 0xffffffffu) << " , " << (usize >> 32);
    // Hashed in pieces: memory stays small whatever the installer's size.
    constexpr size_t kPiece = 1 << 20;
    std::vector<unsigned char> buffer(kPiece);
    LOG(INFO) << " checkMD5 ok2: ";
    LOG(INFO) << " checkMD5 ok3: ";

    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
        LOG(INFO) << " CryptAcquireContext failed: " << 0;
        ::close(fd);
        return 0;
    }
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // An interrupted read is retried; any other read error returns 0.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::printf("ReadFile failed: %d\n", errno);
            ::close(fd);
            return 0;
        }
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) != 1) {
            std::printf("CryptHashData failed: %d\n", 0);
            ::close(fd);
            return 0;
        }
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    std::string text;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &digestLength) != 1 || digestLength != 16) {
        LOG(INFO) << " CryptGetHashParam failed: " << 0;
    } else {
        char hex[3];
        // The digest is lower-case hex, two digits per byte, so expected digests must be lower
        // case to match.
        for (unsigned i = 0; i < digestLength; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", digest[i]);
            text += hex;
        }
    }
    LOG(INFO) << " MD5 hash of file " << path << " is " << text;
    LOG(INFO) << " Version of file " << path << " is " << GetFileVersionText(path);
    // The record replaces any earlier one and is written even when the digest failed, in which
    // case it ends right after "###".
    if (FILE* record = std::fopen((path + ".db").c_str(), "wb")) {
        std::fputs((version + "###" + text).c_str(), record);
        std::fclose(record);
    }
    // An empty digest never matches, even against an empty expected value.
    return !text.empty() && (text == md5 || text == md5Extra) ? 1 : 0;
}

}  // namespace kv
