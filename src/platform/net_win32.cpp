#include "platform/Net.h"

#include <windows.h>
#include <wininet.h>
#include <winsock2.h>

#include <vector>

namespace pb::platform {

std::int64_t openSocketNoInherit(int family, int type, int protocol) {
    const SOCKET s = ::WSASocketW(family, type, protocol, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return s == INVALID_SOCKET ? -1 : static_cast<std::int64_t>(s);
}

void removeUrlCacheEntry(const std::string& url) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, nullptr, 0);
    if (n <= 0)
        return;
    std::vector<wchar_t> wide(static_cast<size_t>(n));
    ::MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, wide.data(), n);
    ::DeleteUrlCacheEntryW(wide.data());
}

} // namespace pb::platform
