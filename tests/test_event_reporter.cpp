/*
 * Tests event reporting in four parts. The first is the mapping from a site number and download
 * URL to a traffic type and channel. With a ServiceFixture whose server records each hit, the
 * others check that hits keep queue order with the start-up hit first, that the first event hit
 * carries its exact fields, and that a send-now call is delivered before it returns. The last
 * checks that Stop returns promptly even while the identity request hangs. WaitForHits is the
 * shared wait: tests poll the fixture's recorded hits with it before reading them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "EventReporter.h"
#include "FuntionImpl/SystemInfo.h"
#include "platform/SystemFacts.h"
#include "support/ServiceFixture.h"

using namespace kv;
using namespace kvtest;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Polls the fixture's recorded hits up to 200 times, 25 ms apart, so it gives up after about five
// seconds; it returns true as soon as at least n hits have arrived, so extra hits also count as
// success.
bool WaitForHits(const ServiceFixture& f, size_t n) {
    for (int i = 0; i < 200; ++i) {
        if (f.Hits().size() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// The site number alone fixes the traffic type. For sites 106 and 126 the URL's file name also
// picks the channel, and "SETUP_BING_2" and "setup_bing" give the same answer, so that match
// ignores case. A site missing from the table, such as 250, gets "SEO" and its own number as the
// channel text.
TEST(EventReporter, TrafficTypeAndChannel) {
    struct Case {
        int site;
        const char* url;
        const char* traffic;
        const char* channel;
    };
    const Case cases[] = {
        {124, "http://x/a.exe", "SEO", "ovrix"},          {106, "http://x/SETUP_BING_2.exe", "PPC", "Bing"},
        {106, "http://x/setup_bing.exe", "PPC", "Bing"},   {106, "http://x/setup_yahoo_1.exe", "PPC", "Yahoo"},
        {106, "http://x/setup.exe", "PPC", "KVNET"},       {126, "http://x/a_OvrixBing.exe", "PPC", "ovrixnet-bing"},
        {126, "http://x/a.exe", "PPC", "ovrixnet"},        {125, "", "PPC", "MirelockNet"},
        {116, "", "PPC", "QJNET"},                         {101, "", "SEO", "KV"},
        {127, "", "SEO", "ZORVEX"},                        {250, "", "SEO", "250"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetTrafficType(c.site), c.traffic) << c.site;
        EXPECT_EQ(DetectChannel(c.site, c.url), c.channel) << c.site << " " << c.url;
    }
}

TEST(EventReporter, HitsInQueueOrderStartUpFirstWithTheSevenDimensions) {
    ServiceFixture f;
    // The locale is pinned so that the country and language dimensions come out as the fixed texts
    // expected below.
    ScopedEnv lang("LC_ALL", "en_US.UTF-8");
    {
        // The reporter lives only inside this block, and the block waits for all 17 hits first: 1
        // start-up hit from SetProductInfo, 1 CrashRate hit and 3 threads times 5 events. The hit
        // list read afterwards is therefore final.
        EventReporter reporter;
        reporter.SetProductInfo(0, 124, 1033, "1.0.0.0", "Ovrix File Repair",
                                "http://download.kestrovane.example/ovrixfilerepair_ovrix.exe");
        reporter.SendEvent("CrashRate", "Start", "");
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            // The label holds '&' and '=' so the el checks below show these characters arrive as
            // one field value rather than splitting the form.
            threads.emplace_back([&reporter, t] {
                for (int i = 0; i < 5; ++i)
                    reporter.SendEvent("Thread" + std::to_string(t), "Event" + std::to_string(i), "l&=" + std::to_string(i));
            });
        }
        for (auto& t : threads) t.join();
        ASSERT_TRUE(WaitForHits(f, 17));
    }
    const auto hits = f.Hits();
    ASSERT_EQ(hits.size(), 17u);
    EXPECT_EQ(ServiceFixture::Value(hits[0], "ec"), "DownloaderInfo00");
    EXPECT_EQ(ServiceFixture::Value(hits[0], "ea"), "launchDownloader001");
    EXPECT_EQ(ServiceFixture::Value(hits[1], "ec"), "CrashRate");
    // Each thread's events keep their order.
    for (int t = 0; t < 3; ++t) {
        // Threads may interleave freely, so only the order within each thread's own category is
        // checked.
        int next = 0;
        for (const auto& h : hits) {
            if (ServiceFixture::Value(h, "ec") != "Thread" + std::to_string(t)) continue;
            EXPECT_EQ(ServiceFixture::Value(h, "ea"), "Event" + std::to_string(next));
            EXPECT_EQ(ServiceFixture::Value(h, "el"), "l&=" + std::to_string(next));
            ++next;
        }
        EXPECT_EQ(next, 5);
    }

    // Both av and cd1 must equal the version read from the running test executable.
    const std::string version = GetFileVersionText(platform::ExecutablePath());
    // The vector comparison checks field order as well as values. cid is copied from the hit
    // itself because the client id is generated, not fixed.
    const Fields expected = {
        {"v", "1"},          {"tid", "UA-12345-6"},   {"cid", ServiceFixture::Value(hits[1], "cid")},
        {"t", "event"},      {"ec", "CrashRate"},     {"ea", "Start"},
        {"el", ""},          {"an", "Downloader"},    {"av", version},
        {"cd1", version},    {"cd2", "SEO"},          {"cd3", "ovrix"},
        {"cd4", "Ovrix File Repair"}, {"cd5", "United States"}, {"cd6", "English"},
        {"cd7", GetOSVersionName() + WindowsBitnessSuffix()},
    };
    EXPECT_EQ(hits[1], expected);
    // The identity was attempted before the first hit.
    const auto requests = f.server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].path, "/downloads/service/softwarelog.txt");
}

TEST(EventReporter, SendNowIsDeliveredBeforeItReturns) {
    ServiceFixture f;
    EventReporter reporter;
    reporter.SetProductInfo(0, 124, 1033, "1.0.0.0", "Ovrix File Repair", "");
    // Waiting for the start-up hit first means it has already left before the slow handler below
    // is installed.
    ASSERT_TRUE(WaitForHits(f, 1));  // the start-up event
    // Slow down every queued hit so the queue is still full when the close event goes out.
    f.server.SetHandler("/collect", [](const RecordedRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Response{200, {}, "GIF89a"};
    });
    // With every /collect answer delayed 300 ms, the five queued hits need about 1.5 s. A send-now
    // that returns with fewer than five of them seen, yet with the Close hit already recorded, was
    // sent ahead of the queue.
    for (int i = 0; i < 5; ++i) reporter.SendEvent("Download", "queued" + std::to_string(i), "");
    EXPECT_EQ(reporter.SendEvent("CrashRate", "Close", "", true), 0);
    const auto hits = f.Hits();
    ASSERT_FALSE(hits.empty());
    bool closeSeen = false;
    size_t queuedSeen = 0;
    for (const auto& h : hits) {
        closeSeen = closeSeen || ServiceFixture::Value(h, "ea") == "Close";
        if (ServiceFixture::Value(h, "ec") == "Download") ++queuedSeen;
    }
    EXPECT_TRUE(closeSeen);
    EXPECT_LT(queuedSeen, 5u);

    // An orderly end: the thread stops without sending the rest; later send-now answers -1.
    const auto started = std::chrono::steady_clock::now();
    reporter.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Once the reporter is stopped, a send-now can no longer be delivered and reports -1.
    EXPECT_EQ(reporter.SendEvent("CrashRate", "Close", "", true), -1);
}

TEST(EventReporter, StopsPromptlyWhileTheServiceHangs) {
    ServiceFixture f;
    FileFaults stall;
    // A stall after zero bytes means the identity request to softwarelog.txt gets no answer at
    // all.
    stall.stallAfterBytes = 0;
    f.server.SetFile("/downloads/service/softwarelog.txt", "http://x");
    f.server.SetFaults("/downloads/service/softwarelog.txt", stall);
    EventReporter reporter;
    // Only the constructor has run, so this waits up to 5000 ms for the identity request it starts
    // on its own.
    ASSERT_TRUE(f.server.WaitForRequests(1, 5000));
    const auto started = std::chrono::steady_clock::now();
    reporter.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // The identity request never finished, so no event hit may have gone out.
    EXPECT_TRUE(f.Hits().empty());
}

}  // namespace
