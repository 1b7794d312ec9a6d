#pragma once

#include <filesystem>
#include <string>

namespace pbserver {

// What keygen made.
struct KeyPair {
    std::filesystem::path secretFile; // publisher.key, readable by its owner only
    std::filesystem::path publicFile; // publisher.pub
    std::string publicKey;            // base64, as the client's PATCHBAY_PUBLISHER_KEY
};

// Writes a new Ed25519 key pair into folder (created when missing):
// publisher.key (base64 of the secret key) and publisher.pub (base64 of the
// public key). An existing publisher.key is never overwritten. Throws
// std::runtime_error.
KeyPair generateKeyPair(const std::filesystem::path& folder);

// Writes FILE.sig (base64 of the Ed25519 signature of FILE's bytes) beside
// every file of catalog/DOWNLOAD, .sig files excepted, with the secret key in
// keyFile. Returns how many files were signed. Throws std::runtime_error.
std::size_t signCatalogue(const std::filesystem::path& catalog,
                          const std::filesystem::path& keyFile);

} // namespace pbserver
