/*
 * Starts and watches processes on Linux. ChildProcess wraps posix_spawn and polls waitpid.
 * RunAndCapture spawns through a pipe to collect standard output. ListProcesses reads /proc.
 * ShellOpen passes the target to the test handler when one is set, else to xdg-open.
 * ShowInFileManager tries FileManager1 over dbus-send and falls back to ShellOpen on the folder.
 * shellMutex guards the handler.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/Process.h"

// Passed to every spawn so that children inherit the environment.
extern char** environ;

namespace kv::platform {

ChildProcess::~ChildProcess() = default;

// The source is left with pid -1, so it reports not running and its WaitFor returns true at once.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_), ended_(o.ended_), exitCode_(o.exitCode_) {
    o.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
    pid_ = o.pid_;
    ended_ = o.ended_;
    exitCode_ = o.exitCode_;
    o.pid_ = -1;
    return *this;
}

// posix_spawn does not search PATH, so argv[0] must be a path to the program.
bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& workingDir, int& error) {
    error = 0;
    if (argv.empty() || argv[0].empty()) {
        error = ENOENT;
        return false;
    }
    std::vector<char*> args;
    // The spawn call takes char*; the strings are not changed, and argv must stay alive for the
    // call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = rc;
        return false;
    }
    pid_ = pid;
    ended_ = false;
    return true;
}

bool ChildProcess::WaitFor(int timeoutMs) {
    // A process that was never started counts as ended.
    if (pid_ <= 0) return true;
    if (ended_) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        // ECHILD means the child was reaped elsewhere; the exit code then stays -1, as it does for
        // a child killed by a signal.
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            ended_ = true;
            exitCode_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Polls every 10 ms; a time-out of 0 checks once.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ListProcesses(std::vector<ProcessEntry>& out) {
    out.clear();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return false;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Skips entries that are not all digits, such as "self".
        if (*end != '\0' || pid <= 0) continue;
        char target[4096];
        const std::string link = std::string("/proc/") + e->d_name + "/exe";
        // readlink does not add a terminator, and n gives the length.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        std::string exe;
        if (n > 0) {
            exe.assign(target, static_cast<size_t>(n));
            const std::string deleted = " (deleted)";
            // A replaced or removed executable shows " (deleted)" after its path; that suffix is
            // stripped before the file name is taken.
            if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
                exe.erase(exe.size() - deleted.size());
            exe = exe.substr(exe.rfind('/') + 1);
        } else {
            // Other users' processes: the kernel's short name is all that can be read.
            FILE* f = std::fopen((std::string("/proc/") + e->d_name + "/comm").c_str(), "r");
            // A process that ended during the scan is skipped.
            if (f == nullptr) continue;
            char comm[64] = {};
            if (std::fgets(comm, sizeof comm, f) != nullptr) exe = comm;
            std::fclose(f);
            while (!exe.empty() && exe.back() == '\n') exe.pop_back();
        }
        out.push_back({static_cast<pid_t>(pid), exe});
    }
    ::closedir(proc);
    // An empty list also counts as failure.
    return !out.empty();
}

namespace {
std::mutex shellMutex;
std::function<bool(const std::string&)>& ShellHandler() {
    static std::function<bool(const std::string&)> handler;
    return handler;
}
}  // namespace

bool ShellOpen(const std::string& target) {
    std::function<bool(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> lock(shellMutex);
        // The handler is copied under the lock and called outside it, so it may call
        // SetShellOpenHandler itself.
        handler = ShellHandler();
    }
    if (handler) return handler(target);
    ChildProcess opener;
    int error = 0;
    for (const char* tool : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open"}) {
        // Only the first executable xdg-open is started; it is not waited for, and the result
        // reports only whether it started.
        if (::access(tool, X_OK) == 0) return opener.Start({tool, target}, "", error);
    }
    return false;
}

void SetShellOpenHandler(std::function<bool(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(shellMutex);
    ShellHandler() = std::move(handler);
}

bool RunAndCapture(const std::vector<std::string>& argv, std::string& output, int& exitCode) {
    output.clear();
    exitCode = -1;
    if (argv.empty()) return false;
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child; the dup2 onto standard output gives a descriptor
    // without the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);  // a tool's chatter
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            // Past 1 MiB the bytes are dropped, but the pipe is still drained so the child never
            // blocks writing; output can exceed the cap by up to one buffer.
            if (output.size() < (1u << 20)) output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // posix_spawnp reports a missing program as exit code 127 of the child.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return false;
    // A child killed by a signal still returns true, with exit code -1.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

namespace {
// A file: address; everything but unreserved characters and "/" percent-encoded.
std::string FileUri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}
}  // namespace

bool ShowInFileManager(const std::string& path) {
    std::string output;
    int exitCode = -1;
    // ShowItems takes one URI and an empty startup id; it succeeds only when dbus-send exits 0.
    if (RunAndCapture({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                       "--type=method_call", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                       "array:string:" + FileUri(path), "string:"},
                      output, exitCode) &&
        exitCode == 0)
        return true;
    // The fallback opens the parent folder, and a path with no slash or with only the leading one
    // opens "/".
    const size_t slash = path.rfind('/');
    return ShellOpen(slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash));
}

void EndProcessNow(int code) {
    std::fflush(nullptr);  // the log's last lines, nothing else
    // _Exit skips atexit handlers and static destructors, so only the flush above runs.
    std::_Exit(code);
}

}  // namespace kv::platform
