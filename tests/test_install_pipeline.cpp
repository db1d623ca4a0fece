/*
 * Runs the install thread end to end against a ServiceFixture test server. The Pipeline fixture
 * points exception reports at that server, loads a signed demo installer, and records shell-open
 * URLs instead of opening them. Configure serves a download-information XML reply and loads it
 * into CConfigure. Each pipeline test sets the served files and faults, calls InstallThreadFunc
 * with the short kFast timings, and then checks the install folder, the view's recorded operations
 * and progress, the recorded events, the exception report bodies and the log lines. Free tests
 * cover the same pieces alone: source selection, naming and the CDN counter, the installer command
 * line, and product probes.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>

#include <filesystem>
#include <regex>

#include "Common/install_thread.h"
#include "Common/product_probes.h"
#include "Common/source_selection.h"
#include "FuntionImpl/InstallerRun.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/SystemFacts.h"
#include "support/EventRecorder.h"
#include "support/RecordingRunView.h"
#include "support/ServiceFixture.h"

using namespace kv;
using namespace kvtest;
namespace fs = std::filesystem;

namespace {

// Lower-case hex MD5 through OpenSSL's EVP interface. For MD5, n is 16, so the result is 32
// characters, the form the served configuration's Md5 element uses.
std::string Md5Hex(const std::string& bytes) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
    std::string hex;
    char b[3];
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        hex += b;
    }
    return hex;
}

// Short timings so each run ends in seconds. The hang test copies this value and lowers maxCycles,
// and SpeedTestTimings{1, 300} matches the tie case in the speed-test test.
const InstallTimings kFast{100, 20, 240, SpeedTestTimings{1, 300}, SupervisionTimings{300, 1500, 2}};

class Pipeline : public ::testing::Test {
protected:
    Pipeline() {
        // The CA file lets the demo installer's signature check pass, and the exception URL sends
        // every report to the test server, where Reports reads the bodies.
        env_.push_back(std::make_unique<ScopedEnv>("KV_TRUST_CA_FILE", std::string(KV_SIGNING_FIXTURES) + "/ca.pem"));
        env_.push_back(std::make_unique<ScopedEnv>("KV_EXCEPTION_URL", f_.server.url("/api/exception/send")));
        installer_ = ReadFile(KV_DEMO_SETUP_SIGNED);
        f_.server.SetCanned("/api/exception/send", Response{200, {}, "{\"ok\":true}"});
        // The handler captures this, so the destructor resets it to keep the shell-open hook from
        // calling into a destroyed fixture.
        platform::SetShellOpenHandler([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
    }
    ~Pipeline() override { platform::SetShellOpenHandler(nullptr); }

    // The configuration as the download-information service gives it.
    void Configure(const std::string& downloadPath, const std::string& extraPath, int type,
                   const std::string& md5, const std::string& extraName = "") {
        // A non-empty extraName replaces extraPath as the served extra URL. The plain-file test
        // uses this to give a .zip address.
        const std::string extra = extraName.empty() ? f_.server.url(extraPath) : f_.server.url(extraName);
        // An empty downloadPath gives an empty Download_url element rather than a server address.
        f_.server.SetCanned("/QueryDownloader",
                            Response{200, {},
                                     "<Downloader><Software_id>7</Software_id><Downloader_type>" + std::to_string(type) +
                                         "</Downloader_type><Software_name>Ovrix File Repair</Software_name>"
                                         "<Software_version>1.0.0.0</Software_version>"
                                         "<Process_name>DizOruveVodaz.exe</Process_name>"
                                         "<Download_url>" + (downloadPath.empty() ? "" : f_.server.url(downloadPath)) +
                                         "</Download_url><Extra_download_url>" + extra + "</Extra_download_url><Md5>" +
                                         md5 + "</Md5></Downloader>"});
        // The loader callback gives an empty text, so the configuration has to come from the
        // served XML, which the assert confirms.
        config_.Load([](const std::string&) { return std::string(); });
        ASSERT_EQ(config_.source, CConfigure::kSourceXml);
        view_.installDir = dir_.file("Program Files/Ovrix File Repair");
        view_.work = dir_.file("work");
        // The work folder must exist before the thread runs, since the downloaded file is stored
        // there.
        fs::create_directories(view_.work);
    }

    std::vector<std::string> Actions() const {
        std::vector<std::string> out;
        for (const auto& e : events_.Events()) out.push_back(e.event.category + "/" + e.event.action + "/" + e.event.label);
        return out;
    }
    std::vector<std::string> Reports() const {
        std::vector<std::string> out;
        for (const auto& r : f_.server.RequestsFor("/api/exception/send")) out.push_back(r.body);
        return out;
    }
    // Success is judged by the main program file that the demo installer puts into the install
    // folder.
    bool Installed() const { return fs::exists(view_.installDir + "/DizOruveVodaz.exe"); }

    // Members are built in declaration order: the server exists before the constructor body uses
    // it, and config_ is built before view_, which is made from it.
    ServiceFixture f_;
    EventRecorder events_;
    TempDir dir_;
    // The first number is the one that exception reports carry as pid=250.
    CConfigure config_{250, 1033, 124};
    RecordingRunView view_{config_};
    std::string installer_;
    std::vector<std::string> opened_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(Pipeline, SuccessfulRunInstallsTheProduct) {
    f_.server.SetFile("/ovrixfilerepair_ovrix.exe", installer_);
    Configure("/ovrixfilerepair_ovrix.exe", "/downloads/extra/ovrixfilerepair_ovrix.exe", 1, Md5Hex(installer_));
    // Language index 1 is expected to become "ja" everywhere below: the language file, the
    // registry record and /LANG. The layout text supplies the Japanese product page that is opened
    // at the end.
    view_.language = 1;
    view_.layoutTexts["product_url_japanese"] = "https://www.kestrovane.example/ja/ovrix";
    LogCapture log;
    InstallThreadFunc(view_, kFast);

    ASSERT_TRUE(Installed());
    EXPECT_EQ(ReadFile(view_.installDir + "/installed-language.txt"), "ja\n");
    EXPECT_EQ(opened_, std::vector<std::string>{"https://www.kestrovane.example/ja/ovrix"});
    EXPECT_TRUE(Reports().empty());
    const std::vector<std::string> expected = {
        "DownloaderInfo/BeginDownload001/", "Download/3.Downloading.../First", "DownloadTime/Server/0s",
        "DownloaderInfo00/DownloadSuccess001/", "DownloaderInfo/BeginInstall001/", "Download/4.DownFinsh/First",
        "Download/5.ProgramInstall/First", "DownloaderInfo00/InstallFinish001/", "Download/6.ProgramFinsh/First",
        "DownloaderInfo00/InstalllProgramTime/0.0"};
    std::vector<std::string> actions;
    // The thread's own events (the size probe and the download's rate report have their tests).
    const std::regex others("GetSize/.*|DownloadSpeed/.*|DownloaderInfo/TotalRequestTimes/.*|DownloaderInfo00/DownloadRate.*");
    for (const auto& a : Actions())
        if (!std::regex_match(a, others)) actions.push_back(a);
    EXPECT_EQ(actions, expected);
    // The view: progress up to 100, then the ending in its order.
    const auto progress = view_.Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 100.0);
    const auto ops = view_.Operations();
    // Only the last five operations are fixed, and they must come in exactly this order.
    const std::vector<std::string> tail(ops.end() - 5, ops.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"EnableCloseButton", "StopSlideTimer", "SelectSetupPage", "CloseMode 1",
                                              "WM_INSTALL_FINISHED"}));
    // The language record in the product's uninstall key, and the command line in the log.
    platform::RegValue lang;
    EXPECT_EQ(platform::Registry::Default().GetValue(
                  platform::RegRoot::LocalMachine,
                  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Ovrix File Repair}_is1",
                  "Inno Setup: Language", lang),
              platform::RegStatus::Ok);
    EXPECT_EQ(lang.data, "ja");
    bool commandLogged = false;
    for (const auto& line : log.Messages()) {
        // rfind with position 0 works as a starts-with test.
        if (line.rfind(" [Start Install CmdLine]: ", 0) != 0) continue;
        commandLogged = true;
        // The installer is saved under the URL's name plus the version 1.0.0.0. The log name ends
        // in a 14-digit local time stamp, year to second.
        EXPECT_TRUE(std::regex_match(
            line, std::regex(" \\[Start Install CmdLine\\]: \".*/ovrixfilerepair_ovrix1\\.0\\.0\\.0\\.exe\" /VERYSILENT /SP- "
                             "/NORESTART /DIR=\".*/Program Files/Ovrix File Repair/\" /LANG=ja "
                             "/LOG=\".*/Ovrix File Repair_Setup_\\d{14}\\.log\"")))
            << line;
    }
    EXPECT_TRUE(commandLogged);
}

TEST_F(Pipeline, TryAgainContinuesAnInterruptedDownload) {
    f_.server.SetFile("/ovrixfilerepair_ovrix.exe", installer_);
    FileFaults slow;
    // At 64 KiB/s in 4 KiB chunks, the download is still running when the network probe starts to
    // fail.
    slow.bytesPerSecond = 64 * 1024;
    slow.chunkSize = 4096;
    f_.server.SetFaults("/ovrixfilerepair_ovrix.exe", slow);
    Configure("/ovrixfilerepair_ovrix.exe", "/downloads/extra/ovrixfilerepair_ovrix.exe", 1, Md5Hex(installer_));
    int passes = 0;
    // The probe counts its calls and answers false from the 60th call on.
    platform::SetNetworkAliveProbe([&passes] { return ++passes < 60; });  // the cable goes after a while
    InstallThreadFunc(view_, kFast);
    // The probe is reset so later runs see a live network again.
    platform::SetNetworkAliveProbe(nullptr);
    EXPECT_FALSE(Installed());
    auto ops = view_.Operations();
    ASSERT_GE(ops.size(), 2u);
    EXPECT_NE(std::find(ops.begin(), ops.end(), "ShowMessage 9"), ops.end());  // InternetFail
    const size_t firstRequests = f_.server.RequestsFor("/ovrixfilerepair_ovrix.exe").size();

    f_.server.SetFaults("/ovrixfilerepair_ovrix.exe", FileFaults{});
    // Clearing the log of requests leaves only the retry run's requests for the range check below.
    f_.server.ClearRequests();
    view_.retry = true;
    InstallThreadFunc(view_, kFast);
    ASSERT_TRUE(Installed());
    // The second run asked only for what was missing: no GET starts at 0.
    for (const auto& r : f_.server.RequestsFor("/ovrixfilerepair_ovrix.exe")) {
        if (r.method != "GET") continue;
        EXPECT_NE(r.header("range").rfind("bytes=0-", 0), 0u) << r.header("range");
    }
    EXPECT_GT(firstRequests, 0u);
    const auto retried = events_.Find("Download", "3.Downloading...");
    ASSERT_EQ(retried.size(), 2u);
    EXPECT_EQ(retried[1].event.label, "Retry");
}

TEST_F(Pipeline, TamperedInstallerIsNeverStarted) {
    std::string tampered = installer_;
    // Flipping one bit at byte 1000 breaks both the configured digest, which is taken from the
    // untampered bytes, and the signature. The next test shows that a digest mismatch alone still
    // installs.
    tampered[1000] ^= 1;
    f_.server.SetFile("/ovrixfilerepair_ovrix.exe", tampered);
    Configure("/ovrixfilerepair_ovrix.exe", "/downloads/extra/ovrixfilerepair_ovrix.exe", 1, Md5Hex(installer_));
    InstallThreadFunc(view_, kFast);
    EXPECT_FALSE(Installed());
    // The report names the failed check. ShowMessage 7 must be followed at once by the failure
    // view, and no install-step event may follow.
    EXPECT_EQ(Reports(), std::vector<std::string>{"pid=250&type=2&exception_code=MD5_Hash_Check_Fail_Cfg1"});
    const auto ops = view_.Operations();
    const auto message = std::find(ops.begin(), ops.end(), "ShowMessage 7");
    ASSERT_NE(message, ops.end());
    EXPECT_EQ(*(message + 1), "ShowFailureView");
    EXPECT_EQ(events_.Find("DownloaderInfo00", "DownloaderFailed")[0].event.label, "-5");
    EXPECT_TRUE(events_.Find("Download", "5.ProgramInstall").empty());
}

TEST_F(Pipeline, DigestMismatchWithAValidSignatureIsReportedThenInstalled) {
    f_.server.SetFile("/ovrixfilerepair_ovrix.exe", installer_);
    // This digest differs from the served file's while the signature stays valid, so the mismatch
    // is only reported and the install goes ahead.
    Configure("/ovrixfilerepair_ovrix.exe", "/downloads/extra/ovrixfilerepair_ovrix.exe", 1,
              "00000000000000000000000000000000");
    InstallThreadFunc(view_, kFast);
    EXPECT_EQ(Reports(), std::vector<std::string>{"pid=250&type=2&exception_code=MD5_Check_Fail_Cfg1"});
    EXPECT_TRUE(Installed());
}

TEST_F(Pipeline, CdnFailureRetriesTheNextAddressAndCountsOnce) {
    FileFaults failing;
    // Closing after zero bytes makes both CDN addresses fail before any data arrives.
    failing.closeAfterBytes = 0;
    f_.server.SetFile("/cdn.a/ovrixfilerepair_ovrix.exe", installer_);
    f_.server.SetFaults("/cdn.a/ovrixfilerepair_ovrix.exe", failing);
    f_.server.SetFile("/cdn.b/ovrixfilerepair_ovrix.exe", installer_);
    f_.server.SetFaults("/cdn.b/ovrixfilerepair_ovrix.exe", failing);
    // Mode 2 takes the first CDN address; the retry goes to the next entry of the list.
    Configure("/cdn.a/ovrixfilerepair_ovrix.exe", "/cdn.b/ovrixfilerepair_ovrix.exe", 2, Md5Hex(installer_));
    LogCapture log;
    InstallThreadFunc(view_, kFast);
    EXPECT_FALSE(Installed());
    const auto lines = log.Messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), " Use New Url: " + f_.server.url("/cdn.b/ovrixfilerepair_ovrix.exe")),
              lines.end());
    std::string counter;
    ASSERT_TRUE(GetUninstallValue(config_, "RequestTooMuchTimes", counter));
    // Two failed addresses raise the uninstall-key counter only once, from nothing to "1".
    EXPECT_EQ(counter, "1");
    const auto ops = view_.Operations();
    EXPECT_NE(std::find(ops.begin(), ops.end(), "ShowMessage 10"), ops.end());  // InternetTimeout
    EXPECT_EQ(events_.Find("Download", "3.Downloading...").size(), 2u);
}

TEST_F(Pipeline, NoAddressEndsWithUrlFail) {
    // Nothing is served at either address and no digest is given, so source selection fails with
    // -1 before any download starts.
    Configure("/cdn.a/ovrixfilerepair_ovrix.exe", "/cdn.b/ovrixfilerepair_ovrix.exe", 1, "");
    LogCapture log;
    InstallThreadFunc(view_, kFast);
    const auto lines = log.Messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), " checkRemotePath fail: -1"), lines.end());
    const auto ops = view_.Operations();
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[1], "ShowMessage 8");  // UrlFail, after adviceUrl
    EXPECT_EQ(ops[2], "ShowFailureView");
}

TEST_F(Pipeline, InstallerThatNeverEndsTimesOut) {
    f_.server.SetFile("/ovrixfilerepair_ovrix.exe", installer_);
    Configure("/ovrixfilerepair_ovrix.exe", "/downloads/extra/ovrixfilerepair_ovrix.exe", 1, Md5Hex(installer_));
    // The flag makes the demo installer keep running. With maxCycles 5 the wait logs a timeout
    // after 6 cycles, and each cycle adds one step of progress from 91 to 96.
    ScopedEnv hang("KV_DEMO_SETUP_HANG", "1");
    InstallTimings t = kFast;
    t.maxCycles = 5;
    LogCapture log;
    InstallThreadFunc(view_, t);
    const auto lines = log.Messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), " Cmd nWaitSeconds timed out: 6"), lines.end());
    const auto ops = view_.Operations();
    const auto failure = std::find(ops.begin(), ops.end(), "ShowFailureView");
    ASSERT_NE(failure, ops.end());
    EXPECT_EQ(*(failure + 1), "ShowMessage 6");  // the failure view first, then the message
    const auto progress = view_.Progress();
    EXPECT_DOUBLE_EQ(progress.back(), 96.0);  // 91, 92, ... one step for each of the six cycles
    // The installer left running is ours to end.
    std::vector<platform::ProcessEntry> processes;
    // Matching by the saved file name kills only the hung demo installer, so it does not outlive
    // the test.
    platform::ListProcesses(processes);
    for (const auto& p : processes)
        if (p.exeName == "ovrixfilerepair_ovrix1.0.0.0.exe") ::kill(p.pid, SIGKILL);
}

TEST_F(Pipeline, PlainFileModeStoresTheFileOnly) {
    f_.server.SetFile("/ovrixfilerepair_ovrix.exe", installer_);
    // The extra address ends in .zip rather than .exe, so the download is stored with an .apk
    // ending and never run.
    Configure("/ovrixfilerepair_ovrix.exe", "", 1, "", "/extra/bundle.zip");
    LogCapture log;
    InstallThreadFunc(view_, kFast);
    EXPECT_TRUE(ReadFile(view_.work + "/ovrixfilerepair_ovrix1.0.0.0.apk") == installer_);
    EXPECT_FALSE(Installed());
    const auto lines = log.Messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "APP DownloaderSucceed"), lines.end());
    EXPECT_TRUE(events_.Find("Download", "5.ProgramInstall").empty());
}

TEST(SourceSelection, SpeedTestPicksTheFasterAndTheEarlierOnATie) {
    ServiceFixture f;
    EventRecorder events;
    TestHttpServer slow;
    TestHttpServer fast;
    // The 4 MiB body takes about 80 s at 50 KiB/s and about 10 s at 400 KiB/s. A short speed test
    // in mode 3 is enough to tell the two servers apart.
    const std::string body = PatternBytes(4 * 1024 * 1024);
    for (auto* s : {&slow, &fast}) s->SetFile("/ovrix.exe", body);
    FileFaults a;
    a.bytesPerSecond = 50 * 1024;
    a.chunkSize = 2048;
    FileFaults b = a;
    b.bytesPerSecond = 400 * 1024;
    slow.SetFaults("/ovrix.exe", a);
    fast.SetFaults("/ovrix.exe", b);
    CConfigure config(250, 1033, 124);
    config.state = CConfigure::kLoaded;
    config.Software_name = "Ovrix File Repair";
    config.Download_url = slow.url("/ovrix.exe");
    EXPECT_EQ(checkRemotePath(config, nullptr, {slow.url("/ovrix.exe"), fast.url("/ovrix.exe")}, 3, {1, 500}),
              fast.url("/ovrix.exe"));
    // The UrlUsed label is the one-based position of the chosen address: 2 for the faster second
    // server, 1 for the tie that follows.
    EXPECT_EQ(events.Find("DownloaderInfo", "UrlUsed").back().event.label, "2");
    // The same small file from both: a tie, the first wins.
    for (auto* s : {&slow, &fast}) {
        s->SetFile("/small.exe", "tiny");
    }
    EXPECT_EQ(checkRemotePath(config, nullptr, {slow.url("/small.exe"), fast.url("/small.exe")}, 3, {1, 300}),
              slow.url("/small.exe"));
    EXPECT_EQ(events.Find("DownloaderInfo", "UrlUsed").back().event.label, "1");
}

TEST(SourceSelection, RulesNamesAndCounter) {
    ServiceFixture f;
    EventRecorder events;
    CConfigure config(250, 1033, 124);
    config.state = CConfigure::kLoaded;
    config.Software_name = "Ovrix File Repair";
    config.Software_version = "1.2";
    config.Download_url = "http://download.kestrovane.example/path/name.beta.exe";
    config.Extra_download_url = "https://x/y.exe";
    // Traced through the names: the folder name is the URL file name up to its first dot, "name".
    // The file name drops only the last ending, adds the version and then ".exe", giving
    // "name.beta1.2.exe". An extra URL ending in upper-case ".EXE" gives ".apk" instead.
    EXPECT_EQ(GetDownloadDirName(config), "name");
    EXPECT_EQ(GetDownloadFileName(config), "name.beta1.2.exe");
    config.Extra_download_url = "https://x/y.EXE";
    EXPECT_EQ(GetDownloadFileName(config), "name.beta1.2.apk");
    const std::vector<std::string> list = {"http://dl.kestrovane.example/a.exe", "http://download.kestrovane.example/a.exe"};
    // Mode 1 takes the second entry and mode 2 the first. Mode 1 with only the first entry finds
    // nothing.
    EXPECT_EQ(checkRemotePath(config, nullptr, list, 1), list[1]);
    EXPECT_EQ(checkRemotePath(config, nullptr, list, 2), list[0]);
    EXPECT_EQ(checkRemotePath(config, nullptr, {list[0]}, 1), "");

    EXPECT_FALSE(IsForbidCDN(config));
    // A counter of 3 still allows the CDN, and raising it to 4 forbids it.
    ASSERT_TRUE(SetUninstallValue(config, "RequestTooMuchTimes", "3"));
    EXPECT_FALSE(IsForbidCDN(config));
    EXPECT_TRUE(AddRequestTooMuchTimes(config));
    std::string counter;
    ASSERT_TRUE(GetUninstallValue(config, "RequestTooMuchTimes", counter));
    EXPECT_EQ(counter, "4");
    EXPECT_TRUE(IsForbidCDN(config));
    // Forbidden CDN candidates are skipped without a transfer: none left, no address.
    EXPECT_EQ(checkRemotePath(config, nullptr, {list[0]}, 3, {1, 100}), "");
    // An empty counter counts as zero, so one increment gives "1".
    ASSERT_TRUE(SetUninstallValue(config, "RequestTooMuchTimes", ""));
    AddRequestTooMuchTimes(config);
    GetUninstallValue(config, "RequestTooMuchTimes", counter);
    EXPECT_EQ(counter, "1");

    // The table pins the bucket edges. Below 1000 ms gives "0s", and 10000 ms still belongs to the
    // first range. 20999 ms stays in the second range and 21000 ms opens the third, which fits
    // whole seconds rounded down.
    const std::pair<uint32_t, const char*> buckets[] = {{0, "0s"},          {999, "0s"},          {5000, "[1~10s]"},
                                                        {10000, "[1~10s]"}, {11000, "[11~20s]"}, {20999, "[11~20s]"},
                                                        {21000, "[21~30s]"}};
    for (const auto& b : buckets) EXPECT_EQ(DownloadDurationBucket(b.first), b.second) << b.first;
}

TEST(SourceSelection, PortalPageAddress) {
    TestHttpServer server;
    server.SetFile("/real.exe", "x");
    // The address is read from the data-dl-url attribute in single quotes on the portal page.
    server.SetCanned("/portal", Response{200, {}, "<a data-dl-url='" + server.url("/real.exe") + "'>get</a>"});
    server.SetCanned("/broken", Response{200, {}, "<a data-dl-url='" + server.url("/missing.exe")});
    CConfigure config(250, 1033, 124);
    config.Cnet_download_url = server.url("/portal");
    EXPECT_EQ(GetCnetDownloadUrl(config), server.url("/real.exe"));
    config.Cnet_download_url = server.url("/broken");  // no closing quote: the rest, which then is checked
    EXPECT_EQ(GetCnetDownloadUrl(config), server.url("/missing.exe"));  // a 404 is a completed transfer
    config.Cnet_download_url = "";
    EXPECT_EQ(GetCnetDownloadUrl(config), "");
}

TEST(InstallerRun, CommandLineLanguagesAndMainProgram) {
    // tm_year counts from 1900 and tm_mon from 0, so this is 2026-12-15 09:05:07, which becomes
    // the stamp 20261215090507 in the log name.
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 15;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    const InstallerCommand c =
        BuildInstallerCommandLine("/tmp/x/setup.exe", "/opt/Kestrovane/Ovrix File Repair", 1, 124, "Ovrix File Repair", t,
                                  "/tmp/kestrovane-0/");
    // The text form quotes the paths, while argv holds the same arguments unquoted. /DIR always
    // ends with a slash.
    EXPECT_EQ(c.text, "\"/tmp/x/setup.exe\" /VERYSILENT /SP- /NORESTART /DIR=\"/opt/Kestrovane/Ovrix File Repair/\" "
                      "/LANG=jp /LOG=\"/tmp/kestrovane-0/Ovrix File Repair_Setup_20261215090507.log\"");
    EXPECT_EQ(c.argv, (std::vector<std::string>{"/tmp/x/setup.exe", "/VERYSILENT", "/SP-", "/NORESTART",
                                                "/DIR=/opt/Kestrovane/Ovrix File Repair/", "/LANG=jp",
                                                "/LOG=/tmp/kestrovane-0/Ovrix File Repair_Setup_20261215090507.log"}));
    // An empty log folder leaves /LOG out. With site 250, index 0 gives "en", while index 1 gives
    // "jp" for site 124 above and "ja" for site 250 below, so the code depends on the site too.
    EXPECT_EQ(BuildInstallerCommandLine("/s.exe", "/d", 0, 250, "P", t, "").text,
              "\"/s.exe\" /VERYSILENT /SP- /NORESTART /DIR=\"/d/\" /LANG=en");
    const std::pair<int, const char*> codes[] = {{1, "ja"}, {2, "zhcn"}, {10, "zhtw"}, {17, "my"}, {19, "cz"}, {20, "en"}};
    for (const auto& c2 : codes) EXPECT_EQ(InstallerLanguageCode(c2.first, 250), c2.second);

    TempDir dir;
    CConfigure config(250, 1033, 124);
    config.state = CConfigure::kLoaded;
    config.Process_name = "DizOruveVodaz.exe";
    fs::create_directories(dir.file("a/b"));
    WriteFile(dir.file("a/b/DizOruveVodaz.exe"), "x");
    // The folder text is trimmed of spaces and subfolders are searched. Once the program also
    // exists at the top level, that copy is returned. An unloaded configuration yields "".
    EXPECT_EQ(GetMainExePath(config, "  " + dir.path() + " "), dir.path() + "/a/b/DizOruveVodaz.exe");
    WriteFile(dir.file("DizOruveVodaz.exe"), "x");
    EXPECT_EQ(GetMainExePath(config, dir.path()), dir.path() + "/DizOruveVodaz.exe");
    config.state = CConfigure::kNotLoaded;
    EXPECT_EQ(GetMainExePath(config, dir.path()), "");

    EventRecorder events;
    LogCapture log;
    // A quoted empty path cannot start: the call returns -1, logs error 2, and sends error 2 as
    // the StartWindowError label.
    EXPECT_EQ(FuntionImpl::StartTargetMainExe("\"\""), -1);
    EXPECT_EQ(log.Messages().back(), "CreateProcess failed (2)");
    EXPECT_EQ(events.Find("Other", "StartWindowError")[0].event.label, "2");
    const std::string product = std::string(KV_BIN_DIR) + "/../demo/DizOruveVodaz.exe";
    fs::copy_file(product, dir.file("a/DizOruveVodaz.exe"));
    EXPECT_EQ(FuntionImpl::StartTargetMainExe("\"" + dir.file("a/DizOruveVodaz.exe") + "\""), 0);
    // The demo product writes product-started.txt beside itself. This waits up to about 2 s for
    // it.
    for (int i = 0; i < 100 && !fs::exists(dir.file("a/product-started.txt")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(dir.file("a/product-started.txt")));
}

TEST(ProductProbes, RunningPendingRenamesAndLanguageRecords) {
    ServiceFixture f;
    EventRecorder events;
    CConfigure config(250, 1033, 124);
    RecordingRunView view(config);
    config.Process_name = fs::path(platform::ExecutablePath()).filename().string();
    // The test executable's exact file name gives false and shows message 3, while the same name
    // in upper case gives true.
    EXPECT_FALSE(AppIsRunning(config, view));
    EXPECT_EQ(view.Operations(), std::vector<std::string>{"ShowMessage 3"});
    std::string upper = config.Process_name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    config.Process_name = upper;
    EXPECT_TRUE(AppIsRunning(config, view));

    EXPECT_FALSE(IsPendingFileRename("/opt/Ovrix"));
    ASSERT_EQ(platform::Registry::Default().SetValue(
                  platform::RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                  "PendingFileRenameOperations", platform::RegValue::MultiString({"/opt/Ovrix 1x/b", "/opt/Ovrix/a.dll"})),
              platform::RegStatus::Ok);
    // A pending rename counts only for whole folder names: "/opt/Ovr" and "/opt/Ovrix 1" must not
    // match "/opt/Ovrix" or "/opt/Ovrix 1x/".
    EXPECT_TRUE(IsPendingFileRename("/opt/Ovrix"));
    EXPECT_FALSE(IsPendingFileRename("/opt/Ovr"));
    EXPECT_FALSE(IsPendingFileRename("/opt/Ovrix 1"));  // "/opt/Ovrix 1x/" is another folder

    struct Case {
        int downloaderId;
        int index;
        platform::RegRoot root;
        const char* key;
        const char* name;
        const char* data;
    };
    // The uninstall parent key is created first, so that the Downloader_id 200 case can write its
    // record below it.
    ASSERT_EQ(platform::Registry::Default().CreateKey(platform::RegRoot::LocalMachine,
                                                      "SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
              platform::RegStatus::Ok);
    config.Software_name = "Ovrix File Repair";
    // The Downloader_id picks where the language goes and in what form. 104 writes a language name
    // under the current user, 114 writes a locale such as en_US, and 200 writes a short code into
    // the product's uninstall key. Index 8 therefore gives "en_US" for 114 but "ar" for 200.
    const Case cases[] = {
        {104, 2, platform::RegRoot::CurrentUser, "Software\\Pelluvia\\Vantorel", "kCurrentLanguage", "Chinese"},
        {104, 1, platform::RegRoot::CurrentUser, "Software\\Pelluvia\\Vantorel", "kCurrentLanguage", "English"},
        {114, 8, platform::RegRoot::CurrentUser, "Software\\Kestrovane\\Tavimore", "Lang", "en_US"},
        {114, 10, platform::RegRoot::CurrentUser, "Software\\Kestrovane\\Tavimore", "Lang", "zh_TW"},
        {200, 8, platform::RegRoot::LocalMachine,
         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Ovrix File Repair}_is1", "Inno Setup: Language", "ar"},
    };
    for (const auto& c : cases) {
        config.Downloader_id = c.downloaderId;
        EXPECT_TRUE(SetInstalledLanguage(config, c.index));
        platform::RegValue v;
        ASSERT_EQ(platform::Registry::Default().GetValue(c.root, c.key, c.name, v), platform::RegStatus::Ok);
        EXPECT_EQ(v.data, c.data) << c.downloaderId << "/" << c.index;
    }
    config.Software_id = 7;
    EXPECT_EQ(StopProductService(config), 0);  // no service for this product
}

}  // namespace
