/*
 * Reconfigures easylogging++'s "default" logger, the one LOG(INFO) writes through, so information
 * lines carry date, thread and message, always go to the given file, and reach standard output
 * only when asked.
 */
#include "AppLog.h"

namespace kv {

void ConfigureAppLog(const std::string& logFilePath, bool toStandardOutput) {
    el::Configurations conf;
    conf.setToDefault();
    conf.set(el::Level::Info, el::ConfigurationType::Format, "%datetime--[Thread](%thread) %msg");
    conf.set(el::Level::Info, el::ConfigurationType::Enabled, "true");
    conf.set(el::Level::Info, el::ConfigurationType::ToStandardOutput, toStandardOutput ? "true" : "false");
    conf.set(el::Level::Info, el::ConfigurationType::ToFile, "true");
    conf.set(el::Level::Info, el::ConfigurationType::Filename, logFilePath);
    el::Loggers::reconfigureLogger("default", conf);
}

}  // namespace kv
