#pragma once
// The product's state on the machine: running, pending renames, its service, and the language
// record after installing.
#include <string>

#include "CConfigure.h"

namespace kv {

class InstallRunView;

// True when no process runs the product, so a run may start; false (after the AppExist
// message) when one does, or when the process list cannot be read.
bool AppIsRunning(const CConfigure& config, InstallRunView& view);
bool IsPendingFileRename(const std::string& folder);
// 0 done or nothing to do, 1 no service manager, 2 no such service, 3 status unreadable,
// 4 stop refused. The wait for a stopping service is bounded (kServiceStopBoundMs).
int StopProductService(const CConfigure& config);
bool SetInstalledLanguage(const CConfigure& config, int languageIndex);

constexpr int kServiceStopBoundMs = 30000;

}  // namespace kv
