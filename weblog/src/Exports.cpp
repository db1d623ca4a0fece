// The C exports: the library object behind a table of operations, and NSISLog.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "weblog/IWebLog.h"
#include "weblog/weblog_export.h"

namespace {

using kv::weblog::IWebLog;

// The C side sees only the KvWebLog base with its vtbl; the exports cast back to ExportObject, so
// every handle passed in must come from CreateExportObj.
struct ExportObject : KvWebLog {
    std::unique_ptr<IWebLog> impl;
};

// Precondition: self was made by CreateExportObj and its impl is non-null, since the pointer is
// dereferenced unchecked.
IWebLog& Impl(KvWebLog* self) { return *static_cast<ExportObject*>(self)->impl; }
// A null C string becomes an empty std::string, so the C++ methods never receive null text.
std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

int AddUserLogC(KvWebLog* self, int op, int result, const char* data, int sw, int lang, int site, const char* ver,
                int activity, int version) {
    return Impl(self).AddUserLog(op, result, Text(data), sw, lang, site, Text(ver), activity, version);
}
// The pointers written point into the object's own strings, so they stay valid only while the
// object lives and until those strings are reassigned.
int EnsureUserIdentityC(KvWebLog* self, const char** guid, const char** user) {
    return Impl(self).EnsureUserIdentity(guid, user);
}
int QueryToolsC(KvWebLog* self, const char** answer, int sw, int lang) { return Impl(self).QueryTools(answer, sw, lang); }
int QueryDownloaderC(KvWebLog* self, const char** answer, int sw, int lang, int site) {
    return Impl(self).QueryDownloader(answer, sw, lang, site);
}
int ReportLogC(KvWebLog* self, int sw, const char* email, const char* content, const char* upload) {
    return Impl(self).ReportLog(sw, Text(email), Text(content), Text(upload));
}
int SendAnalyticsEventC(KvWebLog* self, const char* tid, const char* an, const char* av, const char* ec, const char* ea,
                        const char* el, const char* cd) {
    return Impl(self).SendAnalyticsEvent(Text(tid), Text(an), Text(av), Text(ec), Text(ea), Text(el), Text(cd));
}

// Aggregate initialisation is positional, so this order must match the field order of
// KvWebLogVtbl; one static table is shared by every exported object.
const KvWebLogVtbl kVtbl = {&AddUserLogC,  &EnsureUserIdentityC, &QueryToolsC,
                            &QueryDownloaderC, &ReportLogC,      &SendAnalyticsEventC};

// NSISLog's jobs: each thread owns its object and ends on its own; finished threads are joined
// at the next call, and every remaining one when the library goes. A script usually unloads the
// library right after the call, so unloading gives the jobs a grace period to deliver, then tells
// their transfers to stop.
class NsisJobs {
public:
    // Runs when the function-local static is destroyed at unload. It waits up to 5 s for every
    // job's done flag, then raises stopping_ so running transfers abort through their progress
    // callback, then joins.
    ~NsisJobs() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate is checked with mutex_ held, and each thread sets its flag and
            // notifies under the same mutex, so a finish cannot slip between check and wait.
            finished_.wait_for(lock, std::chrono::seconds(5), [this] {
                for (const auto& job : jobs_)
                    if (!job.done->load()) return false;
                return true;
            });
        }
        stopping_ = true;
        std::list<Job> jobs;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The list is taken out under the lock but joined without it, because a finishing
            // thread must lock mutex_ to set its flag; joining while holding it could deadlock.
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) job.thread.join();
    }

    // Finished jobs are reaped first, so the list holds only unfinished or unreaped threads.
    // Joining under the lock is fine here: a thread whose flag is set has already released mutex_.
    void Start(int op, int sw, int lang, int site) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = jobs_.erase(it);
            } else {
                ++it;
            }
        }
        // Shared between the thread and its list entry, so the flag outlives whichever side lets
        // go first.
        auto done = std::make_shared<std::atomic<bool>>(false);
        jobs_.push_back(Job{std::thread([this, op, sw, lang, site, done] {
                                Run(op, sw, lang, site);
                                std::lock_guard<std::mutex> guard(mutex_);
                                done->store(true);
                                finished_.notify_all();
                            }),
                            done});
    }

private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // Each job uses its own WebLog, so no object is shared between threads. It makes up to 3
    // identity attempts, then sends one AddUserLog with result 1 and empty text. Example: attempt
    // 1 fails and attempt 2 returns 0, so the loop stops and the log is sent.
    void Run(int op, int sw, int lang, int site) {
        auto log = kv::weblog::CreateWebLog();
        log->SetAbortFlag(&stopping_);
        bool identified = false;
        for (int i = 0; i < 3 && !identified && !stopping_; ++i) identified = log->EnsureUserIdentity(nullptr, nullptr) == 0;
        if (identified && !stopping_) log->AddUserLog(op, 1, "", sw, lang, site, "", 0, 0);
    }

    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    std::list<Job> jobs_;
};

// Constructed on the first NSISLog call; its destruction at unload gives the grace period.
NsisJobs& Jobs() {
    static NsisJobs jobs;
    return jobs;
}

}  // namespace

extern "C" {

// nothrow new lets a C caller get null instead of an exception when allocation fails.
KV_WEBLOG_API KvWebLog* CreateExportObj(void) {
    auto* object = new (std::nothrow) ExportObject();
    if (object == nullptr) return nullptr;
    object->vtbl = &kVtbl;
    object->impl = kv::weblog::CreateWebLog();
    return object;
}

// Deleting through ExportObject also destroys impl; a null pointer is a no-op.
KV_WEBLOG_API void DestroyExportObj(KvWebLog* object) { delete static_cast<ExportObject*>(object); }

// Returns 0 at once; the work runs on a background thread and its outcome is never reported to the
// caller.
KV_WEBLOG_API int NSISLog(int operationId, int softwareId, int languageId, int siteId) {
    Jobs().Start(operationId, softwareId, languageId, siteId);
    return 0;
}

}  // extern "C"
