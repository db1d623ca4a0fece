#include "platform/NamedLock.h"

#include <map>
#include <memory>

namespace kv::platform {

std::timed_mutex& NamedLock(const std::string& name) {
    static std::mutex registryGuard;
    // Never destroyed: locks may be used by threads that outlive static destruction.
    static auto* registry = new std::map<std::string, std::unique_ptr<std::timed_mutex>>();
    std::lock_guard<std::mutex> guard(registryGuard);
    auto& slot = (*registry)[name];
    if (!slot) slot = std::make_unique<std::timed_mutex>();
    return *slot;
}

}  // namespace kv::platform
