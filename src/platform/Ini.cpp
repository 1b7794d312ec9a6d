/*
 * Reads INI lines one at a time, skipping blanks and comments, and classifies each kept line as a
 * section, an entry or other.
 */
#include "platform/Ini.h"

#include "platform/Text.h"

namespace pb {

bool IniReader::next(IniLine& line) {
    std::string raw;
    while (std::getline(in_, raw)) {
        ++number_;
        // A UTF-8 byte-order mark is stripped only from the first line.
        if (number_ == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
            raw.erase(0, 3);
        std::string text = trim(raw);
        if (text.empty() || text[0] == ';' || text[0] == '#')
            continue;
        line = IniLine{};
        line.number = number_;
        if (text[0] == '[') {
            const auto close = text.find(']');
            line.kind = IniLine::Kind::Section;
            // With no ']', the name runs to the end of the line; any text after ']' is dropped.
            line.name = trim(text.substr(1, close == std::string::npos ? close : close - 1));
        } else if (const auto eq = text.find('='); eq != std::string::npos) {
            line.kind = IniLine::Kind::Entry;
            line.key = trim(text.substr(0, eq));
            line.value = trim(text.substr(eq + 1));
        }
        line.text = std::move(text);
        return true;
    }
    return false;
}

} // namespace pb
