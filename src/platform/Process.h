#pragma once
// Processes: start with an argument vector (never through a shell), wait with a time-out, list
// the running programs, and the desktop's "open" verb.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kv::platform {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // a child still running is left to run; it is reaped by nobody
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] with the arguments in the given folder (empty: the caller's). errno-style
    // error code in error when it fails.
    bool Start(const std::vector<std::string>& argv, const std::string& workingDir, int& error);
    // True once the process has ended (waits up to timeoutMs).
    bool WaitFor(int timeoutMs);
    int exitCode() const { return exitCode_; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !ended_; }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
};

struct ProcessEntry {
    pid_t pid;
    std::string exeName;  // the executable's file name
};
// Every process of the system; false when the list cannot be read.
bool ListProcesses(std::vector<ProcessEntry>& out);

// Starts a program found on PATH, collects its standard output and waits for its end. False
// when it cannot be started.
bool RunAndCapture(const std::vector<std::string>& argv, std::string& output, int& exitCode);

// Ends the process at once with the code: no clean-up, whatever other threads are doing.
[[noreturn]] void EndProcessNow(int code);

// Opens a document or address with the desktop's default program. Tests replace the handler.
bool ShellOpen(const std::string& target);
// Shows a file selected in the desktop's file manager (FileManager1 on the session bus), else
// opens its folder.
bool ShowInFileManager(const std::string& path);
void SetShellOpenHandler(std::function<bool(const std::string&)> handler);

}  // namespace kv::platform
