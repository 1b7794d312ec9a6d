#include "platform/NamedLock.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <utility>

namespace pb::platform {

std::string sha256Hex(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 not available");
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        hex += digits[md[i] >> 4];
        hex += digits[md[i] & 0x0f];
    }
    return hex;
}

// Ownership of the lock handle is the same on every system; release() is the backend's.
NamedLock::NamedLock(std::intptr_t handle, std::filesystem::path file)
    : handle_(handle), file_(std::move(file)) {}

NamedLock::NamedLock(NamedLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), file_(std::move(other.file_)) {}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, -1);
        file_ = std::move(other.file_);
    }
    return *this;
}

NamedLock::~NamedLock() {
    release();
}

} // namespace pb::platform
