/*
 * Tests the header helpers on raw response text that can hold several responses in a row, as a
 * redirect chain does. Header lookup ignores case and matches only at a line start, LastStatus
 * takes the final status line, and Content-Range and status lines are parsed on their own.
 */
#include <gtest/gtest.h>

#include "HttpHeaders.h"

using namespace kv;

// "content-location" must not satisfy a search for Location, because names match only at a line
// start. LastStatus gives 200 from the second block, not the first block's 302.
TEST(HttpHeaders, FindsNamesWithoutRegardToCaseAndOnlyAtLineStart) {
    const std::string text =
        "HTTP/1.1 302 Found\r\ncontent-location: /wrong\r\nLOCATION: http://b/x\r\n\r\n"
        "HTTP/2 200\r\ncontent-length: 42\r\n\r\n";
    std::string value;
    ASSERT_TRUE(FindHeader(text, "Location", value));
    EXPECT_EQ(value, "http://b/x");
    ASSERT_TRUE(FindHeader(text, "Content-Length", value));
    EXPECT_EQ(value, "42");
    EXPECT_FALSE(FindHeader(text, "Content-Range", value));
    EXPECT_EQ(LastStatus(text), 200);
}

TEST(HttpHeaders, ContentRangeParts) {
    struct Case {
        const char* value;
        bool hasStart;
        int64_t start;
        bool hasTotal;
        int64_t total;
    };
    // A "*" range yields no start and a "*" size yields no total. When a parse reports false, the
    // output is left unchecked.
    const Case cases[] = {
        {"bytes 100-199/1000", true, 100, true, 1000},
        {"bytes 0-0/1", true, 0, true, 1},
        {"bytes */1000", false, 0, true, 1000},
        {"bytes 5-9/*", true, 5, false, 0},
        {"garbage", false, 0, false, 0},
    };
    for (const auto& c : cases) {
        int64_t start = -1;
        int64_t total = -1;
        EXPECT_EQ(ParseContentRangeStart(c.value, start), c.hasStart) << c.value;
        if (c.hasStart) {
            EXPECT_EQ(start, c.start) << c.value;
        }
        EXPECT_EQ(ParseContentRangeTotal(c.value, total), c.hasTotal) << c.value;
        if (c.hasTotal) {
            EXPECT_EQ(total, c.total) << c.value;
        }
    }
}

TEST(HttpHeaders, StatusLines) {
    int status = 0;
    EXPECT_TRUE(ParseStatusLine("HTTP/1.1 206 Partial Content\r\n", status));
    EXPECT_EQ(status, 206);
    // A status line with no reason phrase and a trailing space still parses, while a non-numeric
    // code or a header line fails.
    EXPECT_TRUE(ParseStatusLine("HTTP/2 200 \r\n", status));
    EXPECT_EQ(status, 200);
    EXPECT_FALSE(ParseStatusLine("Content-Length: 5\r\n", status));
    EXPECT_FALSE(ParseStatusLine("HTTP/1.1 abc\r\n", status));
}
