/*
 * TimedLock keeps a held_ flag under mutex_; waiters sleep on released_ until unlock clears the
 * flag. NamedLock hands out one TimedLock per name from a map that is never freed.
 */
#include "platform/NamedLock.h"

#include <map>
#include <memory>

namespace kv::platform {

void TimedLock::lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    // The predicate makes spurious wake-ups wait again.
    released_.wait(guard, [this] { return !held_; });
    held_ = true;
}

bool TimedLock::try_lock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
}

bool TimedLock::try_lock_for(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(mutex_);
    // False only when held_ is still true at the time-out.
    if (!released_.wait_for(guard, timeout, [this] { return !held_; })) return false;
    held_ = true;
    return true;
}

// The owner is not checked. The notify comes after the mutex is released, and it wakes a single
// waiter.
void TimedLock::unlock() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        held_ = false;
    }
    released_.notify_one();
}

TimedLock& NamedLock(const std::string& name) {
    static std::mutex registryGuard;
    // Never destroyed: locks may be used by threads that outlive static destruction.
    static auto* registry = new std::map<std::string, std::unique_ptr<TimedLock>>();
    std::lock_guard<std::mutex> guard(registryGuard);
    // operator[] inserts an empty slot for a new name. References stay valid, because map nodes
    // and the objects behind each unique_ptr never move.
    auto& slot = (*registry)[name];
    if (!slot) slot = std::make_unique<TimedLock>();
    return *slot;
}

}  // namespace kv::platform
