#pragma once
// Process-wide named lock objects: the same name always gives the same lock for the life of the
// process (stands in for named kernel mutexes and events).
#include <mutex>
#include <string>

namespace kv::platform {

std::timed_mutex& NamedLock(const std::string& name);

}  // namespace kv::platform
