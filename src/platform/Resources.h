#pragma once
// Resources linked into the executable.
#include <string_view>

namespace kv::platform {

// The zipped skin package.
std::string_view SkinPackageBytes();

}  // namespace kv::platform
