#pragma once
// The system's service manager (systemd on Linux).
#include <string>

namespace kv::platform {

enum class ServiceStop {
    Done = 0,               // stopped, or was not running
    ManagerUnavailable = 1,  // no service manager
    NotFound = 2,            // no such service
    StatusUnreadable = 3,
    StopRefused = 4,
};

// Stops a running service and waits for it, at most boundMs; past the bound the wait ends and
// Done is answered (the service is on its way down; the caller goes on).
ServiceStop StopService(const std::string& name, int boundMs);

}  // namespace kv::platform
