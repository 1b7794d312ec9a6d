#include "platform/FileNames.h"

namespace pb {

// Rejects names that are empty, are dot entries, or hold a separator, colon or NUL.
bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0')
            return false;
    return true;
}

} // namespace pb
