#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace pb {

// The suffix of the second name UPDATEME.EXE gives the program it replaces
// until the new one has taken the program's name.
inline constexpr const char* kSwapBackupSuffix = ".updateme-old";

// After a crash of UPDATEME.EXE: a leftover second name of a program is removed
// when the program's name holds a file, and takes the name back when it holds
// none. log receives one line per file handled. Errors are ignored.
void recoverProgramSwap(const std::filesystem::path& programFolder,
                        const std::function<void(const std::string&)>& log) noexcept;

// What a start of patchbay or patchbayctl does before anything else, with the
// program-wide guard held: every change of files cut short is completed
// (install::recoverInterrupted), partial downloads and a leftover of a program
// swap are cleared away. log receives a line for each thing found.
void recoverAtStart(const std::filesystem::path& programFolder,
                    const std::filesystem::path& workFolder,
                    const std::function<void(const std::string&)>& log);

} // namespace pb
