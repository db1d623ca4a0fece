#pragma once
// The single-instance rule: a top-level window of the class is the token.
#include <string>

namespace kv::platform {

// Brings an existing top-level window of that class to the front. False when there is none
// (or no display to look on).
bool ActivateExistingWindow(const std::string& className);

}  // namespace kv::platform
