#pragma once
// One installation run: address choice, download, checks, exception report, the silent
// installer with its time-out, the product page, and the end of the run on the view.
#include <cstdint>
#include <string>

#include "Common/source_selection.h"
#include "DownLoadImpl.h"

namespace kv {

class InstallRunView;

struct InstallTimings {
    int waitMs = 1000;   // one wait for the installer per cycle
    int sleepMs = 1000;  // then a pause
    int maxCycles = 240;
    SpeedTestTimings speedTest;
    SupervisionTimings supervision;
};

// "0s", "[1~10s]", "[11~20s]", ... for a duration in milliseconds.
std::string DownloadDurationBucket(uint32_t milliseconds);

unsigned InstallThreadFunc(InstallRunView& view, const InstallTimings& timings = InstallTimings{});

}  // namespace kv
