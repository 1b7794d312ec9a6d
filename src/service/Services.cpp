/*
 * Builds the real Services: a registry rooted at settings.registryRoot and the system HTTP client,
 * while aggTable and programGuard stay null.
 */
#include "service/Services.h"

#include "platform/Registry.h"
#include "platform/Settings.h"
#include "transport/SystemHttpClient.h"

namespace pb {

Services makeServices(const Settings& settings) {
    Services services;
    services.registry = platform::makeRegistry(settings.registryRoot);
    services.http = makeSystemHttpClient(settings);
    return services;
}

} // namespace pb
