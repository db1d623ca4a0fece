// ovrix-installer: the entry point. One installer window at a time; everything else starts
// from the main window's own initialisation.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Common/install_ui_mainwnd.h"
#include "FuntionImpl/NetworkEnv.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "platform/SystemFacts.h"
#include "toolkit/DisplayHost.h"

namespace {

// The command line as one text without the program name.
std::string CommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

// Without "debug" standard output goes nowhere, as a GUI program's would.
void DetachStandardOutput() {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
}

}  // namespace

int main(int argc, char** argv) {
    if (CommandLine(argc, argv) != "debug") DetachStandardOutput();
    std::fputs("test", stdout);
    std::fflush(stdout);

    if (kv::platform::ActivateExistingWindow(kv::kMainWindowClass)) return 0;

    kv::AuthorizeProgramInFirewall(kv::platform::ExecutablePath());

    kv::toolkit::DisplayHost host;
    if (!host.ok()) {
        std::fprintf(stderr, "ovrix-installer: no display to show the installer window on\n");
        return 0;
    }
    kv::InstallUIMainWnd window(kv::SkinPackage::Embedded(), host);
    if (!window.Create()) return 0;
    window.CenterAndShow();
    host.Run(window.window());
    // A run may still be downloading: the process ends here, as the window's end ends it.
    if (window.RunActive()) kv::platform::EndProcessNow(0);
    return 0;
}
