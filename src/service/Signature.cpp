/*
 * Verifies downloads against the publisher's Ed25519 key with libsodium. Both public decoders
 * share decode, which turns base64 text into an array of an exact size, and signatureMatches
 * checks a detached signature over the memory-mapped file. SignatureCheck::verifier builds one
 * closure per download. The closure fetches url + ".sig" beside the file through fetchSignature,
 * decodes it and checks it. Every failure is logged and becomes a SignatureError. initSodium runs
 * before each libsodium call.
 */
#include "service/Signature.h"

#include "platform/MappedFile.h"
#include "transport/HttpClient.h"

#include <sodium.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

namespace pb {

namespace fs = std::filesystem;

namespace {

void initSodium() {
    // Safe to call again and from any thread; fails only without a random source.
    if (sodium_init() < 0)
        throw Error("libsodium cannot be initialised");
}

// Fails unless the text decodes to exactly N bytes. A 32-byte key written as 44 base64 characters
// passes decodePublisherKey. The same text given to decodeFileSignature yields nullopt, because
// length is then 32, not 64.
template <std::size_t N> std::optional<std::array<unsigned char, N>> decode(std::string_view text) {
    initSodium();
    std::array<unsigned char, N> out{};
    std::size_t length = 0;
    // No end pointer: the whole text must be base64 (or ignored blanks).
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != N)
        return std::nullopt;
    return out;
}

// The .sig beside the download, never more than kMaxSignatureFile bytes.
std::optional<FileSignature> fetchSignature(HttpClient& http, const std::string& url,
                                            const fs::path& downloaded) {
    const fs::path sigFile = downloaded.parent_path() / (downloaded.filename().string() + ".sig");
    // Removes the .sig on every exit path, including when get or the size callback throws, so the
    // download folder does not keep it.
    struct Remove {
        const fs::path& file;
        ~Remove() {
            std::error_code ec;
            fs::remove(file, ec);
        }
    } remove{sigFile};

    // The progress callback throws Error as soon as more than kMaxSignatureFile bytes have been
    // received.
    http.get(url + ".sig", sigFile, [](std::uint64_t received, std::uint64_t) {
        if (received > kMaxSignatureFile)
            throw Error("signature file too large");
    });
    std::error_code ec;
    // The size is checked again on disk. A missing file or one over the limit gives nullopt, which
    // the verifier reports as unreadable.
    const auto size = fs::file_size(sigFile, ec);
    if (ec || size > kMaxSignatureFile)
        return std::nullopt;
    std::ifstream in(sigFile, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::nullopt;
    // Line ends and blanks around the text are ignored. Anything that is not exactly 64 bytes of
    // base64 gives nullopt.
    return decodeFileSignature(text);
}

} // namespace

std::string toBase64(const unsigned char* data, std::size_t size) {
    initSodium();
    // ENCODED_LEN counts the NUL that bin2base64 writes. For 32 bytes it is 45, so the returned
    // text has 44 characters.
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

std::optional<PublisherKey> decodePublisherKey(std::string_view base64) {
    return decode<crypto_sign_PUBLICKEYBYTES>(base64);
}

std::optional<FileSignature> decodeFileSignature(std::string_view base64) {
    return decode<crypto_sign_BYTES>(base64);
}

bool signatureMatches(const fs::path& file, const FileSignature& signature,
                      const PublisherKey& key) {
    static_assert(std::tuple_size_v<PublisherKey> == crypto_sign_PUBLICKEYBYTES);
    static_assert(std::tuple_size_v<FileSignature> == crypto_sign_BYTES);
    initSodium();
    const platform::MappedFile mapped(file);
    // For an empty file, libsodium gets a pointer to a local byte instead of the mapping's data,
    // still with length 0.
    const unsigned char empty = 0;
    const unsigned char* message = mapped.size() ? mapped.data() : &empty;
    return crypto_sign_verify_detached(signature.data(), message, mapped.size(), key.data()) == 0;
}

DownloadVerifier SignatureCheck::verifier(HttpClient& http, const std::string& fileName,
                                          std::function<void(const std::string&)> log) {
    if (settings_.publisherKey.empty())
        return {};
    // The closure holds this, http by reference, and copies of fileName and log. The key is
    // decoded again on each call.
    return [this, &http, fileName, log = std::move(log)](const fs::path& downloaded,
                                                         const std::string& url) {
        // Each refusal logs and then throws, so no code after a refuse call runs with an unusable
        // key or signature.
        const auto refuse = [&](const std::string& why) {
            log("Firma non valida: " + fileName);
            throw SignatureError(url, why);
        };
        const auto key = decodePublisherKey(settings_.publisherKey);
        // exchange returns the old flag, so only the first check that meets the bad key, across
        // all threads, writes to standard error. Later checks only refuse.
        if (!key) {
            // Never installed unsigned: a key that cannot be read refuses everything.
            if (!keyReported_.exchange(true))
                std::cerr << "PATCHBAY_PUBLISHER_KEY is not a base64 Ed25519 public key of 32 "
                             "bytes: every download that needs a signature is refused\n";
            refuse("publisher key unusable");
        }
        std::optional<FileSignature> signature;
        // Any exception from the fetch becomes a SignatureError that carries its message. This
        // includes the size-limit Error and transport failures.
        try {
            signature = fetchSignature(http, url, downloaded);
        } catch (const std::exception& e) {
            refuse(std::string("no signature: ") + e.what());
        }
        if (!signature)
            refuse("signature file unreadable");
        // The bytes checked are the downloaded file as it lies on disk, after fetchSignature has
        // already removed the .sig.
        if (!signatureMatches(downloaded, *signature, *key))
            refuse("not the publisher's signature of this file");
    };
}

} // namespace pb
