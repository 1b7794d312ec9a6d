/*
 * Exists only in builds with PATCHBAY_FAULT_POINTS and ends the process abruptly at a named point.
 * PATCHBAY_FAULT_POINT holds "name" or "name:N", and the Nth passage through that point terminates
 * the process at once.
 */
#include "platform/FaultPoint.h"

#ifdef PATCHBAY_FAULT_POINTS

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace pb::platform {

void faultPoint(const char* name) {
    const char* wanted = std::getenv("PATCHBAY_FAULT_POINT");
    if (!wanted)
        return;
    const char* colon = std::strchr(wanted, ':');
    const std::size_t length =
        colon ? static_cast<std::size_t>(colon - wanted) : std::strlen(wanted);
    if (std::strlen(name) != length || std::strncmp(name, wanted, length) != 0)
        return;
    // Test builds only: the passages of the one point the environment names.
    static std::atomic<long> passages{0};
    // Without ":N" the first passage ends the process. A count that is not a number parses as 0,
    // and since passages starts counting at 1, it never matches.
    const long at = colon ? std::strtol(colon + 1, nullptr, 10) : 1;
    if (++passages == at)
        ::TerminateProcess(::GetCurrentProcess(), 137);
}

} // namespace pb::platform

#endif
