#pragma once
// The round waiting window that replaces the main window after Start: it starts the product,
// animates its ring, stays for the configured seconds and then ends the installer.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "SkinPackage.h"
#include "toolkit/Window.h"
#include "toolkit/WindowHost.h"

namespace kv {

extern const char* const kWaitingWindowClass;  // "CALIENTWND_UI_Frame"

class CAlientWnd {
public:
    CAlientWnd(const SkinPackage& package, std::string command, std::string title, int staySeconds,
               int languageIndex);
    ~CAlientWnd();
    CAlientWnd(const CAlientWnd&) = delete;
    CAlientWnd& operator=(const CAlientWnd&) = delete;

    // Modal run without owner. It ends the process (through endProcess) when the launcher is done.
    int Run(toolkit::WindowHost& host);
    toolkit::Window& window() { return window_; }

    // Ends the process; tests replace it (the run then returns).
    std::function<void(int code)> endProcess;
    // Frames shown so far by all waiting windows of the process.
    static int FrameCounter();

private:
    void InitWindow();
    void OnTimer(int id);
    void Launcher();

    const SkinPackage& package_;
    std::string command_;
    std::string title_;
    int staySeconds_;
    int languageIndex_;
    toolkit::Window window_;
    toolkit::WindowHost* host_ = nullptr;
    toolkit::Control* foreImage_ = nullptr;
    std::thread launcher_;
    std::mutex stayMutex_;
    std::condition_variable stayCut_;
    bool cutShort_ = false;
    std::atomic<bool> closing_{false};
    std::atomic<bool> launcherDone_{false};
};

}  // namespace kv
