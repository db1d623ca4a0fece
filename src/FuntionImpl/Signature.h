#pragma once
// The downloaded installer's signature check.
#include <cstdint>
#include <string>

#include "platform/Trust.h"

namespace kv {

// The log message for a trust answer ("%s" is the path; cut to 255 characters).
std::string SignatureMessage(const platform::TrustResult& result, const std::string& path);
// Verifies the file with the trust store of the settings; logs the answer and its message.
platform::TrustResult CheckEmbeddedSignature(const std::string& path);

// What is run must be what was checked: copies the file into a new private folder (0700, created
// under parentDir), verifies the copy and, when it verifies, answers its path in runnablePath.
// The copy is made read-only; nobody but its owner can replace it between check and start.
platform::TrustResult VerifyPrivateCopy(const std::string& path, const std::string& parentDir,
                                        std::string& runnablePath);

namespace FuntionImpl {
// True only for a file whose signature verifies against the trust store.
bool VerifyEmbeddedSignature(const std::string& path);
}  // namespace FuntionImpl

}  // namespace kv
