/*
 * Windows versions: a socket whose handle child processes do not inherit, and removal of a URL
 * from the WinINet cache.
 */
#include "platform/Net.h"
#include "platform/WideText.h"

#include <windows.h>
#include <wininet.h>
#include <winsock2.h>

namespace pb::platform {

std::int64_t openSocketNoInherit(int family, int type, int protocol) {
    const SOCKET s = ::WSASocketW(family, type, protocol, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    // INVALID_SOCKET becomes -1, matching the POSIX version's result on failure.
    return s == INVALID_SOCKET ? -1 : static_cast<std::int64_t>(s);
}

void removeUrlCacheEntry(const std::string& url) {
    if (!url.empty())
        ::DeleteUrlCacheEntryW(widen(url).c_str());
}

} // namespace pb::platform
