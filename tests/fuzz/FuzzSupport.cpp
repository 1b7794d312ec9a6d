/*
 * Splits fuzz input into lines, reports a broken property by printing it and aborting, and hands
 * out one scratch folder per process. The folder is made by a function-local static at the first
 * scratch() call. It goes under /dev/shm when that is a directory, otherwise under the system
 * temporary directory. It is removed recursively when static destructors run at a normal exit; an
 * abort through fail skips that removal.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

namespace pb::fuzz {

namespace fs = std::filesystem;

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        // A count of npos takes the rest of the text. "a\n" gives {"a", ""} and empty text gives
        // {""}, so element 0 always exists.
        out.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return out;
        start = end + 1;
    }
}

void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
    // Flushed before abort, which ends the process without flushing stdio buffers.
    std::fflush(stderr);
    std::abort();
}

namespace {

struct Scratch {
    fs::path path;
    Scratch() {
        std::error_code ec;
        const fs::path shm = "/dev/shm";
        const fs::path base = fs::is_directory(shm, ec) ? shm : fs::temp_directory_path();
        std::random_device random;
        // A name that already exists makes create_directory return false, so a collision only
        // costs one of the 16 tries.
        for (int attempt = 0; attempt < 16 && path.empty(); ++attempt) {
            const fs::path p = base / ("patchbay-fuzz-" + std::to_string(random()));
            if (fs::create_directory(p, ec))
                path = p;
        }
        if (path.empty())
            fail("cannot make a scratch folder under " + base.string());
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

} // namespace

const fs::path& scratch() {
    // Built once on first use and destroyed at normal exit, which removes the folder.
    static const Scratch folder;
    return folder.path;
}

} // namespace pb::fuzz
