#pragma once
// The product configuration: every product-specific value of the run.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "weblog/IWebLog.h"

namespace kv {

// Label name -> label text of the packed configuration document (empty when there is none).
using LabelLookup = std::function<std::string(const std::string&)>;

class CConfigure {
public:
    enum State { kNotLoaded = 1, kLoaded = 2 };
    enum Source { kSourceNothing = 0, kSourceXml = 1, kSourceFile = 2 };

    CConfigure(int32_t downloaderId, int32_t languageId, int32_t siteId);

    int Reset();
    int LoadFromFile(const LabelLookup& label);
    int printContent() const;

    // Asks the download-information service once, with the two request-log lines; returns 1.
    int AskService();
    // Reads the last service answer into the fields: 1 loaded, 0 no usable answer.
    int ReadServiceAnswer();
    // The whole loading sequence: up to three service attempts, then the packed document.
    void Load(const LabelLookup& label);

    int32_t state = kNotLoaded;
    int32_t source = kSourceNothing;
    int64_t Filesize = 0;
    int32_t Downloader_id;
    int32_t Software_id = 0;
    int32_t Site_id;
    int32_t Language_id;
    int32_t Downloader_type = 3;
    std::string Software_name;
    std::string Software_version;
    std::string Download_url;
    std::string Md5;
    std::string Process_name;
    std::string Install_url;
    std::string Banner_url;
    std::string Licensefile_url;
    std::string Extra_download_url;
    std::vector<std::string> DownloadUrls;  // trial order
    std::string Md5_extra;
    std::string Cnet_download_url;

private:
    std::unique_ptr<weblog::IWebLog> statistics_;
    const char* serviceAnswer_ = nullptr;  // owned by statistics_
};

// Path of the service request log in the user's temporary folder.
std::string RequestLogPath();

// Label texts as integers: leading decimal digits (with sign), 0 when empty or not a number.
int32_t LabelToInt32(const std::string& text);
int64_t LabelToInt64(const std::string& text);

// The labels of a configuration document (the Label elements of its "Product_config" layout).
// Returns false when the text is not such a document.
bool ReadConfigureLabels(const std::string& xmlText, std::map<std::string, std::string>& labels);

}  // namespace kv
