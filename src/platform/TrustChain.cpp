/*
 * Holds the checks both verifiers share: loading the trust store, building failure results,
 * judging digest strength, and checking a signer's chain and usages. VerifyCodeSigningChain takes
 * a store from LoadTrustStore, and its answer codes are passed to Fail unchanged.
 */
#include "platform/TrustChain.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include "platform/Trust.h"

namespace kv::platform::trust {

StorePtr LoadTrustStore(const std::string& location) {
    StorePtr store(X509_STORE_new());
    // An empty location or a failed allocation yields null, which the verifiers report as
    // kTrustStoreUnavailable.
    if (!store || location.empty()) return nullptr;
    struct stat st {};
    if (::stat(location.c_str(), &st) != 0) return nullptr;
    // A directory is loaded as a folder of hashed certificates, anything else as a CA file; a
    // failed load yields null.
    const int ok = S_ISDIR(st.st_mode) ? X509_STORE_load_path(store.get(), location.c_str())
                                       : X509_STORE_load_file(store.get(), location.c_str());
    return ok == 1 ? std::move(store) : nullptr;
}

TrustResult Fail(int32_t answer, std::string detail, int32_t lastError) {
    TrustResult r;
    r.answer = answer;
    r.lastError = lastError;
    r.detail = std::move(detail);
    return r;
}

bool IsStrongDigest(int nid) { return nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512; }

int32_t VerifyCodeSigningChain(X509* leaf, STACK_OF(X509)* intermediates, X509_STORE* store, const time_t* at,
                               std::string& why) {
    std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> ctx(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store, leaf, intermediates) != 1) {
        why = "chain context";
        return kTrustNotTrusted;
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // Without a time, validity is checked at the current time.
    if (at != nullptr) X509_VERIFY_PARAM_set_time(param, *at);
    // Only the store's certificates are anchors; the file cannot bring its own root.
    X509_VERIFY_PARAM_clear_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    if (X509_verify_cert(ctx.get()) != 1) {
        const int err = X509_STORE_CTX_get_error(ctx.get());
        why = X509_verify_cert_error_string(err);
        // Expired or not-yet-valid certificates anywhere in the chain map to kTrustExpired, and
        // every other failure maps to kTrustNotTrusted.
        if (err == X509_V_ERR_CERT_HAS_EXPIRED || err == X509_V_ERR_CERT_NOT_YET_VALID) return kTrustExpired;
        return kTrustNotTrusted;
    }

    const uint32_t flags = X509_get_extension_flags(leaf);
    // The leaf must carry both extensions, an extended key usage with code signing and a key usage
    // with digitalSignature; lacking either fails.
    if ((flags & EXFLAG_XKUSAGE) == 0 || (X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN) == 0) {
        why = "signer is not for code signing";
        return kTrustWrongUsage;
    }
    if ((flags & EXFLAG_KUSAGE) == 0 || (X509_get_key_usage(leaf) & KU_DIGITAL_SIGNATURE) == 0) {
        why = "signer key is not for digital signatures";
        return kTrustWrongUsage;
    }
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
    // Index 0 is the leaf. Issuers without the extension pass, and those with it must allow code
    // signing or any usage.
    for (int i = 1; i < sk_X509_num(chain); ++i) {
        X509* ca = sk_X509_value(chain, i);
        if ((X509_get_extension_flags(ca) & EXFLAG_XKUSAGE) != 0 &&
            (X509_get_extended_key_usage(ca) & (XKU_CODE_SIGN | XKU_ANYEKU)) == 0) {
            why = "an issuer is restricted to other usages";
            return kTrustWrongUsage;
        }
    }
    return kTrustSuccess;
}

}  // namespace kv::platform::trust
