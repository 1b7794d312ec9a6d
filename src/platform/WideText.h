#pragma once

// Windows backends only: UTF-8 texts of the core to and from the UTF-16 of the Win32 API.

#include <cstddef>
#include <string>

namespace pb::platform {

std::wstring widen(const std::string& text);
std::string narrow(const wchar_t* text, std::size_t length);

} // namespace pb::platform
