// patchbay-server: the reference update service for Patch Bay.
#include "Signing.h"
#include "UpdateServer.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

namespace {

// Help text, printed to stdout for --help or -h and to stderr after every usage error.
constexpr const char* kUsage =
    "usage: patchbay-server --catalog DIR [--port N] [--address ADDR] [--cert FILE --key FILE]\n"
    "       patchbay-server keygen --out DIR\n"
    "       patchbay-server sign --catalog DIR --key FILE\n"
    "  --catalog DIR   catalogue folder: catalog.ini and the download tree DOWNLOAD/\n"
    "  --port N        port to listen on (default 8080; 0 picks a free port)\n"
    "  --address ADDR  address to listen on (default 127.0.0.1)\n"
    "  --cert FILE     serve https with this certificate (PEM) ...\n"
    "  --key FILE      ... and its private key (PEM)\n"
    "keygen writes a publisher key pair into DIR: publisher.key (secret, readable by\n"
    "  its owner only; never overwritten) and publisher.pub (the public key, base64,\n"
    "  also printed: the clients' PATCHBAY_PUBLISHER_KEY)\n"
    "sign writes FILE.sig beside every file of DIR/DOWNLOAD with the secret key FILE\n";

// Reports the problem on stderr and then the help text, and returns 2 (the wrong-usage status) so
// callers can pass it straight out as the exit status.
int usage(const std::string& problem) {
    std::cerr << "patchbay-server: " << problem << "\n" << kUsage;
    return 2;
}

// "--name value" pairs, only of the names given. false: return status (help, usage error).
bool parseOptions(int argc, char** argv, int first, const std::initializer_list<std::string>& names,
                  std::map<std::string, std::string>& out, int& status) {
    // Each accepted name takes the next argument as its value. A repeated name overwrites the
    // earlier value: "--port 1 --port 2" leaves "2".
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help is checked before the name check, so -h works in every subcommand and stops parsing
        // with status 0.
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            status = 0;
            return false;
        }
        // Anything not in names is rejected, including a bare word that is not an option.
        if (std::find(names.begin(), names.end(), arg) == names.end()) {
            status = usage("unknown option " + arg);
            return false;
        }
        // A name given as the last argument has no value after it.
        if (i + 1 >= argc) {
            status = usage("missing value after " + arg);
            return false;
        }
        // The value is taken as it stands, even when it begins with "--".
        out[arg] = argv[++i];
    }
    return true;
}

int keygen(int argc, char** argv) {
    std::map<std::string, std::string> o;
    int status = 0;
    // Parsing starts at index 2, past the program name and the subcommand word.
    if (!parseOptions(argc, argv, 2, {"--out"}, o, status))
        return status;
    if (!o.count("--out"))
        return usage("keygen: --out is required");
    try {
        const auto pair = pbserver::generateKeyPair(o["--out"]);
        std::cerr << "patchbay-server: secret key " << pair.secretFile.string()
                  << " (keep it off the server), public key " << pair.publicFile.string() << "\n";
        // Only the public key goes to stdout, so a script can capture it; the messages go to
        // stderr.
        std::cout << pair.publicKey << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "patchbay-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

int sign(int argc, char** argv) {
    std::map<std::string, std::string> o;
    int status = 0;
    if (!parseOptions(argc, argv, 2, {"--catalog", "--key"}, o, status))
        return status;
    if (!o.count("--catalog") || !o.count("--key"))
        return usage("sign: --catalog and --key are required");
    try {
        // Failures of signCatalogue arrive as exceptions and become exit status 1 below.
        const std::size_t n = pbserver::signCatalogue(o["--catalog"], o["--key"]);
        std::cout << "signed " << n << " files" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "patchbay-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

int serve(int argc, char** argv) {
    std::map<std::string, std::string> o;
    int status = 0;
    // Parsing starts at index 1 because serving has no subcommand word, so a stray first word such
    // as "serve" is an unknown option.
    if (!parseOptions(argc, argv, 1, {"--catalog", "--address", "--port", "--cert", "--key"}, o,
                      status))
        return status;
    pbserver::ServerOptions options;
    if (!o.count("--catalog"))
        return usage("--catalog is required");
    options.catalog = o["--catalog"];
    if (o.count("--address"))
        options.address = o["--address"];
    if (o.count("--port")) {
        const std::string value = o["--port"];
        try {
            std::size_t used = 0;
            // used counts the characters stoi consumed. "80x" gives 80 with used 2 of 3, so it is
            // rejected. Text that is not numeric, or a number outside the int range, makes stoi
            // throw, and the catch turns that into the same error. Port 0 passes.
            options.port = std::stoi(value, &used);
            if (used != value.size() || options.port < 0 || options.port > 65535)
                return usage("bad port " + value);
        } catch (const std::exception&) {
            return usage("bad port " + value);
        }
    }
    // Each count is 0 or 1, so this checks that both options are given or neither is.
    if (o.count("--cert") != o.count("--key"))
        return usage("--cert and --key go together");
    if (o.count("--cert")) {
        options.certFile = o["--cert"];
        options.keyFile = o["--key"];
    }
    std::error_code ec;
    // The error_code overload turns a missing or unreadable folder into a usage error instead of
    // an exception.
    if (!std::filesystem::is_directory(options.catalog, ec))
        return usage("no catalogue folder " + options.catalog.string());
    options.catalog = std::filesystem::absolute(options.catalog, ec);

    try {
        pbserver::UpdateServer server(options);
        // The constructor and bind throw on failure. The returned port is the real one, which
        // differs from options.port when 0 asked for a free port.
        const int port = server.bind();
        // Scripts and tests read the port from this line.
        std::cout << "listening on " << (options.https() ? "https" : "http") << "://"
                  << options.address << ":" << port << std::endl;
        // run blocks while serving.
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

} // namespace

int main(int argc, char** argv) {
    // With no arguments, command is empty and falls through to serve, which reports that --catalog
    // is required.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "keygen")
        return keygen(argc, argv);
    if (command == "sign")
        return sign(argc, argv);
    return serve(argc, argv);
}
