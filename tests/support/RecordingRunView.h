/*
 * Stands in for the installer's view during tests. The public fields set what each getter returns.
 * Each call that would change the UI appends a short text tag to an ordered list, while progress
 * percentages go to a list of their own. One mutex guards both lists, so pipeline threads can
 * record while the test reads snapshots through Operations and Progress.
 */
#pragma once
// An install run view that records every operation the pipeline requests, in order.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "InstallRunView.h"

namespace kvtest {

class RecordingRunView : public kv::InstallRunView {
public:
    // The configuration is held by reference, so it must outlive this view.
    explicit RecordingRunView(kv::CConfigure& config) : config_(config) {}

    // Plain public values returned by the overridden getters; tests assign them before the
    // pipeline runs, and they are not locked.
    int32_t downloaderIdValue = 250;
    bool retry = false;
    int language = 0;
    std::string work;
    std::string installDir;
    std::map<std::string, std::string> layoutTexts;

    kv::CConfigure& configuration() override { return config_; }
    int32_t downloaderId() const override { return downloaderIdValue; }
    bool retryFlag() const override { return retry; }
    int languageIndex() const override { return language; }
    std::string workDir() const override { return work; }
    std::string progressTextFormat() const override { return "Installing %.1f%%"; }
    void setAdviceUrl(const std::string& url) override { Record("adviceUrl " + url); }
    void setCloseMode(int mode) override { Record("CloseMode " + std::to_string(mode)); }
    std::string EffectiveInstallDir() override { return installDir; }
    // Only the latest pair is kept; each update overwrites the previous one.
    void UpdateDownloadProgress(int64_t downloaded, int64_t total) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lastDownload_ = {downloaded, total};
    }
    void ShowFailureView() override { Record("ShowFailureView"); }
    void ShowMessage(kv::MessageKind kind) override { Record("ShowMessage " + std::to_string(kind)); }
    // Names absent from layoutTexts give an empty string.
    std::string LayoutText(const std::string& name) override {
        auto it = layoutTexts.find(name);
        return it == layoutTexts.end() ? std::string() : it->second;
    }
    void ShowProgress(double percent) override {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_.push_back(percent);
    }
    void EnableCloseButton() override { Record("EnableCloseButton"); }
    void SelectSetupPage() override { Record("SelectSetupPage"); }
    void StopSlideTimer() override { Record("StopSlideTimer"); }
    void PostInstallFinished() override { Record("WM_INSTALL_FINISHED"); }

    // Returns a copy taken under the lock, so the caller can iterate it while other threads keep
    // recording.
    std::vector<std::string> Operations() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return operations_;
    }
    std::vector<double> Progress() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_;
    }

private:
    // Every tagged operation passes through here, so the list order is the order in which calls
    // took the lock.
    void Record(const std::string& op) {
        std::lock_guard<std::mutex> lock(mutex_);
        operations_.push_back(op);
    }
    kv::CConfigure& config_;
    mutable std::mutex mutex_;
    std::vector<std::string> operations_;
    std::vector<double> progress_;
    std::pair<int64_t, int64_t> lastDownload_{0, 0};
};

}  // namespace kvtest
