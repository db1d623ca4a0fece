#pragma once
// The installer's own modal message box: the kind decides the icon, the texts from the language
// file, the buttons and what they do.
#include "InstallRunView.h"
#include "SkinPackage.h"
#include "toolkit/Window.h"
#include "toolkit/WindowHost.h"

namespace kv {

extern const char* const kMessageBoxClass;  // "MESSAGEBOX_UI_Frame"

class MessageBoxWnd {
public:
    MessageBoxWnd(const SkinPackage& package, MessageKind kind, int languageIndex);
    MessageBoxWnd(const MessageBoxWnd&) = delete;
    MessageBoxWnd& operator=(const MessageBoxWnd&) = delete;

    // Runs the box modally over its owner; returns the close code (1 or 2).
    int Run(toolkit::WindowHost& host, toolkit::Window& owner);
    toolkit::Window& window() { return window_; }
    MessageKind kind() const { return kind_; }

    void InitWindow();
    void OnClick(toolkit::Control* sender);

private:
    const SkinPackage& package_;
    MessageKind kind_;
    int languageIndex_;
    toolkit::Window window_;
    toolkit::Window* owner_ = nullptr;
};

}  // namespace kv

namespace kv {

// A plain notice with one OK button and no owner, in the message box's look: what the installer
// shows where a system message box would do.
int ShowPlainNotice(toolkit::WindowHost& host, const SkinPackage& package, const std::string& text,
                    int languageIndex);

}  // namespace kv
