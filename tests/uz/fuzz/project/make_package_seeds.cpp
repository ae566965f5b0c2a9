// Writes the package reader's fuzzer seeds into the folder named on the command
// line: packages of every layout from the tests' own package writer.
// SPDX-License-Identifier: MIT
#include <cstdio>
#include <fstream>
#include <string>

#include "package_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_package_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    int n = 0;
    for (const uint16_t version : {61, 63, 64, 66, 68, 69}) {
        testsupport::PackageSpec spec;
        spec.version = version;
        spec.imports = {"Core", "Engine", "Botpack", "engine"};
        spec.payload = "Level data of version " + std::to_string(version);
        std::ofstream(folder + "/package-" + std::to_string(++n)) << testsupport::MakePackage(spec);
    }
    testsupport::PackageSpec bare;
    std::ofstream(folder + "/package-" + std::to_string(++n)) << testsupport::MakePackage(bare);
    std::ofstream(folder + "/package-" + std::to_string(++n)) << testsupport::MakePackage(std::string(300, 'x'));
    return 0;
}
