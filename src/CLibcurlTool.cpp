#include "CLibcurlTool.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <algorithm>
#include <cstring>
#include <map>

#include "AppLog.h"
#include "HttpHeaders.h"
#include "Settings.h"

namespace kv {
namespace {

const char* const kUserAgentHeader =
    "User-Agent:Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/62.0.3202.75 Safari/537.36";

void GlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// One TLS session cache and DNS cache for every segment request of the process: each segment
// still makes its own connection, but resumes the TLS session instead of a full handshake.
class SegmentShare {
public:
    SegmentShare() {
        share_ = curl_share_init();
        if (share_ == nullptr) return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    CURLSH* get() const { return share_; }

private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<SegmentShare*>(self)->locks_[Slot(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<SegmentShare*>(self)->locks_[Slot(data)].unlock();
    }
    static size_t Slot(curl_lock_data data) { return static_cast<size_t>(data) % kSlots; }

    static constexpr size_t kSlots = 8;
    CURLSH* share_ = nullptr;
    std::mutex locks_[kSlots];
};

CURLSH* SegmentShareHandle() {
    // Never destroyed: handles of threads still ending at exit may use it.
    static SegmentShare* share = new SegmentShare();
    return share->get();
}

// Peer and host are always verified; a configured trust store replaces the system's.
void SetTls(CURL* curl, const std::string& caFile) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string store = caFile.empty() ? CurrentSettings().tlsCaFile : caFile;
    if (!store.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, store.c_str());
}

size_t AppendText(char* data, size_t size, size_t nitems, void* text) {
    static_cast<std::string*>(text)->append(data, size * nitems);
    return size * nitems;
}

// Per-request state of a segment transfer: where the next byte goes and whether the answer may
// be written at all (a server that ignores Range must not fill a later segment with the file's
// first bytes).
//
// Received bytes are gathered into page-aligned pieces before they are written: fewer, larger
// positioned writes into the shared file (ten workers contend for its inode lock) and no partial
// pages to zero. DownloadedPos is published only for bytes already in the file.
struct SegmentTransfer {
    static constexpr size_t kPiece = 256 * 1024;
    static constexpr std::chrono::milliseconds kMaxHold{250};

    SegmentTarget* target = nullptr;
    int64_t requestStart = 0;
    int64_t cursor = 0;   // file offset of the next received byte
    int64_t flushed = 0;  // bytes before this offset are in the file
    std::string pending;  // received bytes from flushed to cursor
    std::chrono::steady_clock::time_point lastFlush = std::chrono::steady_clock::now();
    bool writeFailed = false;
    int status = 0;
    int64_t rangeStart = -1;  // first position of the last answer's Content-Range, -1 none
    enum class Verdict { Unknown, Write, Refuse } verdict = Verdict::Unknown;

    bool last() const { return target->task->EndPos == target->contentLength; }

    // Writes the gathered bytes and publishes the new position. An inner segment counts as
    // complete (DownloadedPos == EndPos) only once its last byte is written, so with that byte
    // outstanding the published position stays one short of it.
    void Flush() { FlushTo(cursor); }

    // Writes the gathered bytes before file offset end; the rest stays gathered.
    void FlushTo(int64_t end) {
        const size_t count = static_cast<size_t>(std::max<int64_t>(0, end - flushed));
        size_t done = 0;
        // Writers take turns: the file system's own inode lock would have them spin instead.
        std::unique_lock<platform::TimedLock> turn(*target->writeMutex);
        while (done < count) {
            const ssize_t put = ::pwrite(target->fd, pending.data() + done, count - done,
                                         static_cast<off_t>(flushed + static_cast<int64_t>(done)));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                writeFailed = true;
                break;
            }
            done += static_cast<size_t>(put);
        }
        pending.erase(0, writeFailed ? pending.size() : done);
        lastFlush = std::chrono::steady_clock::now();
        if (done == 0) return;
        flushed += static_cast<int64_t>(done);
        DownloadTask& task = *target->task;
        int64_t published = flushed;
        if (!last()) published = flushed > task.EndPos ? task.EndPos : std::min(flushed, task.EndPos - 1);
        task.DownloadedPos.store(published);
    }
};

size_t SegmentHeader(char* data, size_t size, size_t nitems, void* user) {
    auto* t = static_cast<SegmentTransfer*>(user);
    const std::string line(data, size * nitems);
    int status = 0;
    if (ParseStatusLine(line, status)) {  // a new answer in a redirect chain starts afresh
        t->status = status;
        t->rangeStart = -1;
    } else {
        std::string value;
        if (HeaderValue(line, "Content-Range", value)) {
            int64_t first = 0;
            if (ParseContentRangeStart(value, first)) t->rangeStart = first;
        }
    }
    return size * nitems;
}

// The log text for codes 8-33 is the one the maintainers wrote in Chinese; kept as they are.
const std::map<int, const char*>& ErrorTexts() {
    static const std::map<int, const char*> texts = {
        {1, " ProtoControl Unsupport!"},
        {2, " Init Failed!"},
        {3, " Curl RemotePath Error"},
        {4, " libcurl InitFailed\xEF\xBC\x8CPlease Try again!"},
        {5, " Cannt resovlve proxy!"},
        {6, " cannt resovlve server!"},
        {7, " Curl Connect Server Error"},
        {8, " FTP\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE9\x9D\x9E\xE6\xB3\x95\xE5\x9B\x9E\xE5\xA4\x8D"},
        {9, " Acess Denied!"},
        {10, " FTP\xE8\xBF\x9E\xE6\x8E\xA5\xE5\xA4\xB1\xE8\xB4\xA5"},
        {11, " FTP\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE6\x9C\xAA\xE7\x9F\xA5\xE5\x9B\x9E\xE5\xA4\x8D"},
        {12, " FTP\xE8\xBF\x9E\xE6\x8E\xA5\xE8\xB6\x85\xE6\x97\xB6"},
        {13, " Curl unknow error!"},
        {14, " Curl unknow error!"},
        {15, " \xE5\x86\x85\xE9\x83\xA8\xE6\x95\x85\xE9\x9A\x9C"},
        {16, " HTTP2\xE9\x94\x99\xE8\xAF\xAF"},
        {17, " FTP\xE8\x8E\xB7\xE5\x8F\x96\xE4\xBC\xA0\xE8\xBE\x93\xE7\xB1\xBB\xE5\x9E\x8B\xE5\xA4\xB1\xE8\xB4\xA5"},
        {18, " \xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE8\xBF\x94\xE5\x9B\x9E\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xA7\xE5\xB0\x8F\xE9\x9D\x9E\xE6\xB3\x95"},
        {22, " HTTP\xE8\xAF\xB7\xE6\xB1\x82\xE9\x94\x99\xE8\xAF\xAF"},
        {23, " \xE6\x8E\xA5\xE6\x94\xB6\xE6\x95\xB0\xE6\x8D\xAE\xE9\x94\x99\xE8\xAF\xAF"},
        {25, " \xE4\xB8\x8A\xE4\xBC\xA0\xE6\x95\xB0\xE6\x8D\xAE\xE9\x94\x99\xE8\xAF\xAF"},
        {26, " \xE6\x9C\xAC\xE5\x9C\xB0\xE6\x96\x87\xE4\xBB\xB6\xE8\xAF\xBB\xE5\x8F\x96\xE9\x94\x99\xE8\xAF\xAF"},
        {27, " \xE5\x86\x85\xE5\xAD\x98\xE4\xB8\x8D\xE8\xB6\xB3"},
        {28, " Curl Time out"},
        {30, " FTP\xE7\xAB\xAF\xE5\x8F\xA3\xE5\xA4\xB1\xE8\xB4\xA5"},
        {33, " \xE8\xAF\xB7\xE6\xB1\x82\xE7\x9A\x84\xE6\x95\xB0\xE6\x8D\xAE\xE8\x8C\x83\xE5\x9B\xB4\xE9\x94\x99\xE8\xAF\xAF"},
    };
    return texts;
}

}  // namespace

std::string CurlErrorText(int code) {
    const auto& texts = ErrorTexts();
    auto it = texts.find(code);
    if (it != texts.end()) return it->second;
    return " Curl Else Error: " + std::to_string(code);
}

CLibcurlTool::CLibcurlTool() {
    GlobalInitOnce();
    curl_ = curl_easy_init();
}

CLibcurlTool::~CLibcurlTool() {
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
}

int CLibcurlTool::figureError(int code) {
    LOG(INFO) << CurlErrorText(code);
    return 1;
}

size_t CLibcurlTool::downloadFunc(char* data, size_t size, size_t nitems, void* user) {
    auto* t = static_cast<SegmentTransfer*>(user);
    const int64_t n = static_cast<int64_t>(size * nitems);
    DownloadTask& task = *t->target->task;

    if (t->verdict == SegmentTransfer::Verdict::Unknown) {
        const bool ranged = t->status == 206 && t->rangeStart == t->requestStart;
        const bool wholeFromStart = t->status == 200 && t->requestStart == 0;
        t->verdict = (ranged || wholeFromStart) ? SegmentTransfer::Verdict::Write
                                                : SegmentTransfer::Verdict::Refuse;
        if (t->verdict == SegmentTransfer::Verdict::Refuse) {
            LOG(INFO) << " Thread: " << task.TaskId << " Answer refused: status " << t->status
                      << " range start " << t->rangeStart << " requested " << t->requestStart;
        }
    }

    // The last segment's EndPos is one past the file's last byte; an inner segment's is its last
    // byte: nothing past it is taken.
    const int64_t lastByte = t->last() ? task.EndPos - 1 : task.EndPos;
    int64_t written = 0;
    if (t->verdict == SegmentTransfer::Verdict::Write && !t->writeFailed) {
        written = std::min(n, std::max<int64_t>(0, lastByte - t->cursor + 1));
        if (t->pending.capacity() == 0) t->pending.reserve(SegmentTransfer::kPiece);
        t->pending.append(data, static_cast<size_t>(written));
        t->cursor += written;
        // Pieces end at aligned file offsets; the segment's end is written at once, and on a slow
        // connection whatever arrived is written at least every quarter second, so that progress
        // (the speed test, the stall watch) sees the bytes.
        const int64_t boundary = t->cursor / SegmentTransfer::kPiece * SegmentTransfer::kPiece;
        if (written < n || std::chrono::steady_clock::now() - t->lastFlush > SegmentTransfer::kMaxHold)
            t->Flush();
        else if (boundary > t->flushed)
            t->FlushTo(boundary);
        if (t->writeFailed) written = 0;
    }

    if (written != n) {
        LOG(INFO) << " Thread: " << task.TaskId << " Write Error. Task id\xEF\xBC\x9A" << task.TaskId
                  << " Download to:" << task.DownloadedPos.load() << " Receive:" << n << " Write:" << written
                  << " Task EndPos:" << task.EndPos;
    }
    return static_cast<size_t>(written);
}

int CLibcurlTool::httpDownloadContent(const std::string& url, int64_t start, int64_t end,
                                      SegmentTarget& target) {
    const std::string range = std::to_string(start) + "-" + std::to_string(end);
    LOG(INFO) << " Request Range: (" << target.task->TaskId << ", " << (end - start) << ") " << range;
    if (curl_ == nullptr) {
        figureError(CURLE_FAILED_INIT);
        return CURLE_FAILED_INIT;
    }

    SegmentTransfer transfer;
    transfer.target = &target;
    transfer.requestStart = start;
    transfer.cursor = start;
    transfer.flushed = start;

    curl_slist* headers = curl_slist_append(nullptr, kUserAgentHeader);
    curl_easy_reset(curl_);
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(curl_, opt, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_RANGE, range.c_str());
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 5L);
    set(CURLOPT_CONNECTTIMEOUT, 3L);
    set(CURLOPT_TIMEOUT, 10L);
    set(CURLOPT_HEADERFUNCTION, &SegmentHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, &CLibcurlTool::downloadFunc);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_BUFFERSIZE, 64L * 1024L);  // fewer, larger reads than the 16 KiB default
    if (CURLSH* share = SegmentShareHandle()) set(CURLOPT_SHARE, share);
    if (rc == CURLE_OK) SetTls(curl_, std::string());
    if (rc != CURLE_OK) {
        figureError(rc);
        curl_slist_free_all(headers);
        return rc;
    }
    rc = curl_easy_perform(curl_);
    transfer.Flush();  // what arrived before the end, also of a failed transfer, is kept
    curl_easy_reset(curl_);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) figureError(rc);
    return rc;
}

int CLibcurlTool::collectText(const std::string& url, bool headersOnly, std::string& text) {
    if (curl_ == nullptr) {
        figureError(CURLE_FAILED_INIT);
        return CURLE_FAILED_INIT;
    }
    curl_easy_reset(curl_);
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(curl_, opt, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 5L);
    if (headersOnly) {
        set(CURLOPT_NOBODY, 1L);
        set(CURLOPT_HEADERFUNCTION, &AppendText);
        set(CURLOPT_HEADERDATA, &text);
    } else {
        set(CURLOPT_WRITEFUNCTION, &AppendText);
        set(CURLOPT_WRITEDATA, &text);
    }
    if (rc == CURLE_OK) SetTls(curl_, std::string());
    if (rc != CURLE_OK) {
        figureError(rc);
        return rc;
    }
    rc = curl_easy_perform(curl_);
    curl_easy_reset(curl_);
    if (rc != CURLE_OK) figureError(rc);
    return rc;
}

namespace {
// Copy at most limit bytes, stopping at a zero byte (the callers' buffers are C strings).
std::string CutText(const std::string& text, size_t limit) {
    std::string out = text.substr(0, limit);
    const size_t zero = out.find('\0');
    if (zero != std::string::npos) out.resize(zero);
    return out;
}
}  // namespace

int CLibcurlTool::httpGetContent(const std::string& url, int64_t start, int64_t end, std::string& out) {
    std::string text;
    const int rc = collectText(url, false, text);
    out = CutText(text, static_cast<size_t>(std::max<int64_t>(0, end - start)));
    return rc;
}

int CLibcurlTool::httpGetHeader(const std::string& url, std::string& out) {
    std::string text;
    const int rc = collectText(url, true, text);
    out = CutText(text, kHeaderLimit);
    return rc;
}

int CLibcurlTool::httpPostContent(const std::string& url, const std::string& form, std::string& response,
                                  const std::string& caFile) {
    GlobalInitOnce();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return CURLE_FAILED_INIT;
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(curl, opt, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, form.c_str());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
    set(CURLOPT_CONNECTTIMEOUT, 8L);
    set(CURLOPT_TIMEOUT, 10L);
    set(CURLOPT_WRITEFUNCTION, &AppendText);
    set(CURLOPT_WRITEDATA, &response);
    if (rc == CURLE_OK) SetTls(curl, caFile);
    if (rc == CURLE_OK) rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return rc;
}

}  // namespace kv
