/*
 * Answers questions about the machine: the operating system's name and bitness, the UI language,
 * screen pixels and file versions, plus registry string access. Windows names come from a decision
 * table fed with version facts, and the Windows 11 test on the registry's build number takes
 * precedence in both WindowsVersionName and GetOSVersionName. Registry reads and writes go through
 * the platform's default registry store.
 */
#include "FuntionImpl/SystemInfo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "FuntionImpl/LangIdNames.h"
#include "platform/LocaleLangId.h"
#include "platform/MappedFile.h"
#include "platform/PeImage.h"
#include "platform/SystemFacts.h"

#ifndef KV_FILE_VERSION
#error "KV_FILE_VERSION must carry the build's four-part version"
#endif

namespace kv {
namespace {

// Counts the UTF-16 units a UTF-8 text would need; continuation bytes are skipped, so "a", a
// two-byte letter and a four-byte character give 1 + 1 + 2 = 4.
size_t Utf16Units(const std::string& utf8) {
    size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xc0) != 0x80) ++units;   // a lead byte starts a character
        if ((c & 0xf8) == 0xf0) ++units;   // four-byte sequences need a surrogate pair
    }
    return units;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // The error_code form of equivalent returns false instead of throwing, so a missing or
    // unreadable path never counts as the same file.
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec);
}

}  // namespace

std::string WindowsVersionName(bool windows11Build, const WindowsVersionFacts& f) {
    if (windows11Build) return "Windows 11";
    // The true NT numbers are consulted first, since only they tell 6.3 and 10.0 apart; every
    // other combination falls through to the extended record.
    if (f.ntVersionKnown) {
        if (f.ntMajor == 6 && f.ntMinor == 3) return "Windows 8.1";
        if (f.ntMajor == 10 && f.ntMinor == 0) return "Windows 10";
    }
    if (!f.versionQueryOk) return "";
    // productType 1 is a workstation; any other value takes the server name where a case has one,
    // e.g. 6.1 with productType 3 gives "Windows Server 2008 R2".
    const bool workstation = f.productType == 1;
    switch (f.major) {
        case 4:
            if (f.platformId != 1 && f.platformId != 2) return "";
            // Version 4.0 is told apart by platformId alone: 2 gives the NT name, 1 the 95 name.
            if (f.minor == 0) return f.platformId == 2 ? "Windows NT 4.0" : "Windows 95";
            if (f.minor == 10) return "Windows 98";
            if (f.minor == 90) return "Microsoft Windows Me";
            return "";
        case 5:
            if (f.platformId != 1 && f.platformId != 2) return "";
            if (f.minor == 0) return "Windows 2000";
            if (f.minor == 1) return "Windows XP";
            if (f.minor == 2) {
                if (workstation && f.processorArchitecture == 9) return "Windows XP Professional x64 Edition";
                return f.serverR2 == 0 ? "Windows Server 2003" : "Windows Server 2003 R2";
            }
            return "";
        case 6:
            if (f.platformId != 1 && f.platformId != 2) return "";
            if (f.minor == 0) return workstation ? "Windows Vista" : "Windows Server 2008";
            if (f.minor == 1) return workstation ? "Windows 7" : "Windows Server 2008 R2";
            if (f.minor == 2) return workstation ? "Windows 8" : "Windows Server 2012";
            return "";
        // A major number outside 4 to 6 gives "Error" rather than an empty name, e.g. 10 when the
        // true NT version could not be read.
        default:
            return "Error";
    }
}

bool IsWindows11BuildText(const std::string& buildText) {
    // strtod reads the leading number and yields 0 for text without one; the cast truncates, so
    // "22000" is true while "21999.9" and "abc" are false.
    const double build = std::strtod(buildText.c_str(), nullptr);
    return static_cast<long long>(build) > 21999;
}

bool IsWindows11Build() {
    auto& reg = platform::Registry::Default();
    // The WOW6432Node view is tried first and the native key only when it cannot be opened; within
    // the key CurrentBuild is preferred over CurrentBuildNumber.
    std::string key = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion";
    if (reg.OpenKey(HKEY_LOCAL_MACHINE, key) != platform::RegStatus::Ok) {
        key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
        if (reg.OpenKey(HKEY_LOCAL_MACHINE, key) != platform::RegStatus::Ok) return false;
    }
    platform::RegValue value;
    if (reg.GetValue(HKEY_LOCAL_MACHINE, key, "CurrentBuild", value) != platform::RegStatus::Ok &&
        reg.GetValue(HKEY_LOCAL_MACHINE, key, "CurrentBuildNumber", value) != platform::RegStatus::Ok)
        return false;
    // Registry data may carry a terminating zero, so the text is cut there before parsing.
    return IsWindows11BuildText(value.data.substr(0, value.data.find('\0')));
}

std::string GetOSVersionName() {
    if (IsWindows11Build()) return "Windows 11";
    return platform::OsPrettyName();
}

std::string GetUILanguageName() {
    return LanguageNameOfLangId(platform::LangIdFromPosixLocale(platform::UiLocaleName()));
}

bool IsWow64() { return platform::Is32BitProcessOn64BitKernel(); }

// An 8-byte pointer means a 64-bit process and therefore a 64-bit system; a 32-bit process instead
// asks whether it runs under a 64-bit kernel.
std::string WindowsBitnessSuffix() { return (sizeof(void*) == 8 || IsWow64()) ? " 64bit" : " 32bit"; }

std::string FormatFileVersion(const uint16_t parts[4]) {
    char text[32];
    // Each part is at most 65535, so even the longest text, 23 characters, fits the buffer.
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    return text;
}

std::string GetFileVersionText(const std::string& path) {
    // Our own executable is ELF: its version is the one the build embeds.
    if (SameFile(path, platform::ExecutablePath())) return KV_FILE_VERSION;
    platform::MappedFile file(path);
    uint16_t parts[4] = {};
    // A file that cannot be mapped, or in which ReadPeFileVersion finds no version, gives an empty
    // text.
    if (!file.ok() || !platform::ReadPeFileVersion(file.bytes(), parts)) return "";
    return FormatFileVersion(parts);
}

double GetScreenPixels(int& width, int& height) {
    platform::ScreenFacts facts;
    const bool known = platform::QueryScreen(facts);
    // The sizes are copied out even when the query fails, and then hold whatever facts held after
    // the failed query.
    width = facts.physicalWidth;
    height = facts.physicalHeight;
    if (!known || facts.logicalWidth <= 0) return 1.0;
    // E.g. 2560 physical over 1280 logical pixels gives 2.0; a failed query or a non-positive
    // logical width gives 1.0 instead of dividing by zero.
    return static_cast<double>(facts.physicalWidth) / facts.logicalWidth;
}

std::string ReadRegistryString(RegRoot root, const std::string& subKey, const std::string& name) {
    platform::RegValue value;
    if (platform::Registry::Default().GetValue(root, subKey, name, value) != platform::RegStatus::Ok) return "";
    // The type is not examined; the text ends at the first zero, as a C string would.
    std::string text = value.data.substr(0, value.data.find('\0'));
    // A text longer than 259 UTF-16 units is answered as empty, not cut to that length.
    return Utf16Units(text) > 259 ? std::string() : text;
}

bool WriteRegistryString(RegRoot root, const std::string& subKey, const std::string& name, const std::string& text) {
    return platform::Registry::Default().SetValue(root, subKey, name, platform::RegValue::String(text)) ==
           platform::RegStatus::Ok;
}

// The code page is ignored; all three helpers return their input unchanged.
std::string WideToAnsi(const std::string& wide) { return wide; }
std::string AnsiToWide(const std::string& narrow, unsigned /*codePage*/) { return narrow; }
std::string WideToUtf8(const std::string& wide) { return wide; }

}  // namespace kv
