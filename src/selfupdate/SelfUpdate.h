#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pb {

class Presenter;
class SignatureCheck;
struct ProgramFacts;
struct Services;
struct Settings;

enum class SelfUpdateOutcome {
    GoOn,     // no newer version, or it could not be fetched: the start-up goes on
    HandedOff // UPDATEME.EXE was started to put the new version in place; the program ends
};

// The version note UPDATE.TXT: the offered version and the package's file name.
struct VersionNote {
    std::string version; // line 1
    std::string package; // line 2
};

// Lines 1 and 2 of a version note (a missing line reads as empty, a trailing
// CR is dropped). nullopt when the file cannot be read.
std::optional<VersionNote> readVersionNote(const std::filesystem::path& file);

// The self-update at start-up: fetches UPDATE.TXT into the work folder and, when
// it offers a version newer than VERSIONECOMPLETA, downloads the package with
// progress, unpacks it into the program folder and starts UPDATEME.EXE from
// there. Needs the program's folder, version and work folder, services.http and
// services.registry; signatures checks the note and the package. A note that
// cannot be fetched or read, a version that is not a number, a package name
// that is not a plain file name and a failed package download all mean GoOn.
// Unpacking errors are thrown.
SelfUpdateOutcome selfUpdate(const Settings& settings, const ProgramFacts& program, Presenter& ui,
                             SignatureCheck& signatures, Services& services);

// The command line that starts the replacement helper from the program folder,
// its path quoted.
std::string updatemeCommand(const std::filesystem::path& programFolder);

} // namespace pb
