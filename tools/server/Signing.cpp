/*
 * Makes the publisher's Ed25519 key pair and signs each file of a catalogue's download tree with
 * it. The clear secret key exists only in a SecretKey, which is wiped on every exit, and each
 * base64 text of it is wiped after use. Every signature and the public key go to a FILE.part first
 * and are renamed over FILE, so readers see either the old or the new content.
 */
#include "Signing.h"

#include "platform/MappedFile.h"
#include "platform/PrivateFile.h"
#include "service/Signature.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace pbserver {

namespace fs = std::filesystem;

namespace {

// libsodium must be initialised before any other call into it, so both public entry points call
// this first.
void initSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

// Wipes the secret key from memory however the scope is left.
struct SecretKey {
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> bytes{};
    ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

void readSecretKey(const fs::path& file, SecretKey& key) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the key file " + file.string());
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t length = 0;
    // Whitespace is skipped, so a key file ending in a newline decodes.
    const int rc = sodium_base642bin(key.bytes.data(), key.bytes.size(), text.data(), text.size(),
                                     " \t\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    // The text is wiped before the check, so it is cleared on the failing path too.
    sodium_memzero(text.data(), text.size());
    // The decoded length must equal the secret key size exactly.
    if (rc != 0 || length != key.bytes.size())
        throw std::runtime_error("not a secret key made by keygen: " + file.string());
}

// A signature, or one that an interrupted run left half written.
bool isSignature(const fs::path& file) {
    std::string name = file.filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto endsWith = [&](const std::string& tail) {
        return name.size() >= tail.size() &&
               name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Leftover ".sig.part" files are excluded so an interrupted run never signs its own
    // half-written output.
    return endsWith(".sig") || endsWith(".sig.part");
}

// Replaced whole, so a server that runs meanwhile never sends half a signature.
void writeAtomically(const fs::path& file, const std::string& content) {
    // The .part file sits beside the target, in the same folder.
    const fs::path part = file.parent_path() / (file.filename().string() + ".part");
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << content;
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(part, ec);
            throw std::runtime_error("cannot write " + file.string());
        }
    }
    // The rename replaces any existing FILE in one step. A failing rename throws filesystem_error,
    // which is a runtime_error.
    fs::rename(part, file);
}

} // namespace

KeyPair generateKeyPair(const fs::path& folder) {
    initSodium();
    fs::create_directories(folder);
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    SecretKey secret;
    crypto_sign_keypair(publicKey.data(), secret.bytes.data());

    KeyPair pair{folder / "publisher.key", folder / "publisher.pub",
                 pb::toBase64(publicKey.data(), publicKey.size())};
    // The secret is written before the public key, so a failure here leaves no new publisher.pub.
    std::string secretText = pb::toBase64(secret.bytes.data(), secret.bytes.size()) + "\n";
    try {
        pb::platform::writeOwnerOnlyFile(pair.secretFile, secretText);
    } catch (const std::exception& e) {
        // Wiped here as well as on success, since this path rethrows.
        sodium_memzero(secretText.data(), secretText.size());
        throw std::runtime_error(std::string(e.what()) + " (an existing key is never replaced)");
    }
    sodium_memzero(secretText.data(), secretText.size());
    writeAtomically(pair.publicFile, pair.publicKey + "\n");
    return pair;
}

std::size_t signCatalogue(const fs::path& catalog, const fs::path& keyFile) {
    initSodium();
    const fs::path tree = catalog / "DOWNLOAD";
    if (!fs::is_directory(tree))
        throw std::runtime_error("no download tree " + tree.string());
    SecretKey secret;
    readSecretKey(keyFile, secret);
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree))
        if (entry.is_regular_file() && !isSignature(entry.path()))
            files.push_back(entry.path());
    // Sorting gives a fixed signing order. Gathering the list first keeps the walk away from the
    // .sig files this loop writes.
    std::sort(files.begin(), files.end());

    for (const fs::path& file : files) {
        // Mapped: a package of any size is signed without reading it onto the heap.
        const pb::platform::MappedFile mapped(file);
        // An empty file still hands the signer a valid pointer to its zero bytes.
        const unsigned char empty = 0;
        std::array<unsigned char, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, mapped.size() ? mapped.data() : &empty,
                             mapped.size(), secret.bytes.data());
        writeAtomically(file.parent_path() / (file.filename().string() + ".sig"),
                        pb::toBase64(signature.data(), signature.size()) + "\n");
    }
    return files.size();
}

} // namespace pbserver
