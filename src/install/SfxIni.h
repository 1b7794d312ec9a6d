#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace pb::install {

// The directive file of an update package: section "Opzioni" of a Windows INI
// file. Section and key names are matched without regard to letter case; the
// first occurrence of a key wins, as the Windows INI reader does.
struct SfxIni {
    int tipoDirectory = 0;
    std::string directory;

    // A file that cannot be read gives the defaults.
    static SfxIni read(const std::filesystem::path& file);
};

// A value of a Windows INI file read as an integer: decimal, or hexadecimal
// after a "0x" or "$" prefix, with an optional sign; any other text (also one
// out of the 32-bit range) gives def.
int iniInteger(const std::string& text, int def);

// The raw text of section/key in the INI text, nullopt when missing.
std::optional<std::string> iniValue(std::istream& in, const std::string& section,
                                    const std::string& key);

} // namespace pb::install
