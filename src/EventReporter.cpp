/*
 * Collects usage events from any thread and sends them as analytics hits through a weblog library
 * object. SendUsageEvent goes to an installed sink if there is one, else to the single
 * EventReporter, which sends at once under hitMutex_ or queues the event under the process-wide
 * "UserLogMutex" named lock. The sender thread first asks the library for a user identity, then
 * drains the queue one hit at a time. Stop, run at exit, ends that thread before releasing the
 * library object.
 */
#include "EventReporter.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "FuntionImpl/SystemInfo.h"
#include "Settings.h"
#include "platform/NamedLock.h"
#include "platform/SystemFacts.h"

namespace kv {
namespace {

// How long a producer or the sender waits for the named queue lock; a producer that times out
// drops its event.
constexpr auto kLockWait = std::chrono::milliseconds(200);
// The longest the sender sleeps on an empty or unavailable queue before looking again; Stop wakes
// it sooner.
constexpr auto kIdlePoll = std::chrono::milliseconds(500);
constexpr auto kStopGrace = std::chrono::seconds(3);

platform::TimedLock& QueueLock() { return platform::NamedLock("UserLogMutex"); }

bool Contains(const std::string& text, const char* token) { return text.find(token) != std::string::npos; }

EventReporter* gInstance = nullptr;

}  // namespace

namespace {
std::mutex sinkMutex;
UsageEventSink& Sink() {
    static UsageEventSink sink;
    return sink;
}
}  // namespace

void SetUsageEventSink(UsageEventSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    Sink() = std::move(sink);
}

int SendUsageEvent(const std::string& category, const std::string& action, const std::string& label, bool sendNow) {
    UsageEventSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        // Copied under the lock and called outside it, so a slow sink, or one that installs
        // another sink, does not hold sinkMutex.
        sink = Sink();
    }
    if (sink) return sink(UsageEvent{category, action, label}, sendNow);
    return EventReporter::Instance().SendEvent(category, action, label, sendNow);
}

void SetUsageProductInfo(int softwareId, int siteId, int languageId, const std::string& softwareVersion,
                         const std::string& productName, const std::string& downloadUrl) {
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        if (Sink()) return;  // a program that replaced the reporter has no reporter to inform
    }
    EventReporter::Instance().SetProductInfo(softwareId, siteId, languageId, softwareVersion, productName, downloadUrl);
}

std::string GetTrafficType(int siteId) {
    // Four site ids count as paid traffic; any other, including 0 before SetProductInfo, gives
    // "SEO".
    return (siteId == 106 || siteId == 116 || siteId == 125 || siteId == 126) ? "PPC" : "SEO";
}

std::string DetectChannel(int siteId, const std::string& downloadUrl) {
    std::string url = downloadUrl;
    // Lowercasing first makes the URL tokens match in any case; site 106 with neither engine token
    // gives "KVNET", and an unlisted site such as 999 gives "999".
    std::transform(url.begin(), url.end(), url.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    switch (siteId) {
        case 101: return "KV";
        case 102: return "Quandrel";
        case 103: return "Tool";
        case 105: return "Card";
        case 106:
            if (Contains(url, "_bing_") || Contains(url, "_bing.")) return "Bing";
            if (Contains(url, "_yahoo_") || Contains(url, "_yahoo.")) return "Yahoo";
            return "KVNET";
        case 111: return "Pelluvia";
        case 114: return "QJ";
        case 116: return "QJNET";
        case 118: return "ZHCN";
        case 123: return "Mirelock";
        case 124: return "ovrix";
        case 125: return "MirelockNet";
        case 126: return Contains(url, "_ovrixbing.") ? "ovrixnet-bing" : "ovrixnet";
        case 127: return "ZORVEX";
        default: return std::to_string(siteId);
    }
}

EventReporter& EventReporter::Instance() {
    // Never destroyed: threads that are never joined may still queue events during exit; the
    // exit handler stops the sender thread and releases the library object in order instead.
    static EventReporter* instance = [] {
        gInstance = new EventReporter();
        std::atexit([] { gInstance->Stop(); });
        return gInstance;
    }();
    return *instance;
}

EventReporter::EventReporter() {
    fileVersion_ = GetFileVersionText(platform::ExecutablePath());
    windowsText_ = GetOSVersionName() + WindowsBitnessSuffix();
    const std::string languageName = GetUILanguageName();
    // Splits at the first underscore: "en_US" gives language "en" and country "US"; no underscore
    // gives "Unknown" for both.
    const size_t underscore = languageName.find('_');
    if (underscore == std::string::npos) {
        language_ = country_ = "Unknown";
    } else {
        language_ = languageName.substr(0, underscore);
        country_ = languageName.substr(underscore + 1);
    }
    library_ = weblog::CreateWebLog();
    // The library gets the address of abort_, which Stop sets once the grace runs out.
    if (library_) library_->SetAbortFlag(&abort_);
    QueueLock();  // the named lock exists from here on
    sender_ = std::thread([this] { EventSenderThread(); });
}

EventReporter::~EventReporter() { Stop(); }

void EventReporter::Stop() {
    {
        std::unique_lock<std::mutex> lock(stateMutex_);
        stop_ = true;
        // finished_ is set by the sender as its last step; a second Stop finds it set and goes
        // straight on.
        stateChanged_.notify_all();
        // A hit under way may finish; past the grace its transfer is told to stop.
        if (!stateChanged_.wait_for(lock, kStopGrace, [this] { return finished_; })) abort_ = true;
    }
    if (sender_.joinable()) sender_.join();
    // Taking hitMutex_ lets a send-now hit running on another thread finish before the object it
    // uses is destroyed.
    std::lock_guard<std::mutex> hit(hitMutex_);
    library_.reset();
}

// Only site id, product name and download URL are kept; they feed the custom dimensions of every
// later hit.
void EventReporter::SetProductInfo(int /*softwareId*/, int siteId, int /*languageId*/,
                                   const std::string& /*softwareVersion*/, const std::string& productName,
                                   const std::string& downloadUrl) {
    std::lock_guard<std::mutex> lock(productMutex_);
    siteId_ = siteId;
    productName_ = productName;
    downloadUrl_ = downloadUrl;
}

std::string EventReporter::BuildCustomDimensions() const {
    std::lock_guard<std::mutex> lock(productMutex_);
    using weblog::UrlEncode;
    return "&cd1=" + UrlEncode(fileVersion_) + "&cd2=" + UrlEncode(GetTrafficType(siteId_)) +
           "&cd3=" + UrlEncode(DetectChannel(siteId_, downloadUrl_)) + "&cd4=" + UrlEncode(productName_) +
           "&cd5=" + UrlEncode(country_) + "&cd6=" + UrlEncode(language_) + "&cd7=" + UrlEncode(windowsText_);
}

int EventReporter::SendHit(const UsageEvent& e) {
    // The sender thread and send-now callers share one library object, so hits pass through it one
    // at a time.
    std::lock_guard<std::mutex> hit(hitMutex_);
    if (!library_) return -1;
    return library_->SendAnalyticsEvent(CurrentSettings().gaTid, kAppName, fileVersion_, e.category, e.action, e.label,
                                        BuildCustomDimensions());
}

int EventReporter::SendEvent(const std::string& category, const std::string& action, const std::string& label,
                             bool sendNow) {
    UsageEvent event{category, action, label};
    // Send-now skips the queue and the named lock and runs on the caller's thread, behind any hit
    // under way.
    if (sendNow) return SendHit(event);
    auto& lock = QueueLock();
    if (lock.try_lock_for(kLockWait)) {
        queue_.push_back(std::move(event));
        lock.unlock();
    }
    return 0;
}

bool EventReporter::PopFront(UsageEvent& event) {
    auto& lock = QueueLock();
    // False both when the lock was not had in time and when the queue is empty; either way the
    // sender sleeps before retrying.
    if (!lock.try_lock_for(kLockWait)) return false;
    const bool have = !queue_.empty();
    if (have) {
        event = std::move(queue_.front());
        queue_.pop_front();
    }
    lock.unlock();
    return have;
}

void EventReporter::EventSenderThread() {
    auto stopping = [this] {
        std::lock_guard<std::mutex> lock(stateMutex_);
        return stop_;
    };
    // The identity touches none of what a hit uses, so a send-now hit need not wait for it; the
    // object itself is released only after this thread has ended.
    for (int i = 0; i < 3 && !stopping(); ++i) {
        // At most three attempts, ended early by a 0 result, a missing library object or a stop.
        if (!library_ || library_->EnsureUserIdentity(nullptr, nullptr) == 0) break;
    }
    // The start-up event goes before anything queued while the identity was being made.
    {
        auto& lock = QueueLock();
        // A blocking lock, unlike the timed ones, so the start-up event is never dropped.
        lock.lock();
        queue_.push_front(UsageEvent{"DownloaderInfo00", "launchDownloader001", ""});
        lock.unlock();
    }
    while (!stopping()) {
        UsageEvent event;
        // Queued events go back to back without sleeping; stop is checked between them, so events
        // still queued at stop stay unsent.
        if (PopFront(event)) {
            SendHit(event);
            continue;
        }
        std::unique_lock<std::mutex> lock(stateMutex_);
        stateChanged_.wait_for(lock, kIdlePoll, [this] { return stop_; });
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Set under stateMutex_ and signalled so Stop's timed wait sees it.
    finished_ = true;
    stateChanged_.notify_all();
}

}  // namespace kv
