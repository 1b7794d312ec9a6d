#include "install/Unpack.h"

#include "identity/ProgramFacts.h"
#include "install/Journal.h"
#include "install/SfxIni.h"
#include "install/StagedInstall.h"
#include "install/ZipArchive.h"
#include "platform/Error.h"
#include "platform/FaultPoint.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "presentation/Presenter.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace pb {

namespace {

constexpr const char* kSfxIni = "SFX.INI";

// The package name comes from outside data; it must name a file of the work
// folder and nothing beside or above it.
void requireWorkFileName(const fs::path& temp, const std::string& name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos || platform::hasDriveLetter(name))
        throw Error("Cannot open file \"" + (temp / name).string() +
                    "\". Not a file of the work folder");
}

// The name a package is unpacked from: x.upd (any letter case) becomes x.ZIP.
std::string zipNameFor(const std::string& name) {
    if (name.size() < 4 || platform::upperAscii(name.substr(name.size() - 4)) != ".UPD")
        return name;
    return name.substr(0, name.size() - 4) + ".ZIP";
}

// Renames x.upd to x.ZIP, replacing an earlier x.ZIP.
std::string zipName(const fs::path& temp, const std::string& name) {
    const std::string renamed = zipNameFor(name);
    if (renamed == name)
        return name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(temp / renamed, ec)))
        fs::remove(temp / renamed, ec);
    // A failed move goes unreported: opening the new name then fails.
    fs::rename(temp / name, temp / renamed, ec);
    return renamed;
}

std::string toSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// A folder text from outside data as a path here; nullopt when it cannot be
// placed on this system (empty, or with a drive letter).
std::optional<fs::path> placeableFolder(const std::string& text) {
    if (text.empty() || platform::cannotPlaceDrivePath(text))
        return std::nullopt;
    return fs::path(toSlashes(text));
}

std::string destinationText(const install::SfxIni& ini, PackageKind variant,
                            const std::string& base, const std::string& exeDir) {
    switch (ini.tipoDirectory) {
    case 1:
        return base + ini.directory;
    case 2:
        return ini.directory;
    case 3:
        return variant == PackageKind::Module ? exeDir + ini.directory : base;
    default:
        return base;
    }
}

// Creates the destination with its missing parents. An empty name or a
// relative one without a separator fails as the run time does; any other
// folder that cannot be made fails later, at extraction.
std::optional<fs::path> prepareDestination(const std::string& text) {
    std::string s = toSlashes(text);
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    if (s.empty())
        throw Error("Unable to create directory");
    if (platform::cannotPlaceDrivePath(s))
        return std::nullopt;
    if (s.find('/') == std::string::npos)
        throw Error("Unable to create directory");
    const fs::path folder(s);
    std::error_code ec;
    if (!fs::exists(folder, ec))
        fs::create_directories(folder, ec);
    return folder;
}

// Every entry of the archive under root, as a whole or not at all.
void extractAll(install::ZipArchive& zip, const std::optional<fs::path>& root,
                install::Journal& journal) {
    if (!root)
        throw Error("The destination folder cannot be placed on this system");
    install::StagedInstall staged(&journal);
    const std::size_t count = zip.fileCount();
    for (std::size_t i = 0; i < count; ++i) {
        const install::ZipArchive::Entry e = zip.entry(i);
        const fs::path relative = install::entryRelativePath(e.name);
        if (e.isDirectory)
            staged.addDirectory(*root, relative, e.mode);
        else
            staged.addFile(*root, relative, e.mode,
                           [&](const install::StagedInstall::Sink& sink) { zip.read(i, sink); });
    }
    staged.commit();
}

// Extracts SFX.INI (any letter case, top level) to temp/SFX.INI. A package
// without it extracts nothing; a failing extraction throws and leaves no file.
void extractSfxIni(install::ZipArchive& zip, const fs::path& temp, install::Journal& journal) {
    const auto index = zip.findNoCase(kSfxIni);
    if (!index)
        return;
    const fs::path file = temp / kSfxIni;
    journal.staged(fs::absolute(file)); // a work copy only: gone after any crash
    try {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out)
            throw Error("Cannot create " + file.string());
        zip.read(*index, [&](const char* data, std::size_t size) {
            if (!out.write(data, static_cast<std::streamsize>(size)))
                throw Error("Cannot write " + file.string());
        });
        out.close();
        if (!out)
            throw Error("Cannot write " + file.string());
    } catch (...) {
        std::error_code ec;
        fs::remove(file, ec);
        throw;
    }
}

} // namespace

bool unpackPackage(Presenter& ui, const ProgramFacts& program, platform::Registry& registry,
                   PackageKind variant, const std::string& packageFileName,
                   const std::string& moduleName) {
    const bool modulo = variant == PackageKind::Module;
    const fs::path temp = program.workDir();
    requireWorkFileName(temp, packageFileName);
    // A change cut short earlier is completed before another one begins.
    install::recoverInterrupted(temp, [&](const std::string& line) { ui.log(line); });
    install::Journal journal = install::Journal::begin(fs::absolute(temp));
    journal.package(fs::absolute(temp / packageFileName),
                    fs::absolute(temp / zipNameFor(packageFileName)));
    const std::string name = zipName(temp, packageFileName);
    const fs::path package = temp / name;

    std::string modPath, modDatabasePath;
    if (modulo) {
        ui.log("Installazione in corso...");
        ui.log("Installazione :" + name);
        if (auto key = registry.openKey("\\Software\\TIRVA\\" + moduleName, true)) {
            modPath = key->readString("ModPath");
            modDatabasePath = key->readString("ModDatabasePath");
        }
    }
    const std::string exeDir = program.folder.string();
    const std::string base = modulo ? modPath : exeDir;

    install::ZipArchive zip(package);
    const fs::path ini = temp / kSfxIni;
    std::error_code ec;
    fs::remove(ini, ec);
    if (modulo) {
        extractSfxIni(zip, temp, journal);
    } else {
        try {
            extractSfxIni(zip, temp, journal);
        } catch (const std::exception&) {
            // The self-update goes on as for a package without SFX.INI.
        }
    }

    const bool haveIni = fs::is_regular_file(ini, ec);
    bool installed = false;
    if (haveIni) {
        const install::SfxIni options = install::SfxIni::read(ini);
        const std::string destination = destinationText(options, variant, base, exeDir);
        fs::remove(ini, ec);
        const std::optional<fs::path> folder = prepareDestination(destination);

        if (modulo) {
            try {
                if (name.find("DATABASX") != std::string::npos)
                    extractAll(zip, placeableFolder(modDatabasePath), journal);
                else
                    extractAll(zip, folder, journal);
                installed = true;
            } catch (const std::exception&) {
                ui.log("Errore durante la scompattazione dell'aggiornamento");
            }
        } else {
            // A self-update package marked DATABASX has no database folder to
            // go to; it goes to the destination like any other.
            try {
                ui.setStatusPanel(1, "Installazione PatchBay in corso...");
                bool failed = false;
                if (name.find("SFX") == std::string::npos) {
                    try {
                        extractAll(zip, folder, journal);
                    } catch (const std::exception&) {
                        failed = true;
                    }
                }
                ui.setStatusPanel(1, failed ? "Installazione PatchBay non riuscito."
                                            : "Installazione PatchBay eseguito.");
            } catch (const std::exception&) {
            }
        }
    }
    zip.close();

    // The package goes only now that its files are in place for good.
    platform::faultPoint("install.unpacked");
    if (modulo) {
        fs::remove(package, ec);
        ui.log("Installazione pacchetto eseguito");
    } else if (haveIni) {
        fs::remove(package, ec);
    }
    journal.finish();
    return installed;
}

} // namespace pb
