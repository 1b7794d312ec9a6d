/*
 * Reads a registry value as text on top of the backend's value(): a missing value gives an empty
 * string, and any non-string type throws.
 */
#include "platform/Registry.h"

#include <stdexcept>

namespace pb::platform {

std::string RegistryKey::readString(const std::string& name) const {
    const auto v = value(name);
    if (!v)
        return {};
    if (v->type != RegValue::Type::String && v->type != RegValue::Type::ExpandString)
        throw std::runtime_error("Invalid data type for '" + name + "'");
    return v->text;
}

} // namespace pb::platform
