/*
 * Reports whether a stdio stream is a terminal; null gives false.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace pb::platform {

bool isTerminal(std::FILE* stream) {
    return stream && ::isatty(::fileno(stream)) == 1;
}

} // namespace pb::platform
