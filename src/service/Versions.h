#pragma once

#include "service/UpdateRecords.h"

#include <array>
#include <string>

// Version texts ("5.1.3.120") and their comparison. Plain functions; none
// depends on the process locale.
namespace pb {

// Four parts, numbered 1 to 4 in the texts and 0 to 3 here; none empty.
using VersionParts = std::array<std::string, 4>;

// Splits text at "."; empty or missing parts become "0", parts after the
// fourth are ignored. Never throws.
VersionParts splitVersion(const std::string& text);

// A decimal number with an optional sign, point ("," taken as ".") and
// exponent, after leading blanks; 0 when text does not begin with one.
double LeggiNumero(const std::string& text);

// True when candidate is newer: parts compared as signed 32-bit integers from
// the left, the first differing pair decides. Throws pb::Error
// "'<part>' is not a valid integer value" for a part it reads that is not one.
bool isNewer(const VersionParts& installed, const VersionParts& candidate);

// The greatest (versionefile, Release, build) of table as "v.v.r.b", the
// version number with one decimal. Sets an empty Release to "0" in the table.
// Throws pb::Error as isNewer for a Release or build that is not an integer.
std::string remoteVersion(UpdateFiles& table);

} // namespace pb
