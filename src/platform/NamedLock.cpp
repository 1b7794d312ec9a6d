/*
 * Holds the system-independent part of NamedLock: the hex digest that stands in for a lock name
 * that cannot be used as a file name, and the move and destruction rules for the lock handle. A
 * handle of -1 marks an object that owns nothing, and release() runs on every path that drops a
 * handle.
 */
#include "platform/NamedLock.h"

#include <sodium.h>

#include <utility>

namespace pb::platform {

std::string sha256Hex(const std::string& text) {
    unsigned char md[crypto_hash_sha256_BYTES];
    const unsigned int len = crypto_hash_sha256_BYTES;
    crypto_hash_sha256(md, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(len * 2);
    // Each digest byte becomes two digits, high half first: byte 0xa7 gives "a7". The 32-byte
    // digest therefore always gives 64 characters.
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
        // The lock this object holds is let go before it takes the other's, so assigning over a
        // held lock does not keep the old handle open. The source is left at -1, so its destructor
        // lets nothing go.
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
