/*
 * POSIX versions: sockets are opened close-on-exec, and there is no URL cache to clear.
 */
#include "platform/Net.h"

#include <sys/socket.h>

namespace pb::platform {

std::int64_t openSocketNoInherit(int family, int type, int protocol) {
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

void removeUrlCacheEntry(const std::string&) {}

} // namespace pb::platform
