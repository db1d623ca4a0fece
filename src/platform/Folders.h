#pragma once
// The user's folders, free space, and the folder dialog.
#include <cstdint>
#include <functional>
#include <string>

namespace kv::platform {

// Where programs are installed: /opt as root, else $XDG_DATA_HOME (default ~/.local/share).
std::string ProgramFilesFolder();
// $XDG_DESKTOP_DIR (from the environment or user-dirs.dirs), else ~/Desktop; empty without a home.
std::string DesktopFolder();
// The absolute, normalised form of a path ("." and ".." resolved, no doubled "/").
std::string LongPathName(const std::string& path);

struct DiskSpace {
    uint64_t availableToCaller = 0;
    uint64_t total = 0;
    uint64_t totalFree = 0;
};
// Space of the file system that holds the path's nearest existing ancestor. False for a
// relative path or when the query fails.
bool QueryDiskSpace(const std::string& path, DiskSpace& space);
// Tests stand in for the file systems; an empty probe restores the real query.
void SetDiskSpaceProbe(std::function<bool(const std::string& path, DiskSpace& space)> probe);

// The desktop's folder chooser (zenity or kdialog). False when cancelled or when there is none.
bool BrowseForFolder(std::string& folder);

}  // namespace kv::platform
