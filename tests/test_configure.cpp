/*
 * Checks CConfigure against the configuration document packed in the embedded skin archive.
 * PackedLabels reads CONFIGURE.xml from SkinPackage::Embedded into a name-to-text map, and Lookup
 * wraps that map as the LabelLookup that LoadFromFile reads. The tests check the loaded fields,
 * the 17-line dump printContent logs, and the label-to-number rules, editing the map first where
 * an edge case is needed.
 */
#include <gtest/gtest.h>

#include <map>

#include "CConfigure.h"
#include "SkinPackage.h"
#include "support/TestEnv.h"

using namespace kv;
using namespace kvtest;

namespace {

// EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value; a
// failed read leaves the test running with whatever labels were gathered.
std::map<std::string, std::string> PackedLabels() {
    std::string document;
    std::map<std::string, std::string> labels;
    EXPECT_TRUE(SkinPackage::Embedded().Read("Configure\\CONFIGURE.xml", document));
    EXPECT_TRUE(ReadConfigureLabels(document, labels));
    return labels;
}

// The lambda captures the map by value, so it stays valid after the caller's map is gone; a name
// not in the map yields empty text.
LabelLookup Lookup(const std::map<std::string, std::string>& labels) {
    return [labels](const std::string& name) {
        auto it = labels.find(name);
        return it == labels.end() ? std::string() : it->second;
    };
}

TEST(CConfigure, PackedDocumentLoadsAndDumpsExactly) {
    const auto labels = PackedLabels();
    CConfigure config(LabelToInt32(labels.at("Downloader_id")), LabelToInt32(labels.at("Language_id")),
                      LabelToInt32(labels.at("Site_id")));
    EXPECT_EQ(config.LoadFromFile(Lookup(labels)), 1);
    EXPECT_EQ(config.state, 2);
    EXPECT_EQ(config.source, 2);
    EXPECT_EQ(config.Downloader_type, 3);
    ASSERT_EQ(config.DownloadUrls.size(), 2u);
    EXPECT_EQ(config.DownloadUrls[0], config.Download_url);
    EXPECT_EQ(config.DownloadUrls[1], config.Extra_download_url);
    EXPECT_EQ(labels.at("Gif_duration"), "3");

    // The capture starts after LoadFromFile, so only printContent's lines enter the comparison.
    LogCapture log;
    EXPECT_EQ(config.printContent(), 1);
    // Fields with empty text still print, with nothing after the colon, and the content length
    // stays 0 after a file load.
    const std::vector<std::string> expected = {
        " Configure Load From File! ",
        " [File ContentLength]: 0",
        " [Downloader Id]: 250",
        " [SoftWare Id]: 0",
        " [Site Id]: 124",
        " [Language Id]: 1033",
        " [Software Name]: Ovrix File Repair",
        " [Software Version]: 1.0.0.0",
        " [Remote Path]: http://download.kestrovane.example/ovrixfilerepair_ovrix.exe",
        " [MD5 String]: ",
        " [Process Name]: DizOruveVodaz.exe",
        " [Install Url]: ",
        " [Banner Url]: ",
        " [Licensefile Url]: ",
        " [Extra Download Url]: https://files.kestrovane.example/downloads/extra/ovrixfilerepair_ovrix.exe",
        " [Cnet Download Url]: ",
        " [MD5 Extra String]: ",
    };
    EXPECT_EQ(log.Messages(), expected);
}

// Without any load, printContent still writes all 17 lines: the first names no source and the ids
// come from the constructor.
TEST(CConfigure, NeverLoadedDumpsNothingWithInitialValues) {
    CConfigure config(250, 1033, 124);
    LogCapture log;
    config.printContent();
    const auto messages = log.Messages();
    ASSERT_EQ(messages.size(), 17u);
    EXPECT_EQ(messages[0], " Configure Load From Nothing! ");
    EXPECT_EQ(messages[2], " [Downloader Id]: 250");
    EXPECT_EQ(messages[8], " [Remote Path]: ");
}

// An empty Download_url leaves only the extra address in DownloadUrls, a size past 32 bits
// survives in Filesize, "12abc" reads as 12, and an absent label reads as 0.
TEST(CConfigure, AddressListAndNumbers) {
    auto labels = PackedLabels();
    labels["Download_url"] = "";
    labels["Filesize"] = "12345678901";
    labels["Site_id"] = "12abc";
    labels.erase("Software_id");  // a missing label reads as empty text
    CConfigure config(1, 1, 1);
    config.LoadFromFile(Lookup(labels));
    ASSERT_EQ(config.DownloadUrls.size(), 1u);
    EXPECT_EQ(config.DownloadUrls[0], labels.at("Extra_download_url"));
    EXPECT_EQ(config.Filesize, 12345678901LL);
    EXPECT_EQ(config.Site_id, 12);
    EXPECT_EQ(config.Software_id, 0);
    EXPECT_TRUE(config.Md5.empty());
    EXPECT_TRUE(config.Md5_extra.empty());

    // Reset leaves the second address, the second digest and the portal page alone.
    config.Md5_extra = "abc";
    // Reset puts state back to 1 and empties the list, yet keeps Extra_download_url and the
    // Md5_extra set just before.
    config.Reset();
    EXPECT_EQ(config.state, 1);
    EXPECT_TRUE(config.DownloadUrls.empty());
    EXPECT_EQ(config.Extra_download_url, labels.at("Extra_download_url"));
    EXPECT_EQ(config.Md5_extra, "abc");
}

// Empty or non-numeric text gives 0, leading spaces are skipped, a sign is kept, and 99999999999
// clamps to 2147483647.
TEST(CConfigure, LabelNumbers) {
    const std::pair<const char*, int32_t> cases[] = {
        {"250", 250}, {"", 0}, {"abc", 0}, {"  42", 42}, {"-7", -7}, {"99999999999", 2147483647}};
    for (const auto& c : cases) EXPECT_EQ(LabelToInt32(c.first), c.second) << c.first;
    EXPECT_EQ(LabelToInt64(""), 0);
    EXPECT_EQ(LabelToInt64("5000000000"), 5000000000LL);
}

// Bytes that are not an archive give a package that is not ok and fails every Read; the embedded
// package opens but fails on an absent entry.
TEST(SkinPackage, UnreadableArchiveIsEmpty) {
    SkinPackage broken(std::string_view("not a zip"));
    std::string content;
    EXPECT_FALSE(broken.ok());
    EXPECT_FALSE(broken.Read("configure/configure.xml", content));
    EXPECT_TRUE(SkinPackage::Embedded().ok());
    EXPECT_FALSE(SkinPackage::Embedded().Read("configure/none.xml", content));
}

}  // namespace
