#pragma once

#include <istream>
#include <string>

namespace pb {

// text without the blanks, tabs and line ends around it.
inline std::string trim(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The next line of in without its line end (LF or CR LF); "" at the end.
inline std::string readLine(std::istream& in) {
    std::string line;
    if (!std::getline(in, line))
        return {};
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace pb
