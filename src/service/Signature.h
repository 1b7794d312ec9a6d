#pragma once

#include "platform/Settings.h"
#include "transport/Download.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pb {

class HttpClient;

// The vendor's Ed25519 public key and a detached signature of a file's bytes.
using PublisherKey = std::array<unsigned char, 32>;
using FileSignature = std::array<unsigned char, 64>;

// Base64, original alphabet with padding.
std::string toBase64(const unsigned char* data, std::size_t size);

// The bytes of a base64 text (original alphabet, padded) that must decode to
// exactly the expected size. Blanks and line ends are ignored, so a file's
// trailing newline does no harm. nullopt for anything else.
std::optional<PublisherKey> decodePublisherKey(std::string_view base64);
std::optional<FileSignature> decodeFileSignature(std::string_view base64);

// Whether signature is key's Ed25519 signature of the whole file. The file is
// mapped, not read onto the heap, so a large package costs no memory of its own.
bool signatureMatches(const std::filesystem::path& file, const FileSignature& signature,
                      const PublisherKey& key);

// A download refused because its signature is missing, unreadable, or not the
// publisher's signature of these bytes.
class SignatureError : public DownloadError {
public:
    using DownloadError::DownloadError;
};

// The largest .sig file accepted: a base64 signature is 88 characters.
inline constexpr std::uintmax_t kMaxSignatureFile = 4096;

// The check for a download that the program installs or reads as an
// instruction, given to downloadFile; one per program. Without a publisher key
// in the settings there is none (an empty verifier: nothing more is fetched).
// With one, it fetches url + ".sig" through http into the downloaded file's
// folder (removed again in every case) and accepts the file only when that is
// the publisher's signature of its bytes; otherwise it logs "Firma non valida: "
// + fileName and throws SignatureError, which the caller handles as any failed
// download. A publisher key that is not a base64 Ed25519 key refuses every such
// download, and says so once on standard error.
class SignatureCheck {
public:
    // settings outlives the check; its key is read when a download is checked.
    explicit SignatureCheck(const Settings& settings) : settings_(settings) {}
    SignatureCheck(const SignatureCheck&) = delete;
    SignatureCheck& operator=(const SignatureCheck&) = delete;

    // The verifier of one download of fileName; it lives no longer than this check.
    DownloadVerifier verifier(HttpClient& http, const std::string& fileName,
                              std::function<void(const std::string&)> log);

private:
    const Settings& settings_;
    std::atomic<bool> keyReported_{false}; // an unusable key has been reported
};

} // namespace pb
