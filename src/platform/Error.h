#pragma once

#include <stdexcept>
#include <string>

namespace pb {

// An error whose text is shown to the operator as it stands.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace pb
