// Fuzz target for the parsers in front of the signature checks: PE headers and version resource,
// the certificate table, the appended-signature trailer, and the whole verification of whatever
// they let through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/PeImage.h"
#include "platform/Trust.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    uint16_t parts[4];
    kv::platform::ReadPeFileVersion(bytes, parts);
    std::string_view der, payload;
    std::string why;
    kv::platform::LocateAuthenticodeSignature(bytes, der, why);
    kv::platform::LocateAppendedSignature(bytes, payload, der, why);
    static const std::string store = std::getenv("KV_FUZZ_CA") != nullptr ? std::getenv("KV_FUZZ_CA") : "/dev/null";
    kv::platform::VerifyFileSignature(bytes, store);
    return 0;
}
