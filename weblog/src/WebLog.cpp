/*
 * Implements the logging client. Each WebLog resolves a service base address, keeps a per-machine
 * identity (a GUID and user id under a LocalMachine registry key) and looks up its public address
 * and location. It sends requests as GET query strings made of zero-padded numbers and URL-encoded
 * text. EnsureUserIdentity must come before AddUserLog, which refuses to send while the GUID is
 * empty; the other requests need only the base address. That address starts at the configured
 * statistics URL and discovery may replace it. Analytics events instead post a form body through
 * the object's persistent HttpPostClient.
 */
#include "WebLog.h"

#include <sys/random.h>

#include <cctype>
#include <cstdio>

#include "ClientId.h"
#include "Settings.h"
#include "platform/Registry.h"

namespace kv::weblog {
namespace {

constexpr const char* kIdentityKey = "SOFTWARE\\GuidGuid13";

// Zero-pads to width 8, sign included: 42 gives "00000042" and -5 gives "-0000005"; 24 bytes fit
// any int.
std::string Number8(int n) {
    char text[24];
    std::snprintf(text, sizeof text, "%08d", n);
    return text;
}

std::string NewGuid() {
    unsigned char b[16] = {};
    size_t got = 0;
    // getrandom may return fewer bytes than asked, so it loops; on an error it stops, leaving the
    // rest of the bytes zero.
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    char text[40];
    // Upper-case 8-4-4-4-12 layout, 36 characters, which fits the 40-byte buffer.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// Splits at commas; a missing field is empty.
std::string Field(const std::string& csv, size_t index) {
    // Example: Field("a,b,c", 1) finds the comma at 0-based index 1, starts at index 2, and takes
    // up to the comma at index 3, giving "b". For the last field, find returns npos, so substr
    // takes the rest.
    size_t at = 0;
    for (size_t i = 0; i < index; ++i) {
        at = csv.find(',', at);
        if (at == std::string::npos) return "";
        ++at;
    }
    return csv.substr(at, csv.find(',', at) - at);
}

bool IsAddressText(const std::string& text) {
    if (text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0) return false;
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

std::string TrimLineEnds(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    size_t b = 0;
    while (b < text.size() && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r' || text[b] == '\n')) ++b;
    return text.substr(b);
}

}  // namespace

// Form-style encoding: unreserved characters stay, a space becomes '+', and any other byte becomes
// %XX in upper-case hex, so "a b/" gives "a+b%2F". Working on unsigned char keeps isalnum defined
// and the hex index within 0..15.
std::string UrlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::unique_ptr<IWebLog> CreateWebLog() { return std::make_unique<WebLog>(); }

// created_ is the reference point for UseTime; baseAddress_ is the statistics URL until discovery
// changes it.
WebLog::WebLog() : created_(std::chrono::steady_clock::now()), baseAddress_(CurrentSettings().statsBaseUrl) {}

// Returns the last try's code; if the abort flag is already set before the first try, it returns
// -1 without a request.
int WebLog::Get(const std::string& url, int tries, std::string& answer) {
    int rc = -1;
    for (int i = 0; i < tries && rc != 0; ++i) {
        if (abort_ != nullptr && abort_->load()) break;
        answer.clear();
        rc = HttpGet(url, answer, abort_);
    }
    return rc;
}

int WebLog::DiscoverServiceAddress() {
    std::string answer;
    // A failed discovery leaves baseAddress_ as it was.
    if (Get(CurrentSettings().discoveryUrl, 3, answer) != 0) return -1;
    // Only a plain address is taken: the file's line end would break every later request, and an
    // error page that merely mentions "http" is not an address.
    const std::string address = TrimLineEnds(answer);
    baseAddress_ = (answer.find("http") != std::string::npos && IsAddressText(address)) ? address
                                                                                          : CurrentSettings().statsBaseUrl;
    return 0;
}

// Returns -1 when either registry value is missing or the service answers empty (both mean an
// identity must be made), -2 when the request fails, and 0 when the service returns a user id.
// Registry strings are cut at the first NUL.
int WebLog::QueryUser() {
    auto& reg = platform::Registry::Default();
    platform::RegValue guid;
    platform::RegValue user;
    const bool haveGuid = reg.GetValue(platform::RegRoot::LocalMachine, kIdentityKey, "guid", guid) == platform::RegStatus::Ok;
    const bool haveUser =
        reg.GetValue(platform::RegRoot::LocalMachine, kIdentityKey, "user_id", user) == platform::RegStatus::Ok;
    const std::string storedGuid = haveGuid ? guid.data.substr(0, guid.data.find('\0')) : "";
    const std::string storedUser = haveUser ? user.data.substr(0, user.data.find('\0')) : "";
    if (!haveGuid || !haveUser) {
        guid_ = storedGuid;
        userId_ = storedUser;
        return -1;
    }
    std::string answer;
    // On -2, guid_ and userId_ keep their previous values.
    if (Get(baseAddress_ + "/QueryUser?guid=" + UrlEncode(storedGuid), 3, answer) != 0) return -2;
    if (answer.empty()) {
        guid_ = storedGuid;
        userId_ = storedUser;
        return -1;
    }
    userId_ = answer;
    guid_ = storedGuid;
    return 0;
}

// Keeps a GUID already read, for example when guid exists but user_id does not; otherwise it makes
// a new one. The registry writes are unchecked, so the method returns 0 every time.
int WebLog::CreateUserIdentity() {
    if (guid_.empty()) guid_ = NewGuid();
    if (publicAddress_.empty() || country_.empty()) QueryIpLocation();
    userId_ = "1001";
    auto& reg = platform::Registry::Default();
    reg.SetValue(platform::RegRoot::LocalMachine, kIdentityKey, "guid", platform::RegValue::String(guid_));
    reg.SetValue(platform::RegRoot::LocalMachine, kIdentityKey, "user_id", platform::RegValue::String(userId_));
    return 0;
}

int WebLog::EnsureUserIdentity(const char** guid, const char** userId) {
    DiscoverServiceAddress();
    // Only -1 leads to creation. On -2 the method still returns 0, and on a fresh object guid_
    // stays empty, so a later AddUserLog returns -1.
    if (QueryUser() == -1 && CreateUserIdentity() != 0) return -1;
    if (guid != nullptr) *guid = guid_.c_str();
    if (userId != nullptr) *userId = userId_.c_str();
    return 0;
}

// An empty first answer returns 0 at once, with no retry and no fields set. Otherwise up to 4 more
// tries run until "success" appears. Example: for "a,b,c,d,e,f,g", country is "b", city is "f" and
// the public address is "g".
int WebLog::QueryIpLocation() {
    const std::string url = CurrentSettings().geoUrl;
    std::string answer;
    HttpGet(url, answer, abort_);
    if (answer.empty()) return 0;
    for (int i = 0; i < 4 && answer.find("success") == std::string::npos; ++i) {
        if (abort_ != nullptr && abort_->load()) break;
        answer.clear();
        HttpGet(url, answer, abort_);
    }
    if (answer.find("success") == std::string::npos) return -1;
    country_ = Field(answer, 1);
    city_ = Field(answer, 5);
    const size_t last = answer.rfind(',');
    publicAddress_ = TrimLineEnds(last == std::string::npos ? std::string() : answer.substr(last + 1));
    return 0;
}

int WebLog::QueryTools(const char** answer, int softwareId, int languageId) {
    toolsAnswer_.clear();
    // The cached answer is cleared before the check, so a rejected or failed call leaves it empty.
    if (softwareId == 0 || languageId == 0) return -1;
    softwareIdText_ = Number8(softwareId);
    if (Get(baseAddress_ + "/QueryTools?LanguageId=" + Number8(languageId) + "&SoftWareID=" + softwareIdText_, 3,
            toolsAnswer_) != 0)
        return -1;
    // The pointer is valid until the next QueryTools call or the object's destruction.
    if (answer != nullptr) *answer = toolsAnswer_.c_str();
    return 0;
}

int WebLog::QueryDownloader(const char** answer, int softwareId, int languageId, int siteId) {
    downloaderAnswer_.clear();
    if (softwareId == 0 || languageId == 0 || siteId == 0) return -1;
    softwareIdText_ = Number8(softwareId);
    if (Get(baseAddress_ + "/QueryDownloader?LanguageId=" + Number8(languageId) + "&SoftWareID=" + softwareIdText_ +
                "&SiteID=" + Number8(siteId),
            3, downloaderAnswer_) != 0)
        return -1;
    if (answer != nullptr) *answer = downloaderAnswer_.c_str();
    return 0;
}

int WebLog::AddUserLog(int operationId, int result, const std::string& resultData, int softwareId, int languageId,
                       int siteId, const std::string& currentVersion, int activityId, int versionId) {
    // Refuses to send until an identity holds a GUID.
    if (operationId == 0 || softwareId == 0 || guid_.empty()) return -1;
    // This operation stamps the seconds since construction; every later call sends that same
    // value, and while it is 0 UseTime is sent empty.
    if (operationId == 10202)
        useTime_ = static_cast<unsigned>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - created_).count());
    // The lookup repeats on each call until both fields are filled.
    if (publicAddress_.empty() || country_.empty()) QueryIpLocation();
    softwareIdText_ = Number8(softwareId);
    const std::string useTime = useTime_ != 0 ? std::to_string(useTime_) : std::string();
    const std::string url = baseAddress_ + "/AddUserLog?USER_ID=" + UrlEncode(userId_) + "&OP_ID=" +
                            Number8(operationId) + "&SoftWareID=" + softwareIdText_ + "&UseTime=" + useTime +
                            "&Location=" + UrlEncode(country_) + "&City=" + UrlEncode(city_) + "&OutIP=" +
                            UrlEncode(publicAddress_) + "&LanguageId=" + Number8(languageId) + "&Result=" +
                            Number8(result) + "&ResultData=" + UrlEncode(resultData) + "&SiteID=" + Number8(siteId) +
                            "&CurVersion=" + UrlEncode(currentVersion) + "&ActivityID=" + Number8(activityId) +
                            "&VersionID=" + Number8(versionId);
    std::string answer;
    // A single try; success also needs a non-empty body.
    return Get(url, 1, answer) == 0 && !answer.empty() ? 0 : -1;
}

int WebLog::ReportLog(int softwareId, const std::string& email, const std::string& content, const std::string& uploadId) {
    if (softwareId == 0) return -1;
    if (publicAddress_.empty() || country_.empty()) QueryIpLocation();
    softwareIdText_ = Number8(softwareId);
    const std::string url = baseAddress_ + "/ReportLog?USER_ID=" + UrlEncode(userId_) + "&SoftWareID=" + softwareIdText_ +
                            "&Email=" + UrlEncode(email) + "&OutIP=" + UrlEncode(publicAddress_) + "&Content=" +
                            UrlEncode(content) + "&UploadID=" + UrlEncode(uploadId);
    std::string answer;
    return Get(url, 1, answer) == 0 && !answer.empty() ? 0 : -1;
}

int WebLog::SendAnalyticsEvent(const std::string& propertyId, const std::string& appName,
                               const std::string& appVersion, const std::string& category, const std::string& action,
                               const std::string& label, const std::string& dimensionSuffix) {
    // Returns -2 when a required field is empty (label may be empty), -1 on a transport failure, a
    // non-200 status or an empty body, -3 when the body does not start with "GIF", and 0
    // otherwise.
    if (propertyId.empty() || appName.empty() || appVersion.empty() || category.empty() || action.empty() ||
        dimensionSuffix.empty())
        return -2;
    // Form-encoded values; the suffix comes encoded from its builder.
    const std::string body = "v=1&tid=" + UrlEncode(propertyId) + "&cid=" + UrlEncode(MakeClientId()) +
                             "&t=event&ec=" + UrlEncode(category) + "&ea=" + UrlEncode(action) +
                             "&el=" + UrlEncode(label) + "&an=" + UrlEncode(appName) + "&av=" + UrlEncode(appVersion) +
                             dimensionSuffix;
    if (post_.Post(CurrentSettings().analyticsUrl, "", body, abort_) != 0) return -1;
    if (post_.status() != 200 || post_.answer().empty()) return -1;
    // Against an answer shorter than 3 bytes, compare sees only what exists, so "GI" gives -3.
    return post_.answer().compare(0, 3, "GIF") == 0 ? 0 : -3;
}

}  // namespace kv::weblog
