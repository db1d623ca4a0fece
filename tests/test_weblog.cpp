/*
 * Tests the WebLog statistics client against a local test server, plus its URL-encoding and
 * client-id helpers. Each fixture test gets a fresh ServiceFixture whose server returns canned
 * answers per path and records every request, so a test sets its answers first and then builds the
 * WebLog. The tests check request targets and bodies, numeric return codes, retry counts, and the
 * identity pair kept in the registry under one key. The identity tests seed or read that key
 * through the two helpers below.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "ClientId.h"
#include "WebLog.h"
#include "platform/Registry.h"
#include "support/ServiceFixture.h"

using namespace kv;
using namespace kv::weblog;
using namespace kvtest;

namespace {

// Registry key under LocalMachine that holds the "guid" and "user_id" values; the tests expect
// WebLog to read and write the same pair here.
const char* const kIdentityKey = "SOFTWARE\\GuidGuid13";

// Seeds a stored identity before a WebLog is built, so EnsureUserIdentity takes the
// stored-identity path; a failing ASSERT_EQ here returns only from this helper, not from the test.
void StoreIdentity(const std::string& guid, const std::string& user) {
    auto& reg = platform::Registry::Default();
    ASSERT_EQ(reg.SetValue(platform::RegRoot::LocalMachine, kIdentityKey, "guid", platform::RegValue::String(guid)),
              platform::RegStatus::Ok);
    ASSERT_EQ(reg.SetValue(platform::RegRoot::LocalMachine, kIdentityKey, "user_id", platform::RegValue::String(user)),
              platform::RegStatus::Ok);
}

// The status of GetValue is not checked, so a failed read returns whatever data a default RegValue
// holds.
std::string Stored(const char* name) {
    platform::RegValue v;
    platform::Registry::Default().GetValue(platform::RegRoot::LocalMachine, kIdentityKey, name, v);
    return v.data;
}

class WebLogTest : public ::testing::Test {
protected:
    ServiceFixture f;
};

// Only the first QueryDownloader call has all ids non-zero, so it alone reaches the server (one
// request). The 503 QueryTools call gives -1 after three requests, and the calls with a zero site
// or software id give -1 without sending anything.
TEST_F(WebLogTest, ServiceQueriesUseEightDigitNumbersAndTryThreeTimes) {
    f.server.SetCanned("/QueryDownloader", Response{200, {}, "<Info/>"});
    f.server.SetCanned("/QueryTools", Response{503, {}, "busy"});
    WebLog log;
    const char* answer = nullptr;
    EXPECT_EQ(log.QueryDownloader(&answer, 250, 1033, 124), 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "<Info/>");
    EXPECT_EQ(log.QueryTools(&answer, 250, 1033), -1);
    EXPECT_EQ(log.QueryDownloader(&answer, 250, 1033, 0), -1);
    EXPECT_EQ(log.QueryTools(&answer, 0, 1033), -1);

    const auto downloader = f.server.RequestsFor("/QueryDownloader");
    ASSERT_EQ(downloader.size(), 1u);
    // Worked example: arguments (250, 1033, 124) become LanguageId=00001033, SoftWareID=00000250,
    // SiteID=00000124, which is not the argument order.
    EXPECT_EQ(downloader[0].target, "/QueryDownloader?LanguageId=00001033&SoftWareID=00000250&SiteID=00000124");
    EXPECT_EQ(downloader[0].header("accept-language"), "zh-cn");
    EXPECT_EQ(downloader[0].header("user-agent"),
              "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)");
    const auto tools = f.server.RequestsFor("/QueryTools");
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0].target, "/QueryTools?LanguageId=00001033&SoftWareID=00000250");
}

// Before any /collect answer is canned, the call returns 0, so the fixture's default reply counts
// as success. A 200 with the body "OK" gives -3, a 404 or an empty 200 gives -1, and an empty
// category or an empty suffix gives -2.
TEST_F(WebLogTest, AnalyticsAnswers) {
    WebLog log;
    const std::string suffix = "&cd1=2.5.0.1";
    EXPECT_EQ(log.SendAnalyticsEvent("UA-1", "Downloader", "2.5.0.1", "Download", "1.Launch", "", suffix), 0);
    f.server.SetCanned("/collect", Response{200, {}, "OK"});
    EXPECT_EQ(log.SendAnalyticsEvent("UA-1", "Downloader", "2.5.0.1", "Download", "1.Launch", "", suffix), -3);
    f.server.SetCanned("/collect", Response{404, {}, "GIF but missing"});
    EXPECT_EQ(log.SendAnalyticsEvent("UA-1", "Downloader", "2.5.0.1", "Download", "1.Launch", "", suffix), -1);
    f.server.SetCanned("/collect", Response{200, {}, ""});
    EXPECT_EQ(log.SendAnalyticsEvent("UA-1", "Downloader", "2.5.0.1", "Download", "1.Launch", "", suffix), -1);
    EXPECT_EQ(log.SendAnalyticsEvent("UA-1", "Downloader", "2.5.0.1", "", "1.Launch", "x", suffix), -2);
    EXPECT_EQ(log.SendAnalyticsEvent("UA-1", "Downloader", "2.5.0.1", "Download", "1.Launch", "x", ""), -2);
    EXPECT_EQ(f.server.RequestsFor("/collect").size(), 4u);  // the -2 cases send nothing
}

// The suffix is appended as already-encoded pairs, so the caller must UrlEncode values inside it,
// as done here for cd4. The label's own '&' and '=' are encoded by SendAnalyticsEvent and survive
// the round trip.
TEST_F(WebLogTest, HitBodyIsFormEncodedInTheFixedOrder) {
    WebLog log;
    ASSERT_EQ(log.SendAnalyticsEvent("UA-1", "Downloader", "2.5.0.1", "DownloadTime", "[11~20s]", "a&b=c",
                                     "&cd1=2.5.0.1&cd4=" + UrlEncode("Ovrix File Repair")),
              0);
    const auto requests = f.server.RequestsFor("/collect");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    const auto fields = FormDecode(requests[0].body);
    std::vector<std::string> keys;
    for (const auto& kv : fields) keys.push_back(kv.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "tid", "cid", "t", "ec", "ea", "el", "an", "av", "cd1", "cd4"}));
    EXPECT_EQ(ServiceFixture::Value(fields, "ea"), "[11~20s]");
    EXPECT_EQ(ServiceFixture::Value(fields, "el"), "a&b=c");
    EXPECT_EQ(ServiceFixture::Value(fields, "cd4"), "Ovrix File Repair");
    // cid is the client id from MakeClientId: upper-case hex of at least 16 characters.
    EXPECT_EQ(ServiceFixture::Value(fields, "cid"), MakeClientId());
    EXPECT_TRUE(std::regex_match(MakeClientId(), std::regex("[0-9A-F]{16,}")));

    // An empty label is "&el=" with nothing after it.
    ASSERT_EQ(log.SendAnalyticsEvent("UA-1", "Downloader", "2.5.0.1", "Download", "1.Launch", "", "&cd1=x"), 0);
    // Index 1 is the second recorded hit; the key is still sent even when its label is empty.
    EXPECT_NE(f.server.RequestsFor("/collect")[1].body.find("&el=&an=Downloader&av="), std::string::npos);
}

// With nothing stored, a new upper-case GUID is made, user id "1001" is returned, and both are
// written to the registry.
TEST_F(WebLogTest, FirstRunMakesAndStoresANewIdentity) {
    WebLog log;
    const char* guid = nullptr;
    const char* user = nullptr;
    ASSERT_EQ(log.EnsureUserIdentity(&guid, &user), 0);
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_STREQ(user, "1001");
    EXPECT_EQ(Stored("guid"), guid);
    EXPECT_EQ(Stored("user_id"), "1001");
    EXPECT_TRUE(f.server.RequestsFor("/QueryUser").empty());  // no service question without a stored identity
    // A first run sends exactly one /csv request.
    EXPECT_EQ(f.server.RequestsFor("/csv").size(), 1u);
}

// With a stored identity, EnsureUserIdentity asks /QueryUser, sending the stored guid. On failure
// (three tries) it still returns 0 but hands back empty texts and leaves the stored user_id as it
// was. On success it returns the stored guid with the service's user id.
TEST_F(WebLogTest, StoredIdentityAndTheService) {
    StoreIdentity("11111111-2222-3333-4444-555555555555", "77");
    {
        // Service down: the texts stay empty and no new identity is made.
        f.server.SetCanned("/QueryUser", Response{500, {}, ""});
        WebLog log;
        const char* guid = nullptr;
        const char* user = nullptr;
        ASSERT_EQ(log.EnsureUserIdentity(&guid, &user), 0);
        EXPECT_STREQ(guid, "");
        EXPECT_STREQ(user, "");
        EXPECT_EQ(f.server.RequestsFor("/QueryUser").size(), 3u);
        EXPECT_EQ(Stored("user_id"), "77");
    }
    {
        f.server.SetCanned("/QueryUser", Response{200, {}, "4242"});
        WebLog log;
        const char* guid = nullptr;
        const char* user = nullptr;
        ASSERT_EQ(log.EnsureUserIdentity(&guid, &user), 0);
        EXPECT_STREQ(guid, "11111111-2222-3333-4444-555555555555");
        EXPECT_STREQ(user, "4242");
        EXPECT_EQ(f.server.RequestsFor("/QueryUser").back().target,
                  "/QueryUser?guid=11111111-2222-3333-4444-555555555555");
    }
}

// The discovery file sets the base address only when its whole content, without the trailing line
// end, is an address; anything else keeps the fixture server's default.
TEST_F(WebLogTest, DiscoveryFile) {
    // A second server, so a discovered address can be told apart from the default one.
    TestHttpServer other;
    other.SetCanned("/QueryTools", Response{200, {}, "tools"});
    struct Case {
        std::string file;
        std::string base;
    };
    const Case cases[] = {
        {other.url("") + "\r\n", other.url("")},                      // an address, line end dropped
        {"no address here", f.server.url("")},                       // default
        {"<html>see http://x/</html>", f.server.url("")},            // mentions http, not an address
    };
    for (const auto& c : cases) {
        f.server.SetCanned("/downloads/service/softwarelog.txt", Response{200, {}, c.file});
        WebLog log;
        EXPECT_EQ(log.DiscoverServiceAddress(), 0);
        EXPECT_EQ(log.baseAddress(), c.base) << c.file;
    }
    f.server.SetCanned("/downloads/service/softwarelog.txt", Response{200, {}, other.url("")});
    WebLog log;
    // EnsureUserIdentity accepts null output pointers; after it, QueryTools reaches the discovered
    // server rather than the fixture's.
    log.EnsureUserIdentity(nullptr, nullptr);
    const char* answer = nullptr;
    EXPECT_EQ(log.QueryTools(&answer, 1, 1033), 0);
    EXPECT_STREQ(answer, "tools");

    f.server.SetCanned("/downloads/service/softwarelog.txt", Response{404, {}, ""});
    // Clears earlier requests so the count below covers only this WebLog.
    f.server.ClearRequests();
    WebLog down;
    EXPECT_EQ(down.DiscoverServiceAddress(), -1);
    // A failing discovery fetch is tried three times before DiscoverServiceAddress returns -1.
    EXPECT_EQ(f.server.RequestsFor("/downloads/service/softwarelog.txt").size(), 3u);
}

// Values from the registry, from the service and from the caller are all URL-encoded in query
// targets, and numeric ids are padded to eight digits.
TEST_F(WebLogTest, UserLogAndReportQueriesEncodeOutsideValues) {
    StoreIdentity("G&1", "U=2");
    f.server.SetCanned("/QueryUser", Response{200, {}, "U=2"});
    f.server.SetCanned("/AddUserLog", Response{200, {}, "1"});
    f.server.SetCanned("/ReportLog", Response{200, {}, ""});
    WebLog log;
    // AddUserLog fails with -1 until EnsureUserIdentity has supplied a user id.
    EXPECT_EQ(log.AddUserLog(7, 1, "x&y", 250, 1033, 124, "1.0 beta", 0, 0), -1);  // no identity yet
    ASSERT_EQ(log.EnsureUserIdentity(nullptr, nullptr), 0);
    EXPECT_EQ(log.AddUserLog(7, 1, "x&y", 250, 1033, 124, "1.0 beta", 0, 0), 0);
    // ReportLog treats an empty 200 answer as failure.
    EXPECT_EQ(log.ReportLog(250, "a@b.c", "a b&c", "u1"), -1);  // empty answer

    const auto add = f.server.RequestsFor("/AddUserLog");
    ASSERT_EQ(add.size(), 1u);
    // Worked example: user id "U=2" becomes U%3D2, "x&y" becomes x%26y, "1.0 beta" becomes
    // 1.0+beta, and 7, 1 and 0 become 00000007, 00000001 and 00000000. Location, City and OutIP do
    // not come from the arguments.
    EXPECT_EQ(add[0].target,
              "/AddUserLog?USER_ID=U%3D2&OP_ID=00000007&SoftWareID=00000250&UseTime=&Location=United+States"
              "&City=Mountain+View&OutIP=1.2.3.4&LanguageId=00001033&Result=00000001&ResultData=x%26y&SiteID=00000124"
              "&CurVersion=1.0+beta&ActivityID=00000000&VersionID=00000000");
    const auto report = f.server.RequestsFor("/ReportLog");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].target,
              "/ReportLog?USER_ID=U%3D2&SoftWareID=00000250&Email=a%40b.c&OutIP=1.2.3.4&Content=a+b%26c&UploadID=u1");
    // The stored guid "G&1" is sent as G%261.
    EXPECT_EQ(f.server.RequestsFor("/QueryUser")[0].target, "/QueryUser?guid=G%261");
}

// UrlEncode keeps letters, digits and "-_.~", turns a space into '+', and percent-encodes
// everything else byte by byte, including '/' and the two UTF-8 bytes of 'é'.
TEST(WebLogHelpers, UrlEncodeAndClientId) {
    EXPECT_EQ(UrlEncode("a b&c"), "a+b%26c");
    EXPECT_EQ(UrlEncode("Az09-_.~/é"), "Az09-_.~%2F%C3%A9");

    TempDir net;
    // Builds one fake network-class entry with ifindex, addr_len and address files, plus a device
    // link for "pci" or a wireless folder for "wifi".
    auto adapter = [&](const std::string& name, int index, const std::string& address, const std::string& kind) {
        const std::string d = net.file(name);
        std::filesystem::create_directories(d);
        WriteFile(d + "/ifindex", std::to_string(index) + "\n");
        WriteFile(d + "/addr_len", "6\n");
        WriteFile(d + "/address", address + "\n");
        if (kind == "pci") {
            std::filesystem::create_directories(net.file("devices/pci0000:00/0000:00:03.0"));
            std::filesystem::create_symlink(net.file("devices/pci0000:00/0000:00:03.0"), d + "/device");
        }
        if (kind == "wifi") std::filesystem::create_directories(d + "/wireless");
    };
    std::filesystem::create_directories(net.file("class"));
    // An empty adapter folder yields an empty address.
    EXPECT_EQ(FirstQualifyingAdapterAddress(net.file("class")), "");
    adapter("class/lo", 1, "00:00:00:00:00:00", "lo");
    adapter("class/veth0", 2, "de:ad:be:ef:00:01", "virtual");
    // Neither the all-zero loopback adapter nor the virtual adapter without a device link
    // qualifies.
    EXPECT_EQ(FirstQualifyingAdapterAddress(net.file("class")), "");
    adapter("class/wlan0", 4, "aa:bb:cc:dd:ee:ff", "wifi");
    // A qualifying address is returned in upper case with its colons removed.
    EXPECT_EQ(FirstQualifyingAdapterAddress(net.file("class")), "AABBCCDDEEFF");
    adapter("class/enp0s3", 3, "08:00:27:12:34:56", "pci");
    // The added wired adapter now wins over the wireless one.
    EXPECT_EQ(FirstQualifyingAdapterAddress(net.file("class")), "080027123456");

    // Both values print as eight upper-case hex digits. The third value is included only when the
    // flag is true, and the adapter address is appended last, so false with an empty address
    // leaves just the first 16 characters.
    EXPECT_EQ(ComposeClientId(0xBFEBFBFF, 0x000906EA, true, 0x1A2B3C4D, "080027123456"),
              "BFEBFBFF000906EA1A2B3C4D080027123456");
    EXPECT_EQ(ComposeClientId(0xBFEBFBFF, 0x000906EA, false, 0, ""), "BFEBFBFF000906EA");
}

}  // namespace
