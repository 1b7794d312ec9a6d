// The version texts: splitting, comparing, the remote version of a table.
#include "FuzzSupport.h"

#include "platform/Error.h"
#include "service/Versions.h"

#include <optional>

using namespace pb;

namespace {

// Rebuilds a dotted text from the four parts, for the split-join-split round trip below.
std::string join(const VersionParts& p) {
    return p[0] + "." + p[1] + "." + p[2] + "." + p[3];
}

// An Error from isNewer becomes nullopt. Callers read it through value_or(false), so parts that
// are no integer never break the ordering checks.
std::optional<bool> newer(const VersionParts& installed, const VersionParts& candidate) {
    try {
        return isNewer(installed, candidate);
    } catch (const Error&) {
        return std::nullopt; // a part that is no integer
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // lines never returns an empty vector, so texts[0] exists even for empty input.
    const auto texts = fuzz::lines(fuzz::text(data, size));
    const VersionParts a = splitVersion(texts[0]);
    const VersionParts b = splitVersion(texts.size() > 1 ? texts[1] : std::string());

    for (const auto& p : a)
        if (p.empty())
            fuzz::fail("an empty part from '" + texts[0] + "'");
    if (splitVersion(join(a)) != a)
        fuzz::fail("split, join, split changed '" + texts[0] + "'");
    // No version is newer than itself, and no two versions are each newer than the other.
    if (newer(a, a).value_or(false))
        fuzz::fail("'" + join(a) + "' is newer than itself");
    if (newer(a, b).value_or(false) && newer(b, a).value_or(false))
        fuzz::fail("'" + join(a) + "' and '" + join(b) + "' are newer than each other");

    (void)LeggiNumero(texts[0]);

    // Further lines are package rows "versionefile,Release,build".
    UpdateFiles table;
    // Rows come from the third line on, at most 32 of them (indexes 2 to 33).
    for (std::size_t i = 2; i < texts.size() && i < 34; ++i) {
        const auto fields = splitVersion(texts[i]); // any text, four parts
        UpdateFile row;
        row.versionefile = fields[0] + "." + fields[1];
        // A line whose length is a multiple of 3 leaves Release empty (for example "1.2.3" has 5
        // characters and keeps it, "1.2.34" has 6 and loses it). This lets remoteVersion also see
        // rows missing that field.
        row.Release = texts[i].size() % 3 == 0 ? std::string() : fields[2];
        row.build = fields[3];
        table.push_back(row);
    }
    // A thrown Error is accepted. Only a non-empty table that yields an empty version without
    // throwing is a finding.
    try {
        const std::string remote = remoteVersion(table);
        if (!table.empty() && remote.empty())
            fuzz::fail("no remote version for " + std::to_string(table.size()) + " rows");
    } catch (const Error&) {
    }
    return 0;
}
