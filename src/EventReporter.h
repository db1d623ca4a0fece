#pragma once
// Usage events from any thread, queued and sent one by one as analytics hits by a sender
// thread, each with the seven custom dimensions; close paths send at once.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "weblog/IWebLog.h"

namespace kv {

struct UsageEvent {
    std::string category;
    std::string action;
    std::string label;
};

// Every Part reports through this: the process's reporter, or the sink a program installed in
// its place (a tool that must not report, a test that reads the events).
int SendUsageEvent(const std::string& category, const std::string& action, const std::string& label,
                   bool sendNow = false);
using UsageEventSink = std::function<int(const UsageEvent& event, bool sendNow)>;
void SetUsageEventSink(UsageEventSink sink);  // empty: the reporter again
// The reporter's product values (nothing while a sink stands in for the reporter).
void SetUsageProductInfo(int softwareId, int siteId, int languageId, const std::string& softwareVersion,
                         const std::string& productName, const std::string& downloadUrl);

std::string GetTrafficType(int siteId);
std::string DetectChannel(int siteId, const std::string& downloadUrl);

class EventReporter {
public:
    // The process's reporter, built on first use; stopped in order when the process exits.
    static EventReporter& Instance();

    EventReporter();
    ~EventReporter();
    EventReporter(const EventReporter&) = delete;
    EventReporter& operator=(const EventReporter&) = delete;

    void SetProductInfo(int softwareId, int siteId, int languageId, const std::string& softwareVersion,
                        const std::string& productName, const std::string& downloadUrl);
    // Queued: 0 (also when the queue lock was not had within 200 ms and the event dropped).
    // Send now: the library's result, -1 without a library object.
    int SendEvent(const std::string& category, const std::string& action, const std::string& label,
                  bool sendNow = false);
    // "&cd1=...&cd7=...", each value form-encoded.
    std::string BuildCustomDimensions() const;

    // Ends the sender thread: a hit under way may finish (bounded), queued events are not sent,
    // then the library object is released. Later send-now calls answer -1.
    void Stop();

    static constexpr const char* kAppName = "Downloader";

private:
    void EventSenderThread();
    int SendHit(const UsageEvent& event);
    bool PopFront(UsageEvent& event);

    std::string fileVersion_;
    std::string windowsText_;
    std::string language_;
    std::string country_;

    mutable std::mutex productMutex_;
    int siteId_ = 0;
    std::string productName_;
    std::string downloadUrl_;

    std::mutex hitMutex_;  // one hit at a time through the library object
    std::unique_ptr<weblog::IWebLog> library_;
    std::atomic<bool> abort_{false};

    std::deque<UsageEvent> queue_;  // touched only under the "UserLogMutex" named lock

    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    bool stop_ = false;
    bool finished_ = false;
    std::thread sender_;
};

}  // namespace kv
