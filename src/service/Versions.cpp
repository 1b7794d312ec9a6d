/*
 * Parses and compares version numbers for the update logic. splitVersion cuts dotted text into
 * four string parts. isNewer compares two such splits numerically through toInteger, which throws
 * on anything but a plain decimal in 32-bit range. LeggiNumero reads a lenient decimal that takes
 * a comma as the point and gives 0 on failure. remoteVersion picks the highest (version, release,
 * build) row of an update table and formats it as one dotted string.
 */
#include "service/Versions.h"

#include "platform/Error.h"

#include <charconv>
#include <cstdint>
#include <tuple>

namespace pb {
namespace {

// Plain decimal with an optional sign; nothing before or after it.
std::int32_t toInteger(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    // Read the magnitude wide, so that -2147483648 fits before the sign is applied.
    std::int64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(first, last, magnitude);
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Rejects empty text, a lone sign, a second sign, a leading blank, trailing characters and
    // out-of-range values. from_chars alone would accept the minus in "--5". "2147483648" throws,
    // while "-2147483648" gives INT32_MIN.
    if (first == last || *first < '0' || *first > '9' || ec != std::errc() || end != last ||
        value < INT32_MIN || value > INT32_MAX)
        throw Error("'" + text + "' is not a valid integer value");
    return static_cast<std::int32_t>(value);
}

} // namespace

// Example: "5.1" gives {5,1,0,0} and "5..2" gives {5,0,2,0}. Parts past the fourth are dropped,
// and empty text gives all "0". Non-numeric parts are kept as written, for toInteger to reject
// later.
VersionParts splitVersion(const std::string& text) {
    VersionParts parts{"0", "0", "0", "0"};
    std::size_t slot = 0;
    std::string current;
    for (const char c : text) {
        if (c == '.') {
            if (slot < parts.size())
                parts[slot] = current;
            ++slot;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty() && slot < parts.size())
        parts[slot] = current;
    for (auto& p : parts)
        if (p.empty())
            p = "0";
    return parts;
}

// Example: " 5,1" gives 5.1 and ".5" gives 0.5. "abc", "" and "-inf" give 0, as does a value out
// of double's range. Text after the number is ignored: "5.1x" gives 5.1.
double LeggiNumero(const std::string& text) {
    std::string s = text;
    for (char& c : s)
        if (c == ',')
            c = '.';
    std::size_t i = s.find_first_not_of(" \t");
    if (i == std::string::npos)
        return 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    // A digit, or a point followed by a digit, must come first: no "inf", "nan" or second sign.
    const auto digit = [&](std::size_t at) {
        return at < s.size() && s[at] >= '0' && s[at] <= '9';
    };
    if (!digit(i) && !(i < s.size() && s[i] == '.' && digit(i + 1)))
        return 0;
    double value = 0;
    const auto [end, ec] =
        std::from_chars(s.data() + i, s.data() + s.size(), value, std::chars_format::general);
    if (ec != std::errc())
        return 0;
    return negative ? -value : value;
}

// Decides at the first differing part, or at the last part: {5,1,0,0} against {5,1,0,2} is newer,
// while equal splits are not. A non-numeric part throws Error.
bool isNewer(const VersionParts& installed, const VersionParts& candidate) {
    for (std::size_t i = 0; i < installed.size(); ++i) {
        const std::int32_t a = toInteger(installed[i]);
        const std::int32_t b = toInteger(candidate[i]);
        if (a != b || i + 1 == installed.size())
            return b > a;
    }
    return false;
}

std::string remoteVersion(UpdateFiles& table) {
    double bestVersion = 0.0;
    std::int32_t bestRelease = 0, bestBuild = 0;
    for (auto& row : table) {
        if (row.Release.empty())
            row.Release = "0";
        const double v = LeggiNumero(row.versionefile);
        const std::int32_t r = toInteger(row.Release);
        const std::int32_t b = toInteger(row.build);
        if (std::tie(v, r, b) > std::tie(bestVersion, bestRelease, bestBuild)) {
            bestVersion = v;
            bestRelease = r;
            bestBuild = b;
        }
    }
    // "#0.0": one decimal, a point whatever the locale, no grouping.
    char buf[400];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, bestVersion, std::chars_format::fixed, 1);
    std::string version = ec == std::errc() ? std::string(buf, end) : "0.0";
    // A row reading as -0 equals 0.0 in the tuple comparison and can win on release or build,
    // keeping its sign. It is written out as "0.0".
    if (version == "-0.0")
        version = "0.0";
    return version + "." + std::to_string(bestRelease) + "." + std::to_string(bestBuild);
}

} // namespace pb
