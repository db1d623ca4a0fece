// The demo product's installer. It honours the silent switches of the installer command line
// (/VERYSILENT /SP- /NORESTART /DIR=folder /LANG=code /LOG=file): it installs the product program
// and its requirement file into the folder, registers its uninstall key in the registry store,
// and writes its log. KV_DEMO_SETUP_HANG=1 makes it never end (for time-out tests).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/Registry.h"

// Two macro levels make KV_DEMO_PRODUCT_PATH expand to its value before it is turned into a quoted
// string.
#define KV_STR2(x) #x
#define KV_STR(x) KV_STR2(x)
// Embeds the bytes of the program file named at build time by KV_DEMO_PRODUCT_PATH into read-only
// data between two global symbols; the zero byte after the end symbol is outside the copied range,
// and the GNU-stack note keeps the stack non-executable.
__asm__(".section .rodata\n.balign 16\n.global kv_demo_product_begin\nkv_demo_product_begin:\n"
        ".incbin \"" KV_STR(KV_DEMO_PRODUCT_PATH) "\"\n"
        ".global kv_demo_product_end\nkv_demo_product_end:\n.byte 0\n.previous\n"
        ".section .note.GNU-stack,\"\",@progbits\n.previous\n");
extern "C" const char kv_demo_product_begin[];
extern "C" const char kv_demo_product_end[];

int main(int argc, char** argv) {
    std::string dir;
    std::string lang;
    std::string logPath;
    bool silent = false;
    // A switch matches by prefix or by its whole text, and a repeated switch keeps its last value;
    // any other argument, such as /SP- or /NORESTART, is accepted and ignored.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "/VERYSILENT") silent = true;
        else if (a.rfind("/DIR=", 0) == 0) dir = a.substr(5);
        else if (a.rfind("/LANG=", 0) == 0) lang = a.substr(6);
        else if (a.rfind("/LOG=", 0) == 0) logPath = a.substr(5);
    }
    // Without /LOG= the stream never opens, so every later log write is dropped.
    std::ofstream log;
    if (!logPath.empty()) log.open(logPath, std::ios::app);
    log << "Setup started: silent=" << silent << " dir=" << dir << " lang=" << lang << "\n";
    // The hang comes after the first log line and before anything is installed.
    if (const char* hang = std::getenv("KV_DEMO_SETUP_HANG"); hang != nullptr && std::string(hang) == "1")
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    // Exit code 2 leaves the folder untouched; this check also guarantees that dir is not empty
    // for dir.back() below.
    if (!silent || dir.empty()) {
        log << "Nothing to do without /VERYSILENT and /DIR=\n";
        return 2;
    }
    std::error_code ec;
    // A failure here is not checked; it shows up as the failed write below, which returns 1.
    std::filesystem::create_directories(dir, ec);
    const std::string base = dir.back() == '/' ? dir : dir + "/";
    const std::string product = base + "DizOruveVodaz.exe";
    {
        std::ofstream out(product, std::ios::binary | std::ios::trunc);
        // The size is the distance between the two symbols, so the trailing zero byte is left out.
        out.write(kv_demo_product_begin, kv_demo_product_end - kv_demo_product_begin);
        if (!out) {
            log << "Cannot write " << product << "\n";
            return 1;
        }
    }
    ::chmod(product.c_str(), 0755);
    std::ofstream(base + "DizOruveVodaz.db") << "[Settings]\nNetFrameworkVersion=4.6.1\n[Text]\nTitle=Ovrix File Repair\n";
    std::ofstream(base + "installed-language.txt") << lang << "\n";
    // InstallLocation is stored with the trailing slash of base.
    kv::platform::Registry::Default().SetValue(
        kv::platform::RegRoot::LocalMachine,
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Ovrix File Repair}_is1", "InstallLocation",
        kv::platform::RegValue::String(base));
    log << "Installed " << product << "\n";
    return 0;
}
