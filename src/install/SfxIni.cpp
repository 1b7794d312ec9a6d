/*
 * Reads the two options of an update package's directive file. iniValue walks the INI lines from
 * an IniReader, tracking whether the latest section header matches, and returns the first matching
 * key's value with one pair of enclosing quotes removed. iniInteger turns such text into a 32-bit
 * integer. SfxIni::read opens the file once per key, so each lookup starts from the top with a
 * fresh stream.
 */
#include "install/SfxIni.h"

#include "platform/Ini.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <cstdint>
#include <fstream>
#include <istream>

namespace pb::install {

namespace {

// Value of one hexadecimal digit in either letter case; -1 for any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

int iniInteger(const std::string& raw, int def) {
    const std::string text = trim(raw);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // An empty text, or a sign or prefix with nothing after it ("-", "0x", "$"), gives def.
    if (i == text.size())
        return def;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d =
            hex ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0)
            return def;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        // Checked after every digit, so value stays far below the 64-bit limit: at most 0xFFFFFFFF
        // * 16 + 15 before this test.
        if (value > 0xFFFFFFFFull)
            return def;
    }
    std::int64_t result;
    if (hex) {
        // Hexadecimal covers the 32 bits: $FFFFFFFF is -1.
        result = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    } else {
        result = static_cast<std::int64_t>(value);
        // The negative bound is one larger, so "-2147483648" passes while "2147483648" gives def.
        // A hex value is negated after the 32-bit cast: "-$1" gives -1, and "-$FFFFFFFF" gives 1.
        if (result > (negative ? 2147483648LL : 2147483647LL))
            return def;
    }
    if (negative)
        result = -result;
    return static_cast<int>(static_cast<std::int32_t>(result));
}

std::optional<std::string> iniValue(std::istream& in, const std::string& section,
                                    const std::string& key) {
    IniReader reader(in);
    IniLine line;
    bool inSection = false;
    while (reader.next(line)) {
        if (line.kind == IniLine::Kind::Section) {
            // Every header resets the flag, so an entry counts only while the most recent header
            // matches; the early return makes a key in a repeated section lose to its first
            // occurrence.
            inSection = platform::equalsNoCase(line.name, section);
            continue;
        }
        if (!inSection || line.kind != IniLine::Kind::Entry ||
            !platform::equalsNoCase(line.key, key))
            continue;
        std::string value = line.value;
        // Matching quotes around a value are not part of it.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

SfxIni SfxIni::read(const std::filesystem::path& file) {
    SfxIni ini;
    {
        std::ifstream in(file, std::ios::binary);
        if (auto v = iniValue(in, "Opzioni", "TipoDirectory"))
            ini.tipoDirectory = iniInteger(*v, 0);
    }
    {
        std::ifstream in(file, std::ios::binary);
        if (auto v = iniValue(in, "Opzioni", "Directory"))
            ini.directory = *v;
    }
    return ini;
}

} // namespace pb::install
