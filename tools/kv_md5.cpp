// kv-md5 FILE [MD5]: the installer's digest check on one file (prints the digest; exit 0 when it
// matches MD5). Used by the benchmarks.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "AppLog.h"
#include "DownLoadImpl.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: kv-md5 FILE [MD5]\n";
        return 64;
    }
    const std::string path = argv[1];
    const std::string expected = argc == 3 ? argv[2] : "";
    kv::ConfigureAppLog("/dev/null", false);
    const int match = kv::CDownLoadImpl::checkMD5(path, expected, "", "0.0.0.0");
    std::ifstream record(path + ".db");
    std::string text;
    std::getline(record, text);
    std::remove((path + ".db").c_str());
    std::cout << text.substr(text.find("###") == std::string::npos ? 0 : text.find("###") + 3) << "\n";
    return match == 1 || expected.empty() ? 0 : 1;
}
