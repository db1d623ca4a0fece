/*
 * Checks CConfigure::Load against the service that ServiceFixture runs on a TestHttpServer, where
 * /QueryDownloader gets a canned answer. Label supplies fixed labels, used when the service yields
 * no usable answer. Each test checks the source the configuration came from, how many requests
 * reached the server, and the lines Load writes to the file at RequestLogPath: an asking line and
 * a result line for each attempt.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "CConfigure.h"
#include "support/ServiceFixture.h"

using namespace kv;
using namespace kvtest;

namespace {

// Built once; any name outside it gives empty text.
std::string Label(const std::string& name) {
    static const std::map<std::string, std::string> labels = {
        {"Downloader_id", "250"}, {"Site_id", "124"}, {"Language_id", "1033"},
        {"Software_name", "Ovrix File Repair"}, {"Download_url", "http://download.kestrovane.example/a.exe"}};
    auto it = labels.find(name);
    return it == labels.end() ? std::string() : it->second;
}

std::vector<std::string> RequestLog() {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(RequestLogPath()));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// A 500 answer fails every try, so the log shows three attempts, each ending in "return -1", and
// the fields then come from Label.
TEST(ConfigureFromService, ServiceDownFallsBackToThePackedDocument) {
    ServiceFixture f;
    f.server.SetCanned("/QueryDownloader", Response{500, {}, ""});
    CConfigure config(250, 1033, 124);
    config.Load(&Label);
    EXPECT_EQ(config.source, CConfigure::kSourceFile);
    EXPECT_EQ(config.Software_name, "Ovrix File Repair");
    EXPECT_EQ(f.server.RequestsFor("/QueryDownloader").size(), 9u);  // three attempts of three tries
    const auto lines = RequestLog();
    ASSERT_EQ(lines.size(), 6u);
    const std::regex ask(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} GetDownloaderInfo\.\.\.)");
    const std::regex done(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} GetDownloaderInfo return -1)");
    // Even lines must be the asking line and odd lines the result, so each of the three attempts
    // is checked in that order.
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], i % 2 == 0 ? ask : done)) << lines[i];
}

// A site id of 0 sends nothing to the server, yet the six lines of three attempts are still
// written and the labels are used.
TEST(ConfigureFromService, ZeroIdsAskNothingButStillLog) {
    ServiceFixture f;
    CConfigure config(250, 1033, 0);
    config.Load(&Label);
    EXPECT_TRUE(f.server.RequestsFor("/QueryDownloader").empty());
    EXPECT_EQ(RequestLog().size(), 6u);
    EXPECT_EQ(config.source, CConfigure::kSourceFile);
}

// The answer covers the field rules: a non-numeric Site_id is skipped, Language_id is ignored, the
// last of two Md5 elements wins, an empty Download_url is left out of the list, a size past 32
// bits is kept, multi-byte text is kept byte for byte, and an unknown element is ignored.
TEST(ConfigureFromService, AnswerFillsTheConfiguration) {
    ServiceFixture f;
    f.server.SetCanned("/QueryDownloader",
                       Response{200, {},
                                "<?xml version=\"1.0\"?><Downloader>"
                                "<Software_id>77</Software_id><Site_id>x</Site_id><Language_id>1041</Language_id>"
                                "<Downloader_type>1</Downloader_type><Filesize>5000000000</Filesize>"
                                "<Software_name>Ovrix File Repair \xE2\x84\xA2</Software_name>"
                                "<Md5>aaaa</Md5><Md5>bbbb</Md5><Download_url></Download_url>"
                                "<Extra_download_url>https://files.example/a.exe</Extra_download_url>"
                                "<Unknown>1</Unknown></Downloader>"});
    CConfigure config(250, 1033, 124);
    config.Load(&Label);
    EXPECT_EQ(config.source, CConfigure::kSourceXml);
    EXPECT_EQ(config.state, CConfigure::kLoaded);
    EXPECT_EQ(config.Software_id, 77);
    EXPECT_EQ(config.Site_id, 124);       // not a number: unchanged
    EXPECT_EQ(config.Language_id, 1033);  // never taken from the answer
    EXPECT_EQ(config.Downloader_type, 1);
    EXPECT_EQ(config.Filesize, 5000000000LL);
    EXPECT_EQ(config.Software_name, "Ovrix File Repair \xE2\x84\xA2");
    EXPECT_EQ(config.Md5, "bbbb");
    EXPECT_EQ(config.DownloadUrls, std::vector<std::string>{"https://files.example/a.exe"});
    // One usable answer ends the attempts: one request and two log lines.
    EXPECT_EQ(f.server.RequestsFor("/QueryDownloader").size(), 1u);
    EXPECT_EQ(RequestLog().size(), 2u);
    EXPECT_NE(RequestLog()[1].find("GetDownloaderInfo return 0"), std::string::npos);

    LogCapture log;
    config.printContent();
    EXPECT_EQ(log.Messages().front(), " Configure Load From XML! ");
}

// A 200 answer that is not XML with a root fails the attempt, but makes three requests against the
// nine of a 500 answer.
TEST(ConfigureFromService, AnswerWithoutRootCountsAsFailed) {
    ServiceFixture f;
    f.server.SetCanned("/QueryDownloader", Response{200, {}, "not xml at all"});
    CConfigure config(250, 1033, 124);
    config.Load(&Label);
    EXPECT_EQ(config.source, CConfigure::kSourceFile);
    EXPECT_EQ(f.server.RequestsFor("/QueryDownloader").size(), 3u);
}

}  // namespace
