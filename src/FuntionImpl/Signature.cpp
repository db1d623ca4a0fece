/*
 * Checks a file's embedded signature and turns the trust answer into a log message.
 * CheckEmbeddedSignature maps the file, verifies its bytes against the trust store named by the
 * current settings and logs the answer; VerifyEmbeddedSignature reduces that answer to a yes or
 * no. VerifyPrivateCopy first copies the file into a fresh private folder through CopyInto and
 * verifies only the copy, so the path it hands back is the very file that was checked. A copy that
 * fails to verify is removed together with its folder.
 */
#include "FuntionImpl/Signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "AppLog.h"
#include "Settings.h"
#include "platform/MappedFile.h"

namespace kv {

std::string SignatureMessage(const platform::TrustResult& r, const std::string& path) {
    using namespace platform;
    std::string message;
    switch (r.answer) {
        case kTrustSuccess:
            message = "The file \"" + path + "\" is signed and the signature was verified.";
            break;
        case kTrustNoSignature:
            // A missing signature is reported as unsigned only when the last error also points to
            // no signature, an unknown subject form or an unavailable store; any other last error
            // gives the unknown-error text.
            if (r.lastError == kTrustNoSignature || r.lastError == kTrustSubjectFormUnknown ||
                r.lastError == kTrustStoreUnavailable)
                message = "The file \"" + path + "\" is not signed.";
            else
                message = "An unknown error occurred trying to verify the signature of the \"" + path + "\" file.";
            break;
        case kTrustExplicitDistrust:
            message = "The signature is present, but specifically disallowed.";
            break;
        case kTrustNotTrusted:
            message = "The signature is present, but not trusted.";
            break;
        default: {
            char text[64];
            // Unlisted answers print their code in hex, e.g. an answer of 26 gives "Error is:
            // 0x1a.".
            std::snprintf(text, sizeof text, "Error is: 0x%x.", static_cast<unsigned>(r.answer));
            message = text;
        }
    }
    return message.substr(0, 255);
}

platform::TrustResult CheckEmbeddedSignature(const std::string& path) {
    platform::TrustResult result;
    platform::MappedFile file(path);
    // A file that cannot be mapped is reported as a file error without calling the verifier, and
    // is still logged below like any other answer.
    if (!file.ok()) {
        result.answer = platform::kTrustFileError;
        result.detail = "cannot read the file";
    } else {
        result = platform::VerifyFileSignature(file.bytes(), CurrentSettings().trustCaFile);
    }
    LOG(INFO) << " VerifyEmbeddedSignature result is " << result.answer << ", " << SignatureMessage(result, path);
    if (!result.detail.empty()) LOG(INFO) << " VerifyEmbeddedSignature detail: " << result.detail;
    return result;
}

namespace {

bool CopyInto(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        // A read interrupted by a signal is retried; any other error fails the copy, and a zero
        // read means the end of the file was reached.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // write may take fewer bytes than asked, so the inner loop continues from where it
        // stopped; a zero or negative result other than an interruption fails the copy.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

}  // namespace

platform::TrustResult VerifyPrivateCopy(const std::string& path, const std::string& parentDir,
                                        std::string& runnablePath) {
    runnablePath.clear();
    platform::TrustResult failed;
    failed.answer = platform::kTrustFileError;
    // mkdtemp replaces the six X characters in place and creates the folder with mode 0700, so dir
    // holds the real folder name afterwards.
    std::string dir = parentDir + "/verified-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        failed.detail = "cannot make a private folder";
        return failed;
    }
    // With no '/' in path, rfind gives npos and npos + 1 wraps to 0, so the whole path becomes the
    // name.
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string copy = dir + "/" + name;
    const int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // O_EXCL and O_NOFOLLOW make the open fail rather than reuse an existing file or follow a link
    // placed at that name.
    const int to = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    // The copy is made read-only and flushed to disk before it is checked; the && chain stops at
    // the first failure, and both descriptors are closed below whatever happened.
    const bool copied = from >= 0 && to >= 0 && CopyInto(from, to) && ::fchmod(to, 0500) == 0 && ::fsync(to) == 0;
    if (from >= 0) ::close(from);
    if (to >= 0) ::close(to);
    if (!copied) {
        ::unlink(copy.c_str());
        ::rmdir(dir.c_str());
        failed.detail = "cannot copy the file";
        return failed;
    }
    const platform::TrustResult result = CheckEmbeddedSignature(copy);
    // Only a verified copy is handed out; runnablePath stays empty on every failure because it was
    // cleared on entry.
    if (result.answer == platform::kTrustSuccess) {
        runnablePath = copy;
    } else {
        ::unlink(copy.c_str());
        ::rmdir(dir.c_str());
    }
    return result;
}

namespace FuntionImpl {
bool VerifyEmbeddedSignature(const std::string& path) {
    return CheckEmbeddedSignature(path).answer == platform::kTrustSuccess;
}
}  // namespace FuntionImpl

}  // namespace kv
