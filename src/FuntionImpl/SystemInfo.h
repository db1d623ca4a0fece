#pragma once
// Stateless probes of the machine and the text helpers. The Windows decisions are pure
// functions fed by whatever the platform can tell.
#include <cstdint>
#include <string>

#include "platform/Registry.h"

namespace kv {

using platform::RegRoot;
constexpr RegRoot HKEY_LOCAL_MACHINE = RegRoot::LocalMachine;
constexpr RegRoot HKEY_CURRENT_USER = RegRoot::CurrentUser;

// What the Windows version queries report.
struct WindowsVersionFacts {
    bool ntVersionKnown = false;  // the true version numbers could be read
    uint32_t ntMajor = 0;
    uint32_t ntMinor = 0;
    bool versionQueryOk = false;  // the extended version record
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t platformId = 0;
    uint8_t productType = 0;             // 1 workstation
    uint16_t processorArchitecture = 0;  // 9 AMD64
    int serverR2 = 0;                    // the SM_SERVERR2 metric
};

// The version name by the Windows decision table.
std::string WindowsVersionName(bool windows11Build, const WindowsVersionFacts& facts);
// True for a build text whose leading number is 22000 or more.
bool IsWindows11BuildText(const std::string& buildText);

std::string GetOSVersionName();
bool IsWindows11Build();
std::string GetUILanguageName();
bool IsWow64();
// " 64bit" when the operating system is 64-bit (a 64-bit process, or a 32-bit one under a 64-bit
// kernel), else " 32bit".
std::string WindowsBitnessSuffix();
// "%d.%d.%d.%d" of the file version, or empty when the file has none.
std::string GetFileVersionText(const std::string& path);
std::string FormatFileVersion(const uint16_t parts[4]);
// Physical pixels of the screen and the ratio of physical to logical width (1.0 when unknown).
double GetScreenPixels(int& width, int& height);

// Registry strings of at most 259 UTF-16 units; empty when missing or unreadable.
std::string ReadRegistryString(RegRoot root, const std::string& subKey, const std::string& name);
bool WriteRegistryString(RegRoot root, const std::string& subKey, const std::string& name, const std::string& text);

// Text is UTF-8 throughout on this platform; these are where a Win32 backend converts.
std::string WideToAnsi(const std::string& wide);
std::string AnsiToWide(const std::string& narrow, unsigned codePage);
std::string WideToUtf8(const std::string& wide);

}  // namespace kv
