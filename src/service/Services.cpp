#include "service/Services.h"

#include "platform/Registry.h"
#include "service/AppState.h"
#include "transport/SystemHttpClient.h"

namespace pb {

Services makeServices(const AppState& state) {
    Services services;
    services.registry = platform::makeRegistry(state.settings.registryRoot);
    services.http = makeSystemHttpClient(state.settings);
    return services;
}

} // namespace pb
