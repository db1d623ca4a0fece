#pragma once
// Builds small but well-formed PE images for tests: headers, a code section and, when asked,
// a resource section holding a version resource.
#include <cstdint>
#include <array>
#include <optional>
#include <string>

namespace kvtest {

struct PeOptions {
    bool pe32plus = false;
    std::optional<std::array<uint16_t, 4>> fileVersion;  // none: no version resource
    std::array<uint16_t, 4> productVersion{9, 9, 9, 9};
    std::string code = std::string(64, '\x90');
    size_t gapAfterCode = 0;  // file bytes between the code section and the next one
};

std::string BuildPe(const PeOptions& options);

}  // namespace kvtest
