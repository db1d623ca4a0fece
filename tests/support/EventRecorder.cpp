/*
 * Installs a usage-event sink on construction and clears it on destruction; each event is stored
 * with its send-now flag under the mutex, and readers get copies.
 */
#include "support/EventRecorder.h"

namespace kvtest {

EventRecorder::EventRecorder() {
    kv::SetUsageEventSink([this](const kv::UsageEvent& e, bool now) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({e, now});
        return 0;
    });
}

EventRecorder::~EventRecorder() { kv::SetUsageEventSink(nullptr); }

std::vector<EventRecorder::Recorded> EventRecorder::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

// Filters a locked copy, so recording can continue while this runs.
std::vector<EventRecorder::Recorded> EventRecorder::Find(const std::string& category, const std::string& action) const {
    std::vector<Recorded> out;
    for (const auto& r : Events())
        if (r.event.category == category && r.event.action == action) out.push_back(r);
    return out;
}

}  // namespace kvtest
