#pragma once

#include <cstdio>

namespace pb::platform {

// True when the stream writes to a terminal (so a progress bar may redraw a line).
bool isTerminal(std::FILE* stream);

} // namespace pb::platform
