// A helper of the end-to-end tests under wine, built for Windows:
//   wine_helper hold NAME            holds the named mutex NAME, prints "ready",
//                                    lets it go when standard input ends
//   wine_helper setvalue KEY NAME TEXT  writes a string through the registry backend
//   wine_helper version FILE         prints the version resource of FILE
//   wine_helper get URL FILE         downloads URL with the system's HTTP client set
//                                    up from the settings (PATCHBAY_* variables);
//                                    prints the error when it fails
//   wine_helper (no arguments)       writes <own path>.ran holding its size, then ends
// Exit status 0 done, 1 failed, 2 wrong usage.

#include "platform/FileVersion.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "transport/SystemHttpClient.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace pb::platform;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command.empty()) {
        const fs::path self = executablePath();
        std::ofstream(self.string() + ".ran") << fs::file_size(self);
        return 0;
    }
    if (command == "hold" && argc == 3) {
        auto attempt = NamedLock::tryAcquire({}, argv[2]);
        if (attempt.status != LockStatus::Acquired)
            return 1;
        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    if (command == "setvalue" && argc == 5) {
        auto key = makeRegistry({})->openKey(argv[2], true);
        if (!key)
            return 1;
        key->writeString(argv[3], argv[4]);
        return 0;
    }
    if (command == "version" && argc == 3) {
        const auto v = readFileVersion(argv[2]);
        if (!v)
            return 1;
        std::cout << (*v)[0] << '.' << (*v)[1] << '.' << (*v)[2] << '.' << (*v)[3] << std::endl;
        return 0;
    }
    if (command == "get" && argc == 4) {
        try {
            const auto settings = pb::Settings::load(executablePath().parent_path());
            pb::makeSystemHttpClient(settings)->get(argv[2], argv[3], {});
            return 0;
        } catch (const std::exception& e) {
            std::cout << e.what() << std::endl;
            return 1;
        }
    }
    return 2;
}
