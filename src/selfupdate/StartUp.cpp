#include "discovery/Core.h"

namespace pb {

// Placeholders until the start-up sequence lands.
StartOutcome Core::FormCreate(const std::vector<std::string>&) {
    return StartOutcome::Running;
}
void Core::FormClose() {}

} // namespace pb
