#pragma once
// Diagnostic log: easylogging++'s "default" logger. Every message of the program is an
// information-level line written with LOG(INFO).
#include <easylogging++.h>

#include <string>

namespace kv {

// Information-level format and file; everything else stays on the library's defaults.
// Before this runs, lines go to standard output only (the build has no default log file).
void ConfigureAppLog(const std::string& logFilePath, bool toStandardOutput = true);

}  // namespace kv
