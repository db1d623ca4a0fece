// Appended signatures of native payloads, in the kernel's module-signature layout:
// payload, detached CMS signature (DER), 12-byte trailer, "~Module signature appended~\n".
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/objects.h>

#include <cstring>
#include <memory>

#include "platform/Trust.h"
#include "platform/TrustChain.h"

namespace kv::platform {
namespace {

constexpr char kMagic[] = "~Module signature appended~\n";
// 28 bytes, because the literal's terminating zero is not part of the marker.
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr size_t kTrailerSize = 12;  // algo, hash, id_type, signer_len, key_id_len, pad[3], sig_len (BE)
constexpr uint8_t kIdPkcs7 = 2;


}  // namespace

int32_t LocateAppendedSignature(std::string_view file, std::string_view& payload, std::string_view& der,
                                std::string& why) {
    // A file not ending in the marker is reported as kTrustSubjectFormUnknown rather than
    // malformed, which the verifier turns into "not signed".
    if (file.size() < kMagicSize || file.compare(file.size() - kMagicSize, kMagicSize, kMagic) != 0) {
        why = "no appended signature";
        return kTrustSubjectFormUnknown;
    }
    if (file.size() < kMagicSize + kTrailerSize) {
        why = "trailer cut short";
        return kTrustMalformed;
    }
    // t points at the 12-byte trailer just before the marker. Byte 2 is the id type, and bytes 8
    // to 11 hold the signature length.
    const auto* t = reinterpret_cast<const uint8_t*>(file.data() + file.size() - kMagicSize - kTrailerSize);
    // Only the CMS form is accepted, with every other field zero as that form requires.
    if (t[0] != 0 || t[1] != 0 || t[2] != kIdPkcs7 || t[3] != 0 || t[4] != 0 || t[5] != 0 || t[6] != 0 || t[7] != 0) {
        why = "trailer fields are not those of a CMS signature";
        return kTrustMalformed;
    }
    // Big-endian: bytes 00 00 01 F4 give 500.
    const uint64_t length = (uint64_t{t[8]} << 24) | (uint64_t{t[9]} << 16) | (uint64_t{t[10]} << 8) | t[11];
    const uint64_t room = file.size() - kMagicSize - kTrailerSize;
    // room is everything before the trailer. For a 1040-byte file room is 1000, so a length of 500
    // yields payload bytes 0 to 499 and DER bytes 500 to 999. A zero length, or one above room, is
    // refused before the subtraction below can wrap.
    if (length == 0 || length > room) {
        why = "signature length does not fit the file";
        return kTrustMalformed;
    }
    payload = file.substr(0, static_cast<size_t>(room - length));
    der = file.substr(static_cast<size_t>(room - length), static_cast<size_t>(length));
    return kTrustSuccess;
}

TrustResult VerifyAppendedSignature(std::string_view file, const std::string& trustStore) {
    std::string_view payload;
    std::string_view der;
    std::string why;
    const int32_t located = LocateAppendedSignature(file, payload, der, why);
    // Both structure failures keep the answer kTrustNoSignature and differ only in lastError: not
    // signed, or an unreadable signature block.
    if (located == kTrustSubjectFormUnknown) return trust::Fail(kTrustNoSignature, why, kTrustSubjectFormUnknown);
    if (located != kTrustSuccess) return trust::Fail(kTrustNoSignature, why, kTrustMalformed);

    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<CMS_ContentInfo, void (*)(CMS_ContentInfo*)> cms(
        d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())), &CMS_ContentInfo_free);
    // The parse must consume every DER byte, so any trailing bytes in the signature region are
    // refused.
    if (!cms || p != reinterpret_cast<const unsigned char*>(der.data() + der.size()) ||
        OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return trust::Fail(kTrustNoSignature, "signature is not a signed-data structure", kTrustMalformed);
    ASN1_OCTET_STRING** embedded = CMS_get0_content(cms.get());
    // embedded points at the encapsulated content; a non-null value means the signature carries
    // its own content instead of signing the payload.
    if (embedded == nullptr || *embedded != nullptr)
        return trust::Fail(kTrustNoSignature, "signature is not detached", kTrustMalformed);
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(infos) != 1) return trust::Fail(kTrustNoSignature, "not exactly one signer", kTrustMalformed);
    X509_ALGOR* digestAlgorithm = nullptr;
    CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(infos, 0), nullptr, nullptr, &digestAlgorithm, nullptr);
    // Only the single signer's digest algorithm is checked here; SHA-256, SHA-384 and SHA-512
    // pass.
    if (digestAlgorithm == nullptr || !trust::IsStrongDigest(OBJ_obj2nid(digestAlgorithm->algorithm)))
        return trust::Fail(kTrustWeakAlgorithm, "signature digest weaker than SHA-256");

    // Signature and content digest here; the chain below, with the code-signing rules. The
    // payload is read through a pass-through filter: given a memory BIO directly, this OpenSSL's
    // CMS_verify copies it and loses the copy when the signature's algorithms cannot be set up.
    BIO* memory = BIO_new_mem_buf(payload.data(), static_cast<int>(payload.size()));
    BIO* filter = BIO_new(BIO_f_null());
    // Whichever BIO was created is freed here, since neither is yet owned by content.
    if (memory == nullptr || filter == nullptr) {
        BIO_free(memory);
        BIO_free(filter);
        return trust::Fail(kTrustBadDigest, "out of memory");
    }
    // BIO_push puts the filter in front of the memory BIO, and BIO_free_all on the head releases
    // both.
    std::unique_ptr<BIO, void (*)(BIO*)> content(BIO_push(filter, memory), [](BIO* b) { BIO_free_all(b); });
    // CMS_NO_SIGNER_CERT_VERIFY leaves the certificate chain to VerifyCodeSigningChain, and
    // CMS_BINARY stops any text canonicalisation of the payload.
    if (!content || CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr,
                               CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1)
        return trust::Fail(kTrustBadDigest, "the signature does not verify");
    // This stack is freed without its certificates, which stay owned by cms. certs below is a
    // counted copy and is freed with its elements.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> signers(CMS_get0_signers(cms.get()),
                                                                      [](STACK_OF(X509)* s) { sk_X509_free(s); });
    if (!signers || sk_X509_num(signers.get()) != 1) return trust::Fail(kTrustNoSignature, "signer certificate missing", kTrustMalformed);
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> certs(
        CMS_get1_certs(cms.get()), [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });

    trust::StorePtr store = trust::LoadTrustStore(trustStore);
    if (!store) return trust::Fail(kTrustStoreUnavailable, "trust store unavailable: " + trustStore);
    // No time is passed, so the chain is checked at the current time.
    const int32_t chain =
        trust::VerifyCodeSigningChain(sk_X509_value(signers.get(), 0), certs.get(), store.get(), nullptr, why);
    if (chain != kTrustSuccess) return trust::Fail(chain, why);
    TrustResult ok;
    ok.answer = kTrustSuccess;
    ok.detail = "verified";
    return ok;
}

TrustResult VerifyFileSignature(std::string_view file, const std::string& trustStore) {
    // Files starting with MZ go to the PE verifier; every other file is tried as an appended
    // signature.
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') return VerifyAuthenticode(file, trustStore);
    return VerifyAppendedSignature(file, trustStore);
}

}  // namespace kv::platform
