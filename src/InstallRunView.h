#pragma once
// What the installation pipeline may use of the main window: values set before a run, the two
// values a run writes, and the window- and control-level operations. The pipeline includes no
// toolkit header; the window implements this, and tests use a recording implementation.
#include <cstdint>
#include <string>

#include "CConfigure.h"
#include "DownloadProgress.h"

namespace kv {

enum MessageKind {
    kMessageCancel = 2,
    kMessageAppExist = 3,
    kMessagePathError = 4,
    kMessageInstallRunTimeOut = 6,
    kMessageMD5Fail = 7,
    kMessageUrlFail = 8,
    kMessageInternetFail = 9,
    kMessageInternetTimeout = 10,
    kMessageNoEnoughSpace = 11,
};

constexpr int WM_INSTALL_FINISHED = 1026;
constexpr int kSlideTimerId = 2000;

class InstallRunView : public IDownloadProgressTarget {
public:
    // Read by the pipeline; set on the window thread before a run.
    virtual CConfigure& configuration() = 0;
    virtual int32_t downloaderId() const = 0;
    virtual bool retryFlag() const = 0;
    virtual int languageIndex() const = 0;
    virtual std::string workDir() const = 0;
    virtual std::string progressTextFormat() const = 0;

    // Written by the install thread during a run.
    virtual void setAdviceUrl(const std::string& url) = 0;
    virtual void setCloseMode(int mode) = 0;

    // Window-level operations.
    virtual std::string EffectiveInstallDir() = 0;
    void UpdateDownloadProgress(int64_t downloaded, int64_t total) override = 0;
    virtual void ShowFailureView() = 0;
    // Modal; returns when the user has closed the box.
    virtual void ShowMessage(MessageKind kind) = 0;
    virtual std::string LayoutText(const std::string& controlName) = 0;

    // Control-level operations, applied on the window thread in the order requested.
    virtual void ShowProgress(double percent) = 0;  // install_label and install_progress
    virtual void EnableCloseButton() = 0;
    virtual void SelectSetupPage() = 0;   // page 0 of main_tablayout
    virtual void StopSlideTimer() = 0;    // timer 2000
    virtual void PostInstallFinished() = 0;  // WM_INSTALL_FINISHED

protected:
    ~InstallRunView() override = default;
};

}  // namespace kv
