/*
 * Plans and tracks a segmented download. The size is probed with header requests that follow
 * Location answers. The file is then cut into fixed-size tasks numbered from 1; tasks_ owns them,
 * and each is also listed by pointer as pending or running. Workers take pending tasks through
 * getTask, and requeueTask puts unfinished ones back. Progress is written as an XML resume file.
 * On a later run that file is accepted only if its tasks still tile the remote size and the local
 * file still holds their bytes. Status 1 means finished, 3 handed out, and 0 or 2 ready to run
 * again.
 */
#include "CDownloadTaskManager.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "AppLog.h"
#include "CLibcurlTool.h"
#include "EventReporter.h"
#include "HttpHeaders.h"
#include "platform/NamedLock.h"

namespace kv {
namespace {

// A Location value may be relative to the address that answered it.
std::string ResolveLocation(const std::string& base, const std::string& location) {
    CURLU* url = curl_url();
    if (url == nullptr) return location;
    std::string resolved = location;
    char* text = nullptr;
    if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
        resolved = text;
    }
    // curl_free accepts a null pointer, so this also runs on the failure path.
    curl_free(text);
    curl_url_cleanup(url);
    return resolved;
}

// Writes the whole text to a temporary file beside path, syncs it and renames it over path, so a
// crash leaves the old file or the new one, never half of one.
bool ReplaceFileAtomically(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    // O_TRUNC discards a temporary file left over from an earlier failed attempt.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    // write can write fewer bytes than asked or be interrupted by a signal, so the loop continues
    // until everything is written. It retries EINTR and stops on any other error or on a zero-byte
    // write.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The fsync happens before the rename, so the final name never points at data that has not
    // reached the disk.
    const bool ok = done == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    // A rename inside one folder replaces path in a single step; on any failure the temporary file
    // is removed and the old file stays as it was.
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void SetChild(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* parent, const char* name, const std::string& text) {
    tinyxml2::XMLElement* e = doc.NewElement(name);
    e->SetText(text.c_str());
    parent->InsertEndChild(e);
}

// The highest byte a task claims to hold, plus one.
int64_t ClaimedEnd(const DownloadTask& t, int64_t contentLength) {
    // A task still under way returns its DownloadedPos unchanged. Once the position reaches
    // EndPos, the end byte counts as held, so a finished task S..2S-1 gives 2S. The last task is
    // the exception: its EndPos already equals the content length and is returned as it is.
    const int64_t dp = t.DownloadedPos.load();
    if (dp != t.EndPos) return dp;
    return t.EndPos == contentLength ? t.EndPos : t.EndPos + 1;
}

}  // namespace

DownloadTask* CTaskManager::getTask() {
    if (pending_.empty()) return nullptr;
    // Tasks are taken from the back, so a freshly generated list hands out the highest task number
    // first.
    DownloadTask* task = pending_.back();
    pending_.pop_back();
    // Status 3 marks the task as handed out; requeueTask leaves such tasks in the running list.
    task->TaskStatus = 3;
    running_.push_back(task);
    return task;
}

void CTaskManager::addPendingTask(DownloadTask* task) { pending_.push_back(task); }
void CTaskManager::addRunningTask(DownloadTask* task) { running_.push_back(task); }

CDownloadTaskManager::CDownloadTaskManager(std::string remotePath, std::string localPath, std::string resumeFilePath)
    : ResumeFilePath(std::move(resumeFilePath)), RemotePath(std::move(remotePath)), LocalPath(std::move(localPath)) {}

int64_t CDownloadTaskManager::getContentLength(int& result) {
    result = 0;
    CLibcurlTool tool;
    std::string headers;
    int round = 0;
    for (;;) {
        // Each round asks for the headers of the current address; result keeps the libcurl code of
        // the most recent request.
        result = tool.httpGetHeader(RemotePath, headers);
        std::string location;
        if (!FindHeader(headers, "Location", location)) break;
        // Ten Location hops are followed; an eleventh makes the probe fail with
        // CURLE_TOO_MANY_REDIRECTS.
        if (++round > kMaxLocationRounds) {
            LOG(INFO) << " Get Contentlength: too many redirects";
            result = CURLE_TOO_MANY_REDIRECTS;
            return 0;
        }
        // RemotePath itself moves to each new address, so tasks generated afterwards use the final
        // one.
        RemotePath = ResolveLocation(RemotePath, location);
    }

    // An error answer's length is that of its error page, not of the file.
    if (LastStatus(headers) >= 400) return 0;

    int64_t size = 0;
    std::string value;
    // Content-Range, when present, is preferred to Content-Length. A value that does not parse
    // gives 0, and an answer with neither header gives 0 without the log line.
    if (FindHeader(headers, "Content-Range", value)) {
        if (!ParseContentRangeTotal(value, size)) size = 0;
    } else if (FindHeader(headers, "Content-Length", value)) {
        if (!ParseDecimal(value, size)) size = 0;
    } else {
        return 0;
    }
    LOG(INFO) << " Get Contentlength = " << size;
    return size;
}

errorcode CDownloadTaskManager::loadDownloadTask(bool cdn, const std::string& caller) {
    // Opening for reading serves only to check whether the file exists.
    if (FILE* f = std::fopen(ResumeFilePath.c_str(), "r")) {
        std::fclose(f);
    } else {
        return generateDownloadTask(cdn, caller);
    }
    // readDownloadTask always returns 1; checkDownloadTask is what judges the file.
    readDownloadTask();
    if (checkDownloadTask() == 1) {
        LOG(INFO) << " Load tasks from file success!";
        return DOWNLOAD_OK;
    }
    LOG(INFO) << " taskinfo file error";
    // The rejected tasks are dropped before new ones are cut, so the lists never mix the two sets.
    clearDownloadTask();
    return generateDownloadTask(cdn, caller);
}

errorcode CDownloadTaskManager::generateDownloadTask(bool /*cdn*/, const std::string& caller) {
    std::vector<std::string> records;
    int64_t size = 0;
    // Up to five probes, with 100 ms after each failure. records gets one entry per probe and is
    // padded with "Null", so one failure with code 28 followed by a success gives
    // "error:28/Success/Null/Null/Null".
    for (int probe = 0; probe < 5; ++probe) {
        int rc = 0;
        size = getContentLength(rc);
        if (size > 0) {
            records.push_back("Success");
            break;
        }
        records.push_back("error:" + std::to_string(rc));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    while (records.size() < 5) records.push_back("Null");
    // The GetSize usage event is sent only when a caller name is given, and then on success and on
    // failure alike.
    if (!caller.empty()) {
        const std::string label = records[0] + "/" + records[1] + "/" + records[2] + "/" + records[3] + "/" + records[4];
        SendUsageEvent("GetSize", caller, label);
        LOG(INFO) << " GetSize: " << caller << ", " << label;
    }
    if (size <= 0) {
        LOG(INFO) << " [Error]: " << "Get ContentLength Fail, tried 5 times";
        return GET_CONTENT_LENGTH_FAILED;
    }
    ContentLength = size;
    // Only whole segments count, with at least one, and the remainder joins the last task: for
    // segment size S and a length of 2.5 S, task 1 covers 0..S-1 and task 2 covers S..2.5 S.
    const int64_t count = std::max<int64_t>(1, ContentLength / kSegmentSize);
    for (int64_t k = 1; k <= count; ++k) {
        auto task = std::make_unique<DownloadTask>();
        task->StartPos = (k - 1) * kSegmentSize;
        task->DownloadedPos = task->StartPos;
        // Every EndPos except the last is an inclusive byte index. The last one is the content
        // length itself, which checkDownloadTask and ClaimedEnd rely on.
        task->EndPos = k == count ? ContentLength : k * kSegmentSize - 1;
        task->TaskStatus = 0;
        task->TaskId = static_cast<int32_t>(k);
        task->RequestTimes = 0;
        task->RemotePath = RemotePath;
        task->LocalPath = LocalPath;
        addTask(std::move(task));
    }
    TasksCount = static_cast<int32_t>(count);
    return DOWNLOAD_OK;
}

void CDownloadTaskManager::addTask(std::unique_ptr<DownloadTask> task) {
    DownloadTask* raw = task.get();
    tasks_.push_back(std::move(task));
    // A finished task (status 1) goes straight into the running list, where hasUnfinishedTask and
    // requeueTask pass over it; every other status waits in pending.
    if (raw->TaskStatus == 1)
        addRunningTask(raw);
    else
        addPendingTask(raw);
}

std::string CDownloadTaskManager::resumeSnapshot() const {
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("TaskInfo");
    doc.InsertEndChild(root);
    SetChild(doc, root, "TasksCount", std::to_string(TasksCount));
    SetChild(doc, root, "ContentLength", std::to_string(ContentLength));
    SetChild(doc, root, "DownloadTime", std::to_string(DownloadTime));
    {
        // One consistent picture of the positions.
        std::lock_guard<platform::TimedLock> lock(platform::NamedLock("mutex_for_downloadthread"));
        for (const auto& t : tasks_) {
            tinyxml2::XMLElement* e = doc.NewElement("Task");
            root->InsertEndChild(e);
            SetChild(doc, e, "StartPos", std::to_string(t->StartPos));
            SetChild(doc, e, "EndPos", std::to_string(t->EndPos));
            SetChild(doc, e, "DownloadedPos", std::to_string(t->DownloadedPos.load()));
            SetChild(doc, e, "RemotePath", t->RemotePath);
            SetChild(doc, e, "LocalPath", t->LocalPath);
            SetChild(doc, e, "TaskStatus", std::to_string(t->TaskStatus.load()));
            SetChild(doc, e, "TaskId", std::to_string(t->TaskId));
            SetChild(doc, e, "RequestTimes", std::to_string(t->RequestTimes.load()));
        }
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStrSize counts the terminating zero, which the string leaves out.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

bool CDownloadTaskManager::writeResumeFile(const std::string& text) const {
    return ReplaceFileAtomically(ResumeFilePath, text);
}

// The downloader saves through its saver thread (data synced first); this writes at once.
int CDownloadTaskManager::saveDownloadTask() {
    // The result of the write is not checked; the method returns 1 either way.
    writeResumeFile(resumeSnapshot());
    return 1;
}

int CDownloadTaskManager::readDownloadTask() {
    tinyxml2::XMLDocument doc;
    // A missing or unparsable file, or one without a root, adds no tasks, which checkDownloadTask
    // then reports as 3.
    if (doc.LoadFile(ResumeFilePath.c_str()) != tinyxml2::XML_SUCCESS) return 1;
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root == nullptr) return 1;
    for (const auto* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const std::string name = e->Name();
        if (name == "TasksCount") {
            e->QueryIntText(&TasksCount);
        } else if (name == "ContentLength") {
            e->QueryInt64Text(&ContentLength);
        } else if (name == "DownloadTime") {
            e->QueryInt64Text(&DownloadTime);
        } else if (name == "Task") {
            auto task = std::make_unique<DownloadTask>();
            // A field that is missing or not a number keeps the DownloadTask default; RequestTimes
            // is not read and always restarts at 0.
            for (const auto* f = e->FirstChildElement(); f != nullptr; f = f->NextSiblingElement()) {
                const std::string field = f->Name();
                int64_t v64 = 0;
                int v32 = 0;
                if (field == "StartPos" && f->QueryInt64Text(&v64) == tinyxml2::XML_SUCCESS) task->StartPos = v64;
                else if (field == "EndPos" && f->QueryInt64Text(&v64) == tinyxml2::XML_SUCCESS) task->EndPos = v64;
                else if (field == "DownloadedPos" && f->QueryInt64Text(&v64) == tinyxml2::XML_SUCCESS) task->DownloadedPos = v64;
                else if (field == "RemotePath") task->RemotePath = f->GetText() != nullptr ? f->GetText() : "";
                else if (field == "LocalPath") task->LocalPath = f->GetText() != nullptr ? f->GetText() : "";
                else if (field == "TaskStatus" && f->QueryIntText(&v32) == tinyxml2::XML_SUCCESS) task->TaskStatus = v32;
                else if (field == "TaskId" && f->QueryIntText(&v32) == tinyxml2::XML_SUCCESS) task->TaskId = v32;
            }
            task->RequestTimes = 0;
            addTask(std::move(task));
        }
    }
    return 1;
}

int CDownloadTaskManager::checkDownloadTask() {
    if (tasks_.empty()) return 3;  // an unreadable file, or one without tasks
    int rc = 0;
    // A fresh size probe, which can also move RemotePath to a redirected address; any change in
    // size, including a failed probe that returns 0, rejects the file.
    if (getContentLength(rc) != ContentLength) return 2;
    int64_t expected = 0;
    int64_t claimed = 0;
    for (const auto& t : tasks_) {
        // Tasks must appear in order, contiguous and numbered by position: task 2 must start at
        // kSegmentSize, exactly one byte after task 1's EndPos.
        if (t->StartPos != static_cast<int64_t>(t->TaskId - 1) * kSegmentSize || t->StartPos != expected) return 3;
        // A position outside its own segment is not progress this file can stand for.
        const int64_t dp = t->DownloadedPos.load();
        if (dp < t->StartPos || dp > t->EndPos || t->EndPos < t->StartPos) return 3;
        claimed = std::max(claimed, ClaimedEnd(*t, ContentLength));
        expected = t->EndPos + 1;
    }
    // The final EndPos must equal ContentLength, as generateDownloadTask sets it for the last
    // task.
    if (expected != ContentLength + 1) return 3;
    // The local file must still hold what the tasks claim (it may have been removed or cut).
    struct stat st {};
    // When no task claims any byte, the local file is not checked.
    if (claimed > 0 && (::stat(LocalPath.c_str(), &st) != 0 || st.st_size < claimed)) return 3;
    return 1;
}

void CDownloadTaskManager::clearDownloadTask() {
    // The pointer lists are emptied together with tasks_, so none of them points at a freed task.
    running_.clear();
    pending_.clear();
    tasks_.clear();
    TasksCount = 0;
    ContentLength = 0;
    DownloadTime = 0;
}

bool CDownloadTaskManager::hasUnfinishedTask() const {
    if (!pending_.empty()) return true;
    // Tasks in the running list with status 1 are finished and do not count.
    return std::any_of(running_.begin(), running_.end(), [](const DownloadTask* t) { return t->TaskStatus != 1; });
}

bool CDownloadTaskManager::isAllTaskFinished() const {
    // An empty task list counts as finished.
    return std::all_of(tasks_.begin(), tasks_.end(), [](const auto& t) { return t->TaskStatus == 1; });
}

void CDownloadTaskManager::requeueTask() {
    // Compacts running_ in place: tasks with status 0 or 2 move to the back of pending, the rest
    // keep their order at the front, and erase cuts off the leftover tail.
    auto keep = running_.begin();
    for (DownloadTask* t : running_) {
        const int32_t status = t->TaskStatus;
        if (status == 0 || status == 2)
            pending_.push_back(t);
        else
            *keep++ = t;
    }
    running_.erase(keep, running_.end());
}

int64_t CDownloadTaskManager::getDownloadedSize() const {
    int64_t sum = 0;
    // Each task adds DownloadedPos - StartPos + 1; a task S..2S-1 whose position has reached 2S-1
    // adds S.
    for (const auto& t : tasks_) sum += t->DownloadedPos.load() - t->StartPos + 1;
    return sum;
}

int32_t CDownloadTaskManager::getTotalRequestTimes() const {
    int32_t sum = 0;
    for (const auto& t : tasks_) sum += t->RequestTimes.load();
    return sum;
}

int64_t CDownloadTaskManager::addDownloadTime(int64_t milliseconds) {
    // The total carries over between runs, because DownloadTime is also read back from the resume
    // file.
    DownloadTime += milliseconds;
    return DownloadTime;
}

}  // namespace kv
