#include "environment/Services.h"

#include "environment/AppState.h"
#include "platform/Registry.h"

namespace pb {

Services makeServices(const AppState&) {
    // Placeholder until the registry and HTTP backends land.
    return Services{};
}

} // namespace pb
