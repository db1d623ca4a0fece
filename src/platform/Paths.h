#pragma once
// Folders the program works in.
#include <string>

namespace kv::platform {

// The user's temporary folder: $TMPDIR when set, else a private /tmp/kestrovane-<uid> created
// 0700. Empty when the private folder is a link or belongs to someone else.
std::string UserTempDir();
// Folder of the running executable; empty when unknown.
std::string ExecutableDir();

}  // namespace kv::platform
