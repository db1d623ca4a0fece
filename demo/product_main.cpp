// The demo product: it records that it was started (beside itself) and ends.
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

int main(int, char**) {
    char self[4096];
    // readlink does not add a terminating zero, so only the n bytes it reports are used; a failure
    // falls back to a relative name.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./DizOruveVodaz.exe");
    // Keeps everything up to and including the last slash: "/opt/x/prog" gives "/opt/x/", and a
    // path with no slash gives an empty folder, which means the current directory.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    // The stream is a temporary, so the file is appended to and closed within this one statement.
    std::ofstream(folder + "product-started.txt", std::ios::app) << "Ovrix File Repair started " << std::time(nullptr)
                                                                  << "\n";
    std::cout << "Ovrix File Repair (demo) started from " << folder << "\n";
    return 0;
}
