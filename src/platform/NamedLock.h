#pragma once
// Process-wide named lock objects: the same name always gives the same lock for the life of the
// process (stands in for named kernel mutexes and events).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace kv::platform {

// A lock with a timed acquire, built on a mutex and a condition variable so that every
// acquire, timed or not, is visible to the thread sanitizer.
class TimedLock {
public:
    void lock();
    bool try_lock();
    bool try_lock_for(std::chrono::milliseconds timeout);
    void unlock();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

TimedLock& NamedLock(const std::string& name);

}  // namespace kv::platform
