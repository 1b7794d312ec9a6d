#pragma once

#include <cstdint>
#include <string>

namespace pb::platform {

// A socket that a started program does not inherit (close-on-exec), or -1.
// On Windows the value is the SOCKET handle.
std::int64_t openSocketNoInherit(int family, int type, int protocol);

// Drops the system's cached copy of a downloaded URL, so the next download of
// it goes to the server. Failures are ignored. Nothing to do where downloads
// are not cached.
void removeUrlCacheEntry(const std::string& url);

} // namespace pb::platform
