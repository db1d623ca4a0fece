/*
 * Stops a systemd service by running systemctl as a child process and reading its answers.
 * StopService checks that systemd is running and the unit is loaded and active, queues a stop,
 * then polls is-active until the unit is down or the bound passes. Run spawns systemctl with its
 * output piped back and stderr sent to /dev/null, and returns the first output line with the exit
 * status.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/ServiceControl.h"

extern char** environ;

namespace kv::platform {
namespace {

// Only these two fixed paths are tried, never PATH.
const char* Systemctl() {
    for (const char* p : {"/usr/bin/systemctl", "/bin/systemctl"})
        if (::access(p, X_OK) == 0) return p;
    return nullptr;
}

// Runs systemctl with the arguments; its first output line goes to out. The exit status, or -1.
int Run(const std::vector<std::string>& args, std::string& out) {
    out.clear();
    const char* tool = Systemctl();
    if (tool == nullptr) return -1;
    int pipeFd[2];
    // O_CLOEXEC keeps both ends out of the child; the dup2 onto stdout makes a copy without the
    // flag.
    if (::pipe2(pipeFd, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> all = {tool};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, tool, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFd[1]);
    if (rc != 0) {
        ::close(pipeFd[0]);
        return -1;
    }
    // Output is read to end of file before waiting, so the child never blocks on a full pipe; end
    // of file arrives because the parent's write end is closed above.
    char buf[512];
    ssize_t n = 0;
    while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const size_t eol = out.find('\n');
    if (eol != std::string::npos) out.resize(eol);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ServiceStop StopService(const std::string& name, int boundMs) {
    struct stat st {};
    // /run/systemd/system exists only when systemd is the running init, so an installed systemctl
    // is not enough.
    if (Systemctl() == nullptr || ::stat("/run/systemd/system", &st) != 0) return ServiceStop::ManagerUnavailable;
    std::string out;
    if (Run({"show", "--property=LoadState", "--value", "--", name + ".service"}, out) != 0)
        return ServiceStop::ManagerUnavailable;
    if (out != "loaded") return ServiceStop::NotFound;
    // The exit status is ignored because it is non-zero for any inactive unit; only the printed
    // state matters.
    Run({"is-active", "--", name + ".service"}, out);
    if (out.empty()) return ServiceStop::StatusUnreadable;
    if (out != "active" && out != "activating" && out != "reloading") return ServiceStop::Done;
    // --no-block queues the stop and returns, so the wait below is bounded by boundMs and not by
    // systemctl.
    if (Run({"stop", "--no-block", "--", name + ".service"}, out) != 0) return ServiceStop::StopRefused;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // Polls every 250 ms; reaching the deadline, or a boundMs of zero or less, still answers Done.
    while (std::chrono::steady_clock::now() < deadline) {
        Run({"is-active", "--", name + ".service"}, out);
        if (out.empty() || out == "inactive" || out == "failed") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return ServiceStop::Done;
}

}  // namespace kv::platform
