/*
 * Fills the product configuration from the download-information service or, failing that, from the
 * labels of a packed configuration document. Load alternates AskService, which keeps a pointer to
 * the service's answer text, with ReadServiceAnswer, which parses that XML into the public fields
 * and sets state and source, for up to three attempts. Only when none of them loads does
 * LoadFromFile take every value from the label lookup. Both loaders append the main and then the
 * extra download address to DownloadUrls. ReadConfigureLabels and FindByName turn a configuration
 * document into a label map that such a lookup can read.
 */
#include "CConfigure.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <limits>

#include "AppLog.h"
#include "platform/Paths.h"

namespace kv {

// strtoll takes leading whitespace, a sign and digits, and stops at the first other character:
// "42abc" gives 42, "" or "abc" gives 0, and a value beyond the 64-bit range saturates at its
// limit.
int64_t LabelToInt64(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

// Same parse, then clamped into 32 bits: "3000000000" gives 2147483647 and "-3000000000" gives
// -2147483648.
int32_t LabelToInt32(const std::string& text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// AskService treats a null statistics_ as a failed request with result -1.
CConfigure::CConfigure(int32_t downloaderId, int32_t languageId, int32_t siteId)
    : Downloader_id(downloaderId), Site_id(siteId), Language_id(languageId), statistics_(weblog::CreateWebLog()) {}

std::string RequestLogPath() {
    const std::string dir = platform::UserTempDir();
    // An empty temp folder yields an empty path, which AskService takes to mean that no request
    // log is written.
    return dir.empty() ? std::string() : dir + "/KV_GetDownloaderInfo.log";
}

namespace {

// "yyyy-mm-dd hh:mm:ss GetDownloaderInfo" and the rest of the line.
void RequestLogLine(FILE* file, const std::string& rest) {
    if (file == nullptr) return;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // localtime_r fills t without using shared static storage, and the %.4d and %.2d precisions
    // pad each field with zeros.
    localtime_r(&now, &t);
    std::fprintf(file, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d GetDownloaderInfo%s\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                 t.tm_hour, t.tm_min, t.tm_sec, rest.c_str());
}

}  // namespace

int CConfigure::AskService() {
    const std::string path = RequestLogPath();
    // The log is open only around the single request, so each call adds exactly two lines: "..."
    // before it and " return N" after it.
    FILE* log = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    RequestLogLine(log, "...");
    const char* answer = nullptr;
    const int result =
        statistics_ ? statistics_->QueryDownloader(&answer, Downloader_id, Language_id, Site_id) : -1;
    RequestLogLine(log, " return " + std::to_string(result));
    if (log != nullptr) std::fclose(log);
    // Only a zero result keeps the answer; any other result clears it, so ReadServiceAnswer then
    // reports no usable answer.
    serviceAnswer_ = result == 0 ? answer : nullptr;
    return 1;
}

int CConfigure::ReadServiceAnswer() {
    if (serviceAnswer_ == nullptr) {
        state = kNotLoaded;
        return 0;
    }
    tinyxml2::XMLDocument doc;
    doc.Parse(serviceAnswer_);
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root == nullptr) {
        state = kNotLoaded;
        return 0;
    }
    // The field pointers point into this object, so a matching child element writes its field
    // directly.
    const std::map<std::string, int32_t*> integers = {
        {"Downloader_id", &Downloader_id}, {"Software_id", &Software_id}, {"Site_id", &Site_id},
        {"Downloader_type", &Downloader_type}};
    const std::map<std::string, std::string*> texts = {
        {"Software_name", &Software_name},       {"Software_version", &Software_version},
        {"Process_name", &Process_name},         {"Install_url", &Install_url},
        {"Download_url", &Download_url},         {"Banner_url", &Banner_url},
        {"Licensefile_url", &Licensefile_url},   {"Md5", &Md5},
        {"Extra_download_url", &Extra_download_url}, {"Cnet_download_url", &Cnet_download_url},
        {"Md5_extra", &Md5_extra}};
    // Only direct children of the root are read, and the element name picks the field. Unknown
    // names are skipped, a number that does not parse leaves its field as it was, and an element
    // with no text empties a text field.
    for (const auto* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const std::string name = e->Name();
        if (auto it = integers.find(name); it != integers.end()) {
            int value = 0;
            if (e->QueryIntText(&value) == tinyxml2::XML_SUCCESS) *it->second = value;
        } else if (name == "Filesize") {
            int64_t value = 0;
            if (e->QueryInt64Text(&value) == tinyxml2::XML_SUCCESS) Filesize = value;
        } else if (auto t = texts.find(name); t != texts.end()) {
            const char* text = e->GetText();
            *t->second = text != nullptr ? text : "";
        }
    }
    // The answer counts as loaded as soon as it has a root element, even when none of its children
    // matched a field.
    state = kLoaded;
    source = kSourceXml;
    // Appended rather than replaced: the main address comes first, then the extra one, which is
    // the order in which they are tried.
    if (!Download_url.empty()) DownloadUrls.push_back(Download_url);
    if (!Extra_download_url.empty()) DownloadUrls.push_back(Extra_download_url);
    return 1;
}

void CConfigure::Load(const LabelLookup& label) {
    // Stops at the first attempt that loads; with no answer, all three attempts run back to back
    // and each adds two request-log lines.
    for (int attempt = 0; attempt < 3 && state != kLoaded; ++attempt) {
        AskService();
        ReadServiceAnswer();
    }
    // The fallback also replaces the three ids that were given to the constructor.
    if (state != kLoaded) LoadFromFile(label);
}

// Extra_download_url, Md5_extra, Cnet_download_url, Downloader_type and the three ids are not
// cleared here.
int CConfigure::Reset() {
    state = kNotLoaded;
    source = kSourceNothing;
    Filesize = 0;
    Software_id = 0;
    Software_name.clear();
    Software_version.clear();
    Download_url.clear();
    Md5.clear();
    Process_name.clear();
    Install_url.clear();
    Banner_url.clear();
    Licensefile_url.clear();
    DownloadUrls.clear();
    return 1;
}

int CConfigure::LoadFromFile(const LabelLookup& label) {
    Reset();
    // A label the lookup lacks reads as empty text, so its number becomes 0 and its text stays
    // empty.
    Downloader_id = LabelToInt32(label("Downloader_id"));
    Software_id = LabelToInt32(label("Software_id"));
    Site_id = LabelToInt32(label("Site_id"));
    Language_id = LabelToInt32(label("Language_id"));
    Software_name = label("Software_name");
    Software_version = label("Software_version");
    Process_name = label("Process_name");
    Install_url = label("Install_url");
    Download_url = label("Download_url");
    Extra_download_url = label("Extra_download_url");
    Banner_url = label("Banner_url");
    Licensefile_url = label("Licensefile_url");
    Md5 = label("Md5");
    Filesize = LabelToInt64(label("Filesize"));
    Md5_extra = label("Md5_extra");
    Cnet_download_url = label("Cnet_download_url");

    // The labels always count as loaded, whatever they held.
    state = kLoaded;
    source = kSourceFile;
    // Type 3 is fixed for this source rather than read from a label.
    Downloader_type = 3;
    if (!Download_url.empty()) DownloadUrls.push_back(Download_url);
    if (!Extra_download_url.empty()) DownloadUrls.push_back(Extra_download_url);
    return 1;
}

int CConfigure::printContent() const {
    // The source picks the first line; every field is logged afterwards, whether or not it was
    // loaded.
    if (source == kSourceFile)
        LOG(INFO) << " Configure Load From File! ";
    else if (source == kSourceXml)
        LOG(INFO) << " Configure Load From XML! ";
    else
        LOG(INFO) << " Configure Load From Nothing! ";
    LOG(INFO) << " [File ContentLength]: " << Filesize;
    LOG(INFO) << " [Downloader Id]: " << Downloader_id;
    LOG(INFO) << " [SoftWare Id]: " << Software_id;
    LOG(INFO) << " [Site Id]: " << Site_id;
    LOG(INFO) << " [Language Id]: " << Language_id;
    LOG(INFO) << " [Software Name]: " << Software_name;
    LOG(INFO) << " [Software Version]: " << Software_version;
    LOG(INFO) << " [Remote Path]: " << Download_url;
    LOG(INFO) << " [MD5 String]: " << Md5;
    LOG(INFO) << " [Process Name]: " << Process_name;
    LOG(INFO) << " [Install Url]: " << Install_url;
    LOG(INFO) << " [Banner Url]: " << Banner_url;
    LOG(INFO) << " [Licensefile Url]: " << Licensefile_url;
    LOG(INFO) << " [Extra Download Url]: " << Extra_download_url;
    LOG(INFO) << " [Cnet Download Url]: " << Cnet_download_url;
    LOG(INFO) << " [MD5 Extra String]: " << Md5_extra;
    return 1;
}

namespace {

// Depth-first search in document order: each element is tested by its name attribute before its
// children, and its children before its next sibling, so the first match in reading order wins.
const tinyxml2::XMLElement* FindByName(const tinyxml2::XMLElement* e, const char* name) {
    for (; e != nullptr; e = e->NextSiblingElement()) {
        const char* n = e->Attribute("name");
        if (n != nullptr && std::strcmp(n, name) == 0) return e;
        if (const auto* inner = FindByName(e->FirstChildElement(), name)) return inner;
    }
    return nullptr;
}

}  // namespace

// labels is not cleared first, so entries already in it stay unless a Label replaces them; on
// false it is left untouched.
bool ReadConfigureLabels(const std::string& xmlText, std::map<std::string, std::string>& labels) {
    tinyxml2::XMLDocument doc;
    // The parse is bounded by the length, so the text does not need to end in a zero byte.
    if (doc.Parse(xmlText.data(), xmlText.size()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* config = FindByName(doc.RootElement(), "Product_config");
    if (config == nullptr) return false;
    // Only Label elements directly under Product_config are read. A Label without a name is
    // skipped, one without text maps to an empty string, and a repeated name keeps the last text.
    for (const auto* e = config->FirstChildElement("Label"); e != nullptr; e = e->NextSiblingElement("Label")) {
        const char* name = e->Attribute("name");
        const char* text = e->Attribute("text");
        if (name != nullptr) labels[name] = text != nullptr ? text : "";
    }
    return true;
}

}  // namespace kv
