#include "environment/Services.h"

#include "environment/AppState.h"
#include "environment/SystemHttpClient.h"
#include "platform/Registry.h"

namespace pb {

// Builds the registry and HTTP client for a run, both chosen from the settings held in AppState.
Services makeServices(const AppState& state) {
    Services services;
    services.registry = platform::makeRegistry(state.settings.registryRoot);
    services.http = makeSystemHttpClient(state.settings);
    return services;
}

} // namespace pb
