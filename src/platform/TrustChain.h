#pragma once
// Shared pieces of the signature verifiers: the trust store, chain and usage checks, digest
// algorithm strength. OpenSSL types stay inside the trust layer.
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <string>

#include "platform/Trust.h"

namespace kv::platform::trust {

struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;

// A CA file, or a folder of hashed certificates; null when it cannot be loaded.
StorePtr LoadTrustStore(const std::string& location);

// The signer's chain against the store only (the file's certificates serve as intermediates),
// at the given time or now; the leaf must be for code signing with digitalSignature, and no
// certificate of the chain may restrict its usage to something else.
// Returns a trust answer code, kTrustSuccess when everything holds.
int32_t VerifyCodeSigningChain(X509* leaf, STACK_OF(X509)* intermediates, X509_STORE* store, const time_t* at,
                               std::string& why);

// A failed answer with its detail (and the "last error" of TRUST_E_NOSIGNATURE answers).
TrustResult Fail(int32_t answer, std::string detail, int32_t lastError = 0);

// SHA-256 or stronger.
bool IsStrongDigest(int nid);

}  // namespace kv::platform::trust
