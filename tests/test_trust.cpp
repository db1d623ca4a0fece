/*
 * Tests signature verification of PE images and of ELF files with an appended signature against a
 * CA store, using signed fixtures and copies altered byte by byte. Each case states the expected
 * answer and, where given, the detailed lastError; where the verdicts should match, it also runs
 * osslsigncode or openssl on the same bytes written to disk. Further tests cover which stores
 * anchor a chain, the log line of VerifyEmbeddedSignature, the ovrix-verify command, and
 * VerifyPrivateCopy, which verifies a private copy and hands back its path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>

#include "FuntionImpl/Signature.h"
#include "platform/PeImage.h"
#include "platform/Trust.h"
#include "support/TestEnv.h"

using namespace kv;
using namespace kv::platform;
using namespace kvtest;

namespace {

// Fixture paths are joined under the KV_SIGNING_FIXTURES directory; Ca is the CA file used as the
// trust store.
std::string Fixture(const std::string& name) { return std::string(KV_SIGNING_FIXTURES) + "/" + name; }
std::string Ca() { return Fixture("ca.pem"); }

// Writes v little-endian at byte at, the byte order of PE header fields; Get32 reads the same
// order back.
void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}
uint32_t Get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

struct Table {
    size_t entry;   // file offset of the certificate table's directory entry
    size_t offset;  // the table
    size_t size;
};
Table CertificateTable(const std::string& image) {
    PeHeaders h;
    EXPECT_TRUE(ParsePeHeaders(image, h));
    // Data directory entries are 8 bytes each, an address then a size; entry 4 is the certificate
    // table, whose address is a file offset.
    const size_t entry = static_cast<size_t>(h.dataDirectoryOffset + 4 * 8);
    return {entry, Get32(image, entry), Get32(image, entry + 4)};
}

// Returns the command's exit status, or -1 when the shell did not exit normally; all output is
// discarded.
int Shell(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The reference tools' verdicts: osslsigncode for PE images; openssl cms with an explicit
// code-signing purpose for appended signatures.
bool ReferenceAccepts(const std::string& path) {
    const std::string bytes = ReadFile(path);
    // A leading MZ marks a PE image for osslsigncode; anything else is treated as carrying an
    // appended signature.
    if (bytes.rfind("MZ", 0) == 0) return Shell("osslsigncode verify -CAfile " + Ca() + " -in " + path) == 0;
    std::string_view payload, der;
    std::string why;
    // The signature is split out with the same locator the code under test uses, then handed to
    // openssl as detached CMS data.
    if (LocateAppendedSignature(bytes, payload, der, why) != kTrustSuccess) return false;
    TempDir dir;
    WriteFile(dir.file("payload"), std::string(payload));
    WriteFile(dir.file("sig.der"), std::string(der));
    // This OpenSSL has no code-signing purpose: chain with any purpose, then the signer's usage.
    if (Shell("openssl cms -verify -binary -inform DER -in " + dir.file("sig.der") + " -content " + dir.file("payload") +
              " -CAfile " + Ca() + " -purpose any -signer " + dir.file("signer.pem") + " -out /dev/null") != 0)
        return false;
    // The signer certificate written by the previous command must list Code Signing in its
    // extended key usage.
    return Shell("openssl x509 -in " + dir.file("signer.pem") + " -noout -ext extendedKeyUsage | grep -q 'Code Signing'") ==
           0;
}

// One case: a fixture, an optional change to its bytes, the expected answer, an expected lastError
// where non-zero, and whether the reference tools must reach the same verdict.
struct Case {
    const char* name;
    const char* fixture;
    std::function<void(std::string&)> change;  // none: the fixture as it is
    int32_t answer;
    int32_t lastError;
    bool referenceAgrees;  // false where our rules are stricter than the reference tool's
};

TEST(Trust, FixturesAndTamperedCopies) {
    const Case cases[] = {
        {"good PE32", "good32.exe", nullptr, kTrustSuccess, 0, true},
        {"good PE32+", "good64.exe", nullptr, kTrustSuccess, 0, true},
        {"time-stamped PE32", "stamped32.exe", nullptr, kTrustSuccess, 0, true},
        {"time-stamped PE32+", "stamped64.exe", nullptr, kTrustSuccess, 0, true},
        {"good ELF", "good.elf", nullptr, kTrustSuccess, 0, true},
        {"unsigned PE", "unsigned32.exe", nullptr, kTrustNoSignature, kTrustNoSignature, true},
        {"unsigned ELF", "payload.elf", nullptr, kTrustNoSignature, kTrustSubjectFormUnknown, true},
        {"other CA, same subject", "impostor32.exe", nullptr, kTrustNotTrusted, 0, true},
        {"other CA, ELF", "impostor.elf", nullptr, kTrustNotTrusted, 0, true},
        {"TLS-only leaf", "tlsonly32.exe", nullptr, kTrustWrongUsage, 0, true},
        {"TLS-only leaf, ELF", "tlsonly.elf", nullptr, kTrustWrongUsage, 0, true},
        {"leaf without digitalSignature", "nodigsig32.exe", nullptr, kTrustWrongUsage, 0, false},
        {"SHA-1", "sha1-32.exe", nullptr, kTrustWeakAlgorithm, 0, false},
        {"checksum field changed", "good32.exe",
         [](std::string& b) {
             PeHeaders h;
             ParsePeHeaders(b, h);
             // The PE checksum field is left out of the image digest, so changing it keeps the
             // signature valid.
             Put32(b, static_cast<size_t>(h.checksumOffset), 0x12345678);
         },
         kTrustSuccess, 0, true},
        {"byte flipped in code", "good32.exe", [](std::string& b) { b[0x300] ^= 1; }, kTrustBadDigest, 0, true},
        {"byte flipped between sections", "good32.exe", [](std::string& b) { b[0x1300] ^= 1; }, kTrustBadDigest, 0, true},
        {"byte flipped in headers", "good64.exe", [](std::string& b) { b[0x40] ^= 1; }, kTrustBadDigest, 0, true},
        {"byte flipped in the signature", "good32.exe",
         [](std::string& b) {
             const Table t = CertificateTable(b);
             // The first entry's length at t.offset counts its 8-byte header, so this index is
             // t.offset + length - 40, the byte 40 before that entry ends.
             b[t.offset + 8 + static_cast<size_t>(Get32(b, t.offset)) - 8 - 40] ^= 1;
         },
         kTrustBadDigest, 0, true},
        {"data appended after the table", "good32.exe", [](std::string& b) { b += std::string(16, 'A'); },
         kTrustNoSignature, kTrustMalformed, true},
        {"table enlarged over appended data", "good32.exe",
         [](std::string& b) {
             const Table t = CertificateTable(b);
             // Sixteen zero bytes are appended and both the directory size and the first entry's
             // length grow by 16, so the table covers them.
             b += std::string(16, '\0');
             Put32(b, t.entry + 4, static_cast<uint32_t>(t.size + 16));
             Put32(b, t.offset, Get32(b, t.offset) + 16);
         },
         kTrustNoSignature, kTrustMalformed, false},  // osslsigncode reads the first entry and accepts
        {"zero entry length", "good32.exe", [](std::string& b) { Put32(b, CertificateTable(b).offset, 0); },
         kTrustNoSignature, kTrustMalformed, true},
        {"short entry length", "good32.exe", [](std::string& b) { Put32(b, CertificateTable(b).offset, 8); },
         kTrustNoSignature, kTrustMalformed, true},
        {"oversized entry length", "good32.exe",
         [](std::string& b) {
             const Table t = CertificateTable(b);
             // An entry length 8 bytes larger than the whole table cannot fit inside it.
             Put32(b, t.offset, static_cast<uint32_t>(t.size + 8));
         },
         kTrustNoSignature, kTrustMalformed, true},
        {"wrong revision", "good32.exe", [](std::string& b) { b[CertificateTable(b).offset + 5] = 0x01; },
         kTrustNoSignature, kTrustMalformed, true},
        {"wrong type", "good32.exe", [](std::string& b) { b[CertificateTable(b).offset + 6] = 0x01; },
         kTrustNoSignature, kTrustMalformed, true},
        {"directory pointing into a section", "good32.exe",
         [](std::string& b) {
             const Table t = CertificateTable(b);
             const size_t into = 0x1000;  // inside the code section
             // The directory now starts inside the code section and runs to the end of the file.
             Put32(b, t.entry, static_cast<uint32_t>(into));
             Put32(b, t.entry + 4, static_cast<uint32_t>(b.size() - into));
         },
         kTrustNoSignature, kTrustMalformed, true},
        {"ELF payload byte flipped", "good.elf", [](std::string& b) { b[100] ^= 1; }, kTrustBadDigest, 0, true},
        {"ELF non-zero pad byte", "good.elf", [](std::string& b) { b[b.size() - 28 - 12 + 5] = 1; }, kTrustNoSignature,
         kTrustMalformed, false},
        {"ELF wrong id type", "good.elf", [](std::string& b) { b[b.size() - 28 - 12 + 2] = 1; }, kTrustNoSignature,
         kTrustMalformed, false},
        {"ELF length one too long", "good.elf", [](std::string& b) { b[b.size() - 28 - 1] += 1; }, kTrustNoSignature,
         kTrustMalformed, true},
        {"ELF length beyond the file", "good.elf", [](std::string& b) { b[b.size() - 28 - 4] = 0x7f; },
         kTrustNoSignature, kTrustMalformed, true},
        {"ELF byte after the magic", "good.elf", [](std::string& b) { b += "x"; }, kTrustNoSignature,
         kTrustSubjectFormUnknown, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // Each case is traced by name so a failure shows which altered copy caused it.
        SCOPED_TRACE(c.name);
        std::string bytes = ReadFile(Fixture(c.fixture));
        ASSERT_FALSE(bytes.empty());
        if (c.change) c.change(bytes);
        const std::string path = dir.file("subject");
        WriteFile(path, bytes);
        // Verification runs on the bytes in memory; the copy written to path serves only the
        // reference tools.
        const TrustResult r = VerifyFileSignature(bytes, Ca());
        EXPECT_EQ(r.answer, c.answer) << std::hex << r.answer << " " << r.detail;
        // A zero lastError in the table means the field is not checked for that case.
        if (c.lastError != 0) {
            EXPECT_EQ(r.lastError, c.lastError) << std::hex << r.lastError << " " << r.detail;
        }
        // The reference must accept exactly when the expected answer is success.
        if (c.referenceAgrees) {
            EXPECT_EQ(ReferenceAccepts(path), c.answer == kTrustSuccess);
        }
    }
}

TEST(Trust, OnlyTheStoreAnchorsTheChain) {
    const std::string good = ReadFile(Fixture("good32.exe"));
    // The signer's own certificate, or another CA, is no anchor.
    EXPECT_EQ(VerifyFileSignature(good, Fixture("signer.pem")).answer, kTrustNotTrusted);
    EXPECT_EQ(VerifyFileSignature(good, Fixture("otherca.pem")).answer, kTrustNotTrusted);
    // A store path that does not exist gives StoreUnavailable, not NotTrusted.
    EXPECT_EQ(VerifyFileSignature(good, Fixture("missing.pem")).answer, kTrustStoreUnavailable);
    // A folder of hashed certificates works as a store too.
    TempDir store;
    // openssl rehash creates the hash-named links a certificate directory needs, so the folder can
    // serve as a store.
    ASSERT_EQ(Shell("cp " + Ca() + " " + store.path() + "/ && openssl rehash " + store.path()), 0);
    EXPECT_EQ(VerifyFileSignature(good, store.path()).answer, kTrustSuccess);
    // A time-stamped signature is checked at the time-stamp's time, and detail says so.
    EXPECT_EQ(VerifyFileSignature(ReadFile(Fixture("stamped64.exe")), Ca()).detail, "verified at the time-stamp");
}

TEST(Trust, VerifyEmbeddedSignatureLogsTheAnswer) {
    // VerifyEmbeddedSignature takes its store from KV_TRUST_CA_FILE.
    ScopedEnv store("KV_TRUST_CA_FILE", Ca());
    LogCapture log;
    EXPECT_TRUE(FuntionImpl::VerifyEmbeddedSignature(Fixture("good32.exe")));
    EXPECT_FALSE(FuntionImpl::VerifyEmbeddedSignature(Fixture("unsigned32.exe")));
    EXPECT_FALSE(FuntionImpl::VerifyEmbeddedSignature(Fixture("impostor32.exe")));
    EXPECT_FALSE(FuntionImpl::VerifyEmbeddedSignature(Fixture("tlsonly32.exe")));
    // The file does not exist, yet the call still logs a result line.
    EXPECT_FALSE(FuntionImpl::VerifyEmbeddedSignature(Fixture("nothing-here.exe")));
    std::vector<std::string> results;
    // Only lines starting with this prefix are kept, one per call in call order, so five calls
    // give five lines.
    for (const auto& line : log.Messages())
        if (line.rfind(" VerifyEmbeddedSignature result is ", 0) == 0) results.push_back(line);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0], " VerifyEmbeddedSignature result is 0, The file \"" + Fixture("good32.exe") +
                              "\" is signed and the signature was verified.");
    EXPECT_EQ(results[1], " VerifyEmbeddedSignature result is -2146762496, The file \"" + Fixture("unsigned32.exe") +
                              "\" is not signed.");
    EXPECT_EQ(results[2], " VerifyEmbeddedSignature result is -2146762748, The signature is present, but not trusted.");
    EXPECT_EQ(results[3], " VerifyEmbeddedSignature result is -2146762480, Error is: 0x800b0110.");
    EXPECT_EQ(results[4], " VerifyEmbeddedSignature result is -2146885629, Error is: 0x80092003.");
}

TEST(Trust, OvrixVerifyCommand) {
    const std::string bin = std::string(KV_BIN_DIR) + "/ovrix-verify ";
    const std::string env = "KV_TRUST_CA_FILE=" + Ca() + " ";
    // The command exits 0 for a verified file and 1 for one that fails, for PE and ELF alike.
    EXPECT_EQ(Shell(env + bin + Fixture("good64.exe")), 0);
    EXPECT_EQ(Shell(env + bin + Fixture("good.elf")), 0);
    EXPECT_EQ(Shell(env + bin + Fixture("impostor.elf")), 1);
    EXPECT_EQ(Shell(env + bin + Fixture("unsigned64.exe")), 1);
}

}  // namespace

namespace {

TEST(Trust, VerifiedPrivateCopyIsWhatRuns) {
    ScopedEnv store("KV_TRUST_CA_FILE", Ca());
    TempDir dir;
    const std::string downloaded = dir.file("ovrixfilerepair_ovrix1.0.0.0.exe");
    WriteFile(downloaded, ReadFile(Fixture("good32.exe")));
    std::string runnable;
    // The download is verified as a private copy under dir, and runnable is set to that copy's
    // path.
    ASSERT_EQ(VerifyPrivateCopy(downloaded, dir.path(), runnable).answer, kTrustSuccess);
    ASSERT_FALSE(runnable.empty());
    EXPECT_NE(runnable, downloaded);
    // Changing the download afterwards does not change what runs.
    WriteFile(downloaded, "MZ replaced");
    EXPECT_TRUE(ReadFile(runnable) == ReadFile(Fixture("good32.exe")));
    struct stat st {};
    ASSERT_EQ(::stat(runnable.substr(0, runnable.rfind('/')).c_str(), &st), 0);
    // The copy's directory is readable, writable and searchable only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string none;
    WriteFile(downloaded, ReadFile(Fixture("impostor32.exe")));
    EXPECT_EQ(VerifyPrivateCopy(downloaded, dir.path(), none).answer, kTrustNotTrusted);
    // A failed verification leaves runnable empty.
    EXPECT_TRUE(none.empty());
}

}  // namespace
