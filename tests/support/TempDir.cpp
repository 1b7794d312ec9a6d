/*
 * Gives each test a private scratch folder and whole-file helpers. The constructor makes a folder
 * with a random name under the system temporary folder and limits it to its owner. The destructor
 * gives owner rights back to every folder inside and then removes the whole tree. It uses
 * error_code overloads throughout, so it never throws. writeFile and readFile move whole files as
 * raw bytes and throw when a file cannot be opened.
 */
#include "TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pb::test {

TempDir::TempDir() {
    // A new folder of a random name, for its owner only (as mkdtemp makes it).
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        // The name is "pbtest-" followed by eight and then four hex digits. The mask keeps the
        // second part within four digits.
        std::snprintf(name, sizeof name, "pbtest-%08x%04x", random(), random() & 0xffffu);
        std::error_code ec;
        // create_directory returns false when the name already exists, so a clash just tries
        // another name, up to 100 times.
        if (std::filesystem::create_directory(base / name, ec)) {
            path_ = base / name;
            // replace sets exactly the owner's read, write and search bits. Errors here are
            // ignored.
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may make folders read-only; give the owner rights back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks are skipped because permissions follows links and would change the mode of
        // folders outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    // The top folder gets its rights back as well, since the iteration above may have failed or
    // skipped it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    // Errors are swallowed, so a test's cleanup never throws from the destructor.
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& file, const std::string& content) {
    // create_directories throws on failure, before the file open is tried.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    // trunc replaces any old content, and binary keeps the bytes exactly as given.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    out << content;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    // istreambuf_iterator copies every byte, whitespace included, up to end of file.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace pb::test
