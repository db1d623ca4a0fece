#pragma once
// Running the product installer silently, and starting the installed product.
#include <ctime>
#include <string>
#include <vector>

#include "CConfigure.h"

namespace kv {

// The installer's command line: the text that is logged, and the same arguments as a vector
// for the start (no shell ever parses the folder the user chose).
struct InstallerCommand {
    std::string text;
    std::vector<std::string> argv;
};

std::string InstallerLanguageCode(int languageIndex, int downloaderId);
// tempDir empty: the temporary folder could not be had, and no /LOG switch is added.
InstallerCommand BuildInstallerCommandLine(const std::string& installerPath, const std::string& installDir,
                                           int languageIndex, int downloaderId, const std::string& softwareName,
                                           const std::tm& now, const std::string& tempDir);

// Depth-first search below folder (ending with "/") for a file of that name in a sub-folder.
std::string FindFileInSubDirs(const std::string& folder, const std::string& name);
std::string GetMainExePath(const CConfigure& config, const std::string& installDir);

namespace FuntionImpl {
// command: the main program's path in double quotes. 0 started, -1 not.
int StartTargetMainExe(const std::string& command);
}  // namespace FuntionImpl

}  // namespace kv
