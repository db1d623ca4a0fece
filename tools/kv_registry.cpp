// kv-registry: reads or writes a string value of the registry store (KV_REGISTRY_DB), e.g. to
// give a demo machine the .NET Framework version its product expects.
//   kv-registry get HKLM|HKCU KEY NAME
//   kv-registry set HKLM|HKCU KEY NAME TEXT
#include <iostream>
#include <string>

#include "FuntionImpl/SystemInfo.h"

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (!((verb == "get" && argc == 5) || (verb == "set" && argc == 6))) {
        std::cerr << "usage: kv-registry get|set HKLM|HKCU KEY NAME [TEXT]\n";
        return 64;
    }
    const std::string rootName = argv[2];
    if (rootName != "HKLM" && rootName != "HKCU") return 64;
    const kv::RegRoot root = rootName == "HKLM" ? kv::HKEY_LOCAL_MACHINE : kv::HKEY_CURRENT_USER;
    if (verb == "set") return kv::WriteRegistryString(root, argv[3], argv[4], argv[5]) ? 0 : 1;
    std::cout << kv::ReadRegistryString(root, argv[3], argv[4]) << "\n";
    return 0;
}
