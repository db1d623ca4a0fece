#pragma once
// The trust layer: is a file signed by a publisher the trust store vouches for? PE images carry
// an Authenticode signature; native payloads carry a detached CMS signature appended in the
// kernel's module-signature layout. Answers mirror the Windows trust provider's codes.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::platform {

// Answer codes (the values of the Windows codes they stand for):
constexpr int32_t kTrustSuccess = 0;
constexpr int32_t kTrustNoSignature = static_cast<int32_t>(0x800B0100u);       // TRUST_E_NOSIGNATURE
constexpr int32_t kTrustSubjectFormUnknown = static_cast<int32_t>(0x800B0003u);  // TRUST_E_SUBJECT_FORM_UNKNOWN
constexpr int32_t kTrustExplicitDistrust = static_cast<int32_t>(0x800B0111u);  // TRUST_E_EXPLICIT_DISTRUST
constexpr int32_t kTrustNotTrusted = static_cast<int32_t>(0x800B0004u);        // TRUST_E_SUBJECT_NOT_TRUSTED
constexpr int32_t kTrustBadDigest = static_cast<int32_t>(0x80096010u);         // TRUST_E_BAD_DIGEST
constexpr int32_t kTrustMalformed = static_cast<int32_t>(0x80096019u);         // TRUST_E_MALFORMED_SIGNATURE
constexpr int32_t kTrustWrongUsage = static_cast<int32_t>(0x800B0110u);        // CERT_E_WRONG_USAGE
constexpr int32_t kTrustExpired = static_cast<int32_t>(0x800B0101u);           // CERT_E_EXPIRED
constexpr int32_t kTrustWeakAlgorithm = static_cast<int32_t>(0x80090008u);     // NTE_BAD_ALGID
constexpr int32_t kTrustFileError = static_cast<int32_t>(0x80092003u);         // CRYPT_E_FILE_ERROR
constexpr int32_t kTrustStoreUnavailable = static_cast<int32_t>(0x800B0001u);  // TRUST_E_PROVIDER_UNKNOWN

struct TrustResult {
    int32_t answer = kTrustNoSignature;
    // What the Windows provider leaves as the thread's last error with TRUST_E_NOSIGNATURE:
    // kTrustNoSignature or kTrustSubjectFormUnknown for "not signed", kTrustMalformed for a
    // signature block that cannot be read.
    int32_t lastError = 0;
    std::string detail;  // for the diagnostic log and support tools
};

// Verifies the bytes of a whole file against the trust store (a CA file or a folder of
// hashed certificates). Never reads anything but the bytes and the store.
TrustResult VerifyFileSignature(std::string_view file, const std::string& trustStore);

// The PE or appended-signature verifiers alone (for tests and the fuzz target).
TrustResult VerifyAuthenticode(std::string_view image, const std::string& trustStore);
TrustResult VerifyAppendedSignature(std::string_view file, const std::string& trustStore);
// The structure checks alone: kTrustSuccess with the signature's DER (and the signed payload),
// kTrustNoSignature when there is none, kTrustMalformed when the signature block is unsound.
int32_t LocateAuthenticodeSignature(std::string_view image, std::string_view& der, std::string& why);
int32_t LocateAppendedSignature(std::string_view file, std::string_view& payload, std::string_view& der,
                                std::string& why);

}  // namespace kv::platform
