#pragma once
// Facts about the machine that the system probes need, from the platform's own sources.
#include <functional>
#include <string>

namespace kv::platform {

// The operating system's display name (os-release PRETTY_NAME); empty when unreadable.
std::string OsPrettyName();
// True when this is a 32-bit process on a 64-bit kernel.
bool Is32BitProcessOn64BitKernel();
// The locale that names the user's interface language: LC_ALL, else LC_MESSAGES, else LANG.
std::string UiLocaleName();
// Full path of the running executable; empty when unknown.
std::string ExecutablePath();

// Any network connection: an interface up and running, not loopback, with an address.
// Tests replace the probe; an empty probe restores the real one.
bool NetworkAlive();
void SetNetworkAliveProbe(std::function<bool()> probe);

// Screen facts come from the UI toolkit, which registers its probe when it starts.
struct ScreenFacts {
    int physicalWidth = 0;
    int physicalHeight = 0;
    int logicalWidth = 0;
};
bool QueryScreen(ScreenFacts& facts);
void SetScreenProbe(std::function<bool(ScreenFacts&)> probe);

}  // namespace kv::platform
