#pragma once

#include <memory>

namespace pb {

struct Settings;
class AggTable;
class HttpClient;
namespace platform {
class Registry;
class ProgramGuard;
} // namespace platform

// The outside world the operations talk to, made once in main from the settings.
// Tests may put fakes in its place. shared_ptr: the deleter is fixed where the
// object is made, so this header needs no complete types.
struct Services {
    std::shared_ptr<platform::Registry> registry;
    std::shared_ptr<HttpClient> http;
    // Opened by the start-up (or by patchbayctl) in the program folder.
    std::shared_ptr<AggTable> aggTable;
    // The program-wide guard, held for the program's life once taken.
    std::shared_ptr<platform::ProgramGuard> programGuard;
};

// The real services for settings (registry root, HTTP client). The local
// table is left closed; the start-up prepares it.
Services makeServices(const Settings& settings);

} // namespace pb
