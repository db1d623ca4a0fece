#pragma once
// Collects the usage events the code under test reports, in place of the reporter.
#include <mutex>
#include <string>
#include <vector>

#include "EventReporter.h"

namespace kvtest {

class EventRecorder {
public:
    EventRecorder();
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    struct Recorded {
        kv::UsageEvent event;
        bool sendNow;
    };
    std::vector<Recorded> Events() const;
    // The events of one category and action.
    std::vector<Recorded> Find(const std::string& category, const std::string& action) const;

private:
    mutable std::mutex mutex_;
    std::vector<Recorded> events_;
};

}  // namespace kvtest
