// patchbay-server: the reference update service for Patch Bay.
#include "UpdateServer.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: patchbay-server --catalog DIR [--port N] [--address ADDR]\n"
    "  --catalog DIR   catalogue folder: catalog.ini and the download tree DOWNLOAD/\n"
    "  --port N        port to listen on (default 8080; 0 picks a free port)\n"
    "  --address ADDR  address to listen on (default 127.0.0.1)\n";

int usage(const std::string& problem) {
    std::cerr << "patchbay-server: " << problem << "\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    pbserver::ServerOptions options;
    bool haveCatalog = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (i + 1 >= argc)
            return usage("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--catalog") {
            options.catalog = value;
            haveCatalog = true;
        } else if (arg == "--address") {
            options.address = value;
        } else if (arg == "--port") {
            try {
                std::size_t used = 0;
                options.port = std::stoi(value, &used);
                if (used != value.size() || options.port < 0 || options.port > 65535)
                    return usage("bad port " + value);
            } catch (const std::exception&) {
                return usage("bad port " + value);
            }
        } else {
            return usage("unknown option " + arg);
        }
    }
    if (!haveCatalog)
        return usage("--catalog is required");
    std::error_code ec;
    if (!std::filesystem::is_directory(options.catalog, ec))
        return usage("no catalogue folder " + options.catalog.string());
    options.catalog = std::filesystem::absolute(options.catalog, ec);

    try {
        pbserver::UpdateServer server(options);
        const int port = server.bind();
        // Scripts and tests read the port from this line.
        std::cout << "listening on http://" << options.address << ":" << port << std::endl;
        if (!server.run()) {
            std::cerr << "patchbay-server: serving failed\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "patchbay-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
