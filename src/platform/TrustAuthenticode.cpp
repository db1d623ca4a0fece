// Authenticode verification of PE images on OpenSSL.
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "platform/PeImage.h"
#include "platform/Trust.h"
#include "platform/TrustChain.h"

namespace kv::platform {
namespace {

// Object identifiers are compared as dotted text against the output of ObjText and OidText.
constexpr const char* kSpcIndirectData = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kSpcPeImageData = "1.3.6.1.4.1.311.2.1.15";
constexpr const char* kRfc3161Timestamp = "1.3.6.1.4.1.311.3.3.1";
constexpr uint16_t kCertRevision2 = 0x0200;
constexpr uint16_t kCertTypePkcsSignedData = 0x0002;

// Little-endian, with no bounds check, so the caller must have 4 bytes at o. Bytes 01 02 03 04
// give 0x04030201.
uint32_t U32(std::string_view b, uint64_t o) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[o + static_cast<uint64_t>(i)]);
    return v;
}
uint16_t U16(std::string_view b, uint64_t o) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[o]) | (static_cast<uint8_t>(b[o + 1]) << 8));
}

// One definite-length DER element at p: its tag, content, and the whole element's size.
struct Tlv {
    // Universal tag number, or -1 for any other class, so context or application tags never match
    // a universal tag check.
    int tag = 0;
    bool constructed = false;
    const unsigned char* content = nullptr;
    long length = 0;
    // Header plus content length, used to step past this element to its next sibling.
    long total = 0;
};
bool ReadTlv(const unsigned char* p, long available, Tlv& out) {
    const unsigned char* q = p;
    long len = 0;
    int tag = 0;
    int cls = 0;
    const int ret = ASN1_get_object(&q, &len, &tag, &cls, available);
    // ASN1_get_object sets bit 0x80 on error and bit 0x01 for an indefinite length. Both are
    // refused, so total is always exact.
    if ((ret & 0x80) != 0 || (ret & 0x01) != 0) return false;  // error, or indefinite length
    const long header = static_cast<long>(q - p);
    // Keeps the content inside the available bytes even if the library accepted a length that runs
    // past them.
    if (len < 0 || len > available - header) return false;
    out = Tlv{cls == V_ASN1_UNIVERSAL ? tag : -1, (ret & V_ASN1_CONSTRUCTED) != 0, q, len, header + len};
    return true;
}

std::string OidText(const unsigned char* content, long length) {
    // Re-wrap the content as an OBJECT IDENTIFIER element for the library's decoder.
    if (length <= 0 || length > 127) return "";
    std::string der;
    der.push_back(static_cast<char>(V_ASN1_OBJECT));
    der.push_back(static_cast<char>(length));
    der.append(reinterpret_cast<const char*>(content), static_cast<size_t>(length));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    ASN1_OBJECT* obj = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
    if (obj == nullptr) return "";
    char text[128];
    // Flag 1 asks for dotted numbers rather than names, matching the constants above.
    OBJ_obj2txt(text, sizeof text, obj, 1);
    ASN1_OBJECT_free(obj);
    return text;
}

std::string ObjText(const ASN1_OBJECT* obj) {
    char text[128];
    if (obj == nullptr || OBJ_obj2txt(text, sizeof text, obj, 1) <= 0) return "";
    return text;
}

// Hashes the parts in order as one stream, so excluded file ranges can be skipped without copying
// the rest.
bool Digest(const EVP_MD* md, const std::initializer_list<std::string_view>& parts, std::string& out) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
    for (auto part : parts)
        if (EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) return false;
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), buf, &len) != 1) return false;
    out.assign(reinterpret_cast<char*>(buf), len);
    return true;
}

struct P7Free {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};

// The time of a valid RFC 3161 counter-signature, or none. The token's own chain must reach the
// store with the time-stamping usage and its imprint must be the primary signature's.
bool TimestampTime(PKCS7_SIGNER_INFO* si, X509_STORE* store, time_t& when) {
    // Each unauthenticated attribute is tried in turn. The first counter-signature that passes
    // every check supplies the time, and a failing one is skipped rather than failing the
    // signature.
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(si->unauth_attr); ++i) {
        X509_ATTRIBUTE* attr = sk_X509_ATTRIBUTE_value(si->unauth_attr, i);
        if (ObjText(X509_ATTRIBUTE_get0_object(attr)) != kRfc3161Timestamp || X509_ATTRIBUTE_count(attr) != 1) continue;
        ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attr, 0);
        if (value == nullptr || value->type != V_ASN1_SEQUENCE) continue;
        const unsigned char* p = value->value.sequence->data;
        std::unique_ptr<PKCS7, P7Free> token(d2i_PKCS7(nullptr, &p, value->value.sequence->length));
        if (!token) continue;
        std::unique_ptr<TS_TST_INFO, void (*)(TS_TST_INFO*)> info(PKCS7_to_TS_TST_INFO(token.get()), &TS_TST_INFO_free);
        if (!info) continue;
        const X509_ALGOR* algo = TS_MSG_IMPRINT_get_algo(TS_TST_INFO_get_msg_imprint(info.get()));
        const int nid = OBJ_obj2nid(algo->algorithm);
        if (!trust::IsStrongDigest(nid)) continue;
        std::string imprint;
        // The token must carry the digest of the primary signature value (enc_digest), computed
        // with the token's own algorithm, which must itself be strong.
        if (!Digest(EVP_get_digestbynid(nid),
                    {std::string_view(reinterpret_cast<const char*>(si->enc_digest->data),
                                      static_cast<size_t>(si->enc_digest->length))},
                    imprint))
            continue;
        std::unique_ptr<TS_VERIFY_CTX, void (*)(TS_VERIFY_CTX*)> vctx(TS_VERIFY_CTX_new(), &TS_VERIFY_CTX_free);
        // The imprint is given to the context as an OPENSSL_malloc copy because the context frees
        // it along with itself.
        auto* copy = static_cast<unsigned char*>(OPENSSL_malloc(imprint.size()));
        if (!vctx || copy == nullptr) {
            OPENSSL_free(copy);
            continue;
        }
        std::memcpy(copy, imprint.data(), imprint.size());
        TS_VERIFY_CTX_set_imprint(vctx.get(), copy, static_cast<long>(imprint.size()));
        X509_STORE_up_ref(store);  // the context releases its store
        TS_VERIFY_CTX_set_store(vctx.get(), store);
        // Checks the token's signature against the store, its imprint and its version; no nonce or
        // TSA name is required.
        TS_VERIFY_CTX_set_flags(vctx.get(), TS_VFY_SIGNATURE | TS_VFY_IMPRINT | TS_VFY_VERSION);
        if (TS_RESP_verify_token(vctx.get(), token.get()) != 1) continue;
        std::tm tm{};
        if (ASN1_TIME_to_tm(TS_TST_INFO_get_time(info.get()), &tm) != 1) continue;
        // timegm reads the broken-down time as UTC.
        when = timegm(&tm);
        return true;
    }
    return false;
}


}  // namespace

// der is a view into b and is valid only while the file bytes live.
int32_t LocateAuthenticodeSignature(std::string_view b, std::string_view& der, std::string& why) {
    PeHeaders h;
    if (!ParsePeHeaders(b, h)) {
        why = "not a PE image";
        return kTrustSubjectFormUnknown;
    }
    // Directory index 4 is the certificate table, and all zeros there mean unsigned
    // (kTrustNoSignature). A file that fails PE parsing instead gets kTrustSubjectFormUnknown.
    if (h.dataDirectories.size() < 5 || (h.dataDirectories[4].rva == 0 && h.dataDirectories[4].size == 0)) {
        why = "no certificate table";
        return kTrustNoSignature;
    }
    const uint64_t offset = h.dataDirectories[4].rva;  // a file offset for this directory
    const uint64_t size = h.dataDirectories[4].size;
    // The table must start at an 8-aligned offset and end exactly at the file's end, so nothing
    // follows it.
    if (offset % 8 != 0 || size < 8 || offset + size != b.size()) {
        why = "certificate table is not the 8-aligned end of the file";
        return kTrustMalformed;
    }
    // dataEnd is the furthest byte claimed by the headers or by any section's raw data. The table
    // must start at or after it, and after the directory array itself.
    uint64_t dataEnd = h.sizeOfHeaders;
    for (const auto& s : h.sections) dataEnd = std::max<uint64_t>(dataEnd, uint64_t{s.rawPointer} + s.rawSize);
    if (offset < dataEnd || offset < h.dataDirectoryOffset + 8ull * h.dataDirectories.size()) {
        why = "certificate table overlaps the image";
        return kTrustMalformed;
    }
    const uint32_t length = U32(b, offset);
    if (U16(b, offset + 4) != kCertRevision2 || U16(b, offset + 6) != kCertTypePkcsSignedData) {
        why = "certificate entry is not a revision 2 PKCS signed data entry";
        return kTrustMalformed;
    }
    // The entry length, rounded up to a multiple of 8, must equal the table size; a length of 1234
    // needs a size of 1240.
    if (length <= 8 || length > size || (uint64_t{length} + 7) / 8 * 8 != size) {
        why = "certificate entry length disagrees with the table";
        return kTrustMalformed;
    }
    Tlv outer;
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + offset + 8);
    // The DER SEQUENCE must fill the entry to within 7 bytes of padding. With length 1234 the
    // entry holds 1226 bytes after its header, so a total of 1220 leaves 6 and passes, while 1218
    // leaves 8 and fails.
    if (!ReadTlv(p, static_cast<long>(length - 8), outer) || outer.tag != V_ASN1_SEQUENCE || !outer.constructed ||
        length - 8 - static_cast<uint64_t>(outer.total) >= 8) {
        why = "certificate entry length disagrees with its signature";
        return kTrustMalformed;
    }
    // Every byte from the SEQUENCE's end to the file's end must be zero, including the entry
    // padding.
    for (uint64_t i = offset + 8 + static_cast<uint64_t>(outer.total); i < b.size(); ++i) {
        if (b[i] != 0) {
            why = "data after the signature";
            return kTrustMalformed;
        }
    }
    der = b.substr(offset + 8, static_cast<size_t>(outer.total));
    return kTrustSuccess;
}

TrustResult VerifyAuthenticode(std::string_view b, const std::string& trustStore) {
    std::string_view der;
    std::string why;
    const int32_t located = LocateAuthenticodeSignature(b, der, why);
    // Both "no signature" outcomes keep kTrustNoSignature as the answer and pass the located code
    // as lastError. Any other structure failure reports kTrustMalformed.
    if (located == kTrustNoSignature || located == kTrustSubjectFormUnknown)
        return trust::Fail(kTrustNoSignature, why, located);
    if (located != kTrustSuccess) return trust::Fail(kTrustNoSignature, why, kTrustMalformed);

    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<PKCS7, P7Free> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
    // p must land exactly on der's end, so the entry holds one PKCS7 structure and nothing more.
    if (!p7 || p != reinterpret_cast<const unsigned char*>(der.data() + der.size()) || !PKCS7_type_is_signed(p7.get()))
        return trust::Fail(kTrustNoSignature, "signature is not a signed-data structure", kTrustMalformed);
    PKCS7_SIGNED* sign = p7->d.sign;
    if (sk_PKCS7_SIGNER_INFO_num(sign->signer_info) != 1)
        return trust::Fail(kTrustNoSignature, "not exactly one signer", kTrustMalformed);
    PKCS7* content = sign->contents;
    if (content == nullptr || ObjText(content->type) != kSpcIndirectData || content->d.other == nullptr ||
        content->d.other->type != V_ASN1_SEQUENCE)
        return trust::Fail(kTrustNoSignature, "content is not Authenticode indirect data", kTrustMalformed);

    // SpcIndirectDataContent: { { type, value }, DigestInfo { { algorithm, params }, digest } }
    const ASN1_STRING* seq = content->d.other->value.sequence;
    Tlv indirect, attribute, attributeType, digestInfo, algorithm, algorithmOid, digest;
    // Walks the nesting by hand. Each ReadTlv reads inside its parent's content, and a sibling is
    // found by skipping the previous element's total; for example, digestInfo starts
    // attribute.total bytes into indirect's content. The && chain stops at the first element that
    // is missing or has the wrong tag.
    const bool parsed =
        ReadTlv(seq->data, seq->length, indirect) && indirect.tag == V_ASN1_SEQUENCE &&
        ReadTlv(indirect.content, indirect.length, attribute) && attribute.tag == V_ASN1_SEQUENCE &&
        ReadTlv(attribute.content, attribute.length, attributeType) && attributeType.tag == V_ASN1_OBJECT &&
        ReadTlv(indirect.content + attribute.total, indirect.length - attribute.total, digestInfo) &&
        digestInfo.tag == V_ASN1_SEQUENCE && ReadTlv(digestInfo.content, digestInfo.length, algorithm) &&
        algorithm.tag == V_ASN1_SEQUENCE && ReadTlv(algorithm.content, algorithm.length, algorithmOid) &&
        algorithmOid.tag == V_ASN1_OBJECT &&
        ReadTlv(digestInfo.content + algorithm.total, digestInfo.length - algorithm.total, digest) &&
        digest.tag == V_ASN1_OCTET_STRING;
    if (!parsed || OidText(attributeType.content, attributeType.length) != kSpcPeImageData)
        return trust::Fail(kTrustNoSignature, "indirect data is not a PE image digest", kTrustMalformed);
    // OidText returns dotted text, which OBJ_txt2nid maps back to a NID. Unknown or empty text
    // gives NID_undef, which IsStrongDigest rejects.
    const int imageNid = OBJ_txt2nid(OidText(algorithmOid.content, algorithmOid.length).c_str());
    if (!trust::IsStrongDigest(imageNid)) return trust::Fail(kTrustWeakAlgorithm, "image digest weaker than SHA-256");

    // The image digest: the whole file up to the certificate table, less the checksum field and
    // the certificate table's directory entry.
    PeHeaders h;
    // The headers are parsed again here, since LocateAuthenticodeSignature kept its copy to
    // itself; it parsed the same bytes without error.
    ParsePeHeaders(b, h);
    const uint64_t checksum = h.checksumOffset;
    // entry is the certificate table's 8-byte directory entry, the fifth in the array.
    const uint64_t entry = h.dataDirectoryOffset + 4 * 8;
    const uint64_t table = h.dataDirectories[4].rva;
    std::string imageDigest;
    // Three ranges are hashed: [0, checksum), [checksum + 4, entry) and [entry + 8, table). The
    // order test keeps every range length non-negative. With checksum 216, entry 280 and table
    // 4096, the hash covers bytes 0-215, 220-279 and 288-4095.
    if (!(checksum + 4 <= entry && entry + 8 <= table) ||
        !Digest(EVP_get_digestbynid(imageNid),
                {b.substr(0, checksum), b.substr(checksum + 4, entry - checksum - 4),
                 b.substr(entry + 8, table - entry - 8)},
                imageDigest))
        return trust::Fail(kTrustNoSignature, "image layout", kTrustMalformed);
    // Lengths are compared first, so memcmp never reads past the signed digest's content.
    if (imageDigest.size() != static_cast<size_t>(digest.length) ||
        std::memcmp(imageDigest.data(), digest.content, imageDigest.size()) != 0)
        return trust::Fail(kTrustBadDigest, "the image does not match its signed digest");

    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(sign->signer_info, 0);
    const int signerNid = OBJ_obj2nid(si->digest_alg->algorithm);
    if (!trust::IsStrongDigest(signerNid)) return trust::Fail(kTrustWeakAlgorithm, "signature digest weaker than SHA-256");
    const EVP_MD* md = EVP_get_digestbynid(signerNid);

    // Signed attributes: the content type, and the digest of the indirect data's value bytes.
    ASN1_TYPE* contentType = PKCS7_get_signed_attribute(si, NID_pkcs9_contentType);
    ASN1_TYPE* messageDigest = PKCS7_get_signed_attribute(si, NID_pkcs9_messageDigest);
    if (contentType == nullptr || contentType->type != V_ASN1_OBJECT ||
        ObjText(contentType->value.object) != kSpcIndirectData || messageDigest == nullptr ||
        messageDigest->type != V_ASN1_OCTET_STRING)
        return trust::Fail(kTrustNoSignature, "signed attributes missing", kTrustMalformed);
    // The message digest covers indirect.content, the content bytes of the SEQUENCE without its
    // tag and length, hashed with the signer's algorithm.
    std::string contentDigest;
    Digest(md, {std::string_view(reinterpret_cast<const char*>(indirect.content), static_cast<size_t>(indirect.length))},
           contentDigest);
    const ASN1_OCTET_STRING* md_attr = messageDigest->value.octet_string;
    if (contentDigest.size() != static_cast<size_t>(md_attr->length) ||
        std::memcmp(contentDigest.data(), md_attr->data, contentDigest.size()) != 0)
        return trust::Fail(kTrustBadDigest, "the signed attributes do not match the indirect data");

    // The stack borrows its certificates from p7, so only the stack itself is freed.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> signers(PKCS7_get0_signers(p7.get(), nullptr, 0),
                                                                      [](STACK_OF(X509)* s) { sk_X509_free(s); });
    if (!signers || sk_X509_num(signers.get()) != 1) return trust::Fail(kTrustNoSignature, "signer certificate missing", kTrustMalformed);
    X509* signer = sk_X509_value(signers.get(), 0);

    unsigned char* attrs = nullptr;
    // The signed attributes are re-encoded with the PKCS7_ATTR_VERIFY template, the SET OF form
    // the signature covers, and then verified against the signer's public key. attrs is freed
    // before the result is checked.
    const int attrsLength =
        ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(si->auth_attr), &attrs, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> vctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    const bool signatureOk = attrsLength > 0 && vctx &&
                             EVP_DigestVerifyInit(vctx.get(), nullptr, md, nullptr, X509_get0_pubkey(signer)) == 1 &&
                             EVP_DigestVerify(vctx.get(), si->enc_digest->data, static_cast<size_t>(si->enc_digest->length),
                                              attrs, static_cast<size_t>(attrsLength)) == 1;
    OPENSSL_free(attrs);
    if (!signatureOk) return trust::Fail(kTrustBadDigest, "the signature does not verify");

    trust::StorePtr store = trust::LoadTrustStore(trustStore);
    if (!store) return trust::Fail(kTrustStoreUnavailable, "trust store unavailable: " + trustStore);
    time_t stamped = 0;
    // A valid time-stamp moves the chain check to the stamped time, so a certificate that has
    // expired by now can still pass. Without one the chain is checked at the current time.
    const bool haveTime = TimestampTime(si, store.get(), stamped);
    const int32_t chain = trust::VerifyCodeSigningChain(signer, sign->cert, store.get(), haveTime ? &stamped : nullptr, why);
    if (chain != kTrustSuccess) return trust::Fail(chain, why);
    TrustResult ok;
    ok.answer = kTrustSuccess;
    ok.detail = haveTime ? "verified at the time-stamp" : "verified";
    return ok;
}

}  // namespace kv::platform
