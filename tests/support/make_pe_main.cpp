// kv-make-pe OUT [--pe32plus]: writes a small, well-formed PE image with a version resource,
// the unsigned input of the code-signing fixtures.
#include <cstring>
#include <fstream>
#include <iostream>

#include "support/PeBuilder.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: kv-make-pe OUT [--pe32plus]\n";
        return 64;
    }
    kvtest::PeOptions options;
    options.pe32plus = argc > 2 && std::strcmp(argv[2], "--pe32plus") == 0;
    options.fileVersion = std::array<uint16_t, 4>{1, 0, 0, 0};
    options.code = std::string(4000, '\x90') + "code section bytes";
    options.gapAfterCode = 0x200;
    std::ofstream(argv[1], std::ios::binary) << kvtest::BuildPe(options);
    return 0;
}
