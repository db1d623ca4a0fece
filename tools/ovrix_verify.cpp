// ovrix-verify FILE: the installer's signature check on one file, with the trust store of the
// settings (KV_TRUST_CA_FILE). Prints the check's message; exit 0 when verified, 1 otherwise.
#include <iostream>

#include "AppLog.h"
#include "FuntionImpl/Signature.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ovrix-verify FILE\n";
        return 64;
    }
    kv::ConfigureAppLog("/dev/null", false);
    const kv::platform::TrustResult result = kv::CheckEmbeddedSignature(argv[1]);
    std::cout << kv::SignatureMessage(result, argv[1]) << "\n";
    if (!result.detail.empty() && result.answer != kv::platform::kTrustSuccess) std::cout << result.detail << "\n";
    return result.answer == kv::platform::kTrustSuccess ? 0 : 1;
}
