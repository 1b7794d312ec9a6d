/*
 * Reports whether a stdio stream is a character device per _isatty; null gives false.
 */
#include "platform/Terminal.h"

#include <io.h>

namespace pb::platform {

bool isTerminal(std::FILE* stream) {
    return stream && ::_isatty(::_fileno(stream)) != 0;
}

} // namespace pb::platform
