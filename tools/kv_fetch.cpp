// kv-fetch: loads the packed product configuration, configures the diagnostic log in a work
// folder, writes the configuration dump, then probes the installer's size and fetches it segment
// by segment into the work folder. A developer's view of the configuration and transfer layer.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "AppLog.h"
#include "CConfigure.h"
#include "CDownloadTaskManager.h"
#include "CLibcurlTool.h"
#include "SkinPackage.h"
#include "platform/NamedLock.h"

namespace {

int Usage() {
    std::cerr << "usage: kv-fetch --work DIR [--url URL] [--no-download]\n";
    return 2;
}

std::string BaseName(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() || name == "." || name == ".." ? std::string("download.bin") : name;
}

}  // namespace

int main(int argc, char** argv) {
    std::string work;
    std::string url;
    bool download = true;
    // An unknown argument, or --work or --url without a value, ends with the usage text.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--work" && i + 1 < argc) work = argv[++i];
        else if (arg == "--url" && i + 1 < argc) url = argv[++i];
        else if (arg == "--no-download") download = false;
        else return Usage();
    }
    if (work.empty()) return Usage();
    // An already existing folder is accepted; any other mkdir error stops the run.
    if (::mkdir(work.c_str(), 0700) != 0 && errno != EEXIST) {
        std::cerr << "kv-fetch: cannot create " << work << ": " << std::strerror(errno) << "\n";
        return 1;
    }

    std::string document;
    std::map<std::string, std::string> labels;
    if (!kv::SkinPackage::Embedded().Read("configure\\configure.xml", document) ||
        !kv::ReadConfigureLabels(document, labels)) {
        std::cerr << "kv-fetch: the packed configuration document is missing\n";
        return 1;
    }
    // A missing label gives an empty text, which is then handed to LabelToInt32 for the ids.
    auto label = [&labels](const std::string& name) {
        auto it = labels.find(name);
        return it == labels.end() ? std::string() : it->second;
    };
    // The three ids are taken from the labels before LoadFromFile reads the rest.
    kv::CConfigure config(kv::LabelToInt32(label("Downloader_id")), kv::LabelToInt32(label("Language_id")),
                          kv::LabelToInt32(label("Site_id")));
    config.LoadFromFile(label);

    kv::ConfigureAppLog(work + "/kv-fetch.log");
    LOG(INFO) << " Request For Product Config -- [Downloader Id]: " << config.Downloader_id
              << " [Site Id]: " << config.Site_id << " [Language Id]: " << config.Language_id;
    config.printContent();
    if (!download) return 0;

    // Without --url, the download address comes from the loaded configuration.
    if (url.empty()) url = config.Download_url;
    const std::string local = work + "/" + BaseName(url);
    kv::CDownloadTaskManager manager(url, local, local + ".xml");
    int probe = 0;
    const int64_t size = manager.getContentLength(probe);
    // A size of zero or less stops the run; probe then holds the curl code shown in the message.
    if (size <= 0) {
        std::cerr << "kv-fetch: no size for " << url << " (" << kv::CurlErrorText(probe) << ")\n";
        return 1;
    }

    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(local.c_str(), "wb+"), &std::fclose);
    if (!file) {
        std::cerr << "kv-fetch: cannot open " << local << "\n";
        return 1;
    }
    kv::CLibcurlTool tool;
    // Worked example: a size of 2.5 segments gives a count of 2, and the last segment runs from
    // kSegmentSize to size, so the remainder always falls into the last segment. A size below one
    // segment still gives one task.
    const int64_t count = std::max<int64_t>(1, size / kv::kSegmentSize);
    for (int64_t k = 1; k <= count; ++k) {
        kv::DownloadTask task;
        task.TaskId = static_cast<int32_t>(k);
        task.StartPos = (k - 1) * kv::kSegmentSize;
        task.EndPos = k == count ? size : k * kv::kSegmentSize - 1;
        task.DownloadedPos = task.StartPos;
        kv::SegmentTarget target{&task, &kv::platform::NamedLock("mutex_for_downloadthread"), fileno(file.get()), size};
        // Each attempt resumes from DownloadedPos, and at most five attempts are made before the
        // segment counts as failed.
        for (int attempt = 0; attempt < 5 && task.DownloadedPos != task.EndPos; ++attempt)
            tool.httpDownloadContent(manager.remotePath(), task.DownloadedPos, task.EndPos, target);
        if (task.DownloadedPos != task.EndPos) {
            std::cerr << "kv-fetch: segment " << k << " did not complete\n";
            return 1;
        }
    }
    // Flushes buffered data before the summary is printed.
    std::fflush(file.get());
    std::cout << "kv-fetch: " << size << " bytes from " << manager.remotePath() << " in " << local << "\n";
    return 0;
}
