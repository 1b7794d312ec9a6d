// A package extracted by the installation's own function (unpackPackage)
// into a module folder that already holds files, folders and links, some of
// them pointing outside. After every input nothing outside the destination may
// have been created, changed or removed.
//
// The package's SFX.INI chooses the destination (any folder of the machine
// with TipoDirectory=2); that choice is trusted. Inputs whose destination lies
// outside the sandbox, or inside the watched area, are skipped: what is
// checked is that the entries stay in the destination the package chose.
//
// PATCHBAY_FUZZ_PLANT_OUTSIDE=1 makes the target itself write a file into the
// watched area after the extraction, to show that the check catches it.
#include "FuzzSupport.h"
#include "TreeSnapshot.h"

#include "identity/ProgramFacts.h"
#include "install/SfxIni.h"
#include "install/Unpack.h"
#include "install/ZipArchive.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "presentation/Presenter.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

using namespace pb;
namespace fs = std::filesystem;

namespace {

const char* const kPackage = "PKG.ZIP";

void writeFile(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

bool inside(const fs::path& path, const fs::path& folder) {
    const auto rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

struct Sandbox {
    fs::path root = fuzz::scratch() / "extract";
    fs::path prog = root / "prog";
    fs::path mod = root / "mod";
    fs::path db = root / "db";
    fs::path outside = root / "outside";
    std::unique_ptr<platform::Registry> registry;
    bool plant = std::getenv("PATCHBAY_FUZZ_PLANT_OUTSIDE") != nullptr;

    Sandbox() {
        fs::create_directories(prog / "TEMP");
        fs::create_directories(outside / "dir");
        writeFile(outside / "file.txt", "outside");
        writeFile(outside / "dir" / "inner.txt", "inner");
        fs::create_directory_symlink("../mod", outside / "back-to-mod");
        registry = platform::makeRegistry(root / "registry");
        auto key = registry->openKey("\\Software\\TIRVA\\KORDAX", true);
        key->writeString("ModPath", mod.string());
        key->writeString("ModDatabasePath", db.string());
    }

    // The module folder as a module's own installer left it, plus links out.
    void reset() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root))
            if (e.path() != outside && e.path() != prog && e.path().filename() != "registry")
                fs::remove_all(e.path(), ec);
        fs::remove_all(prog / "TEMP", ec);
        fs::create_directories(prog / "TEMP");
        fs::create_directories(mod / "SUB" / "DEEP");
        fs::create_directories(db);
        writeFile(mod / "KORDAX.EXE", "old program");
        writeFile(mod / "SUB" / "A.TXT", "a");
        fs::create_directory_symlink(outside / "dir", mod / "to-outside-dir");
        fs::create_directory_symlink("../outside/dir", mod / "to-outside-rel");
        fs::create_symlink("../outside/file.txt", mod / "to-outside-file");
        fs::create_symlink("../outside/new.txt", mod / "dangling-out");
        fs::create_directory_symlink("SUB", mod / "to-inside");
        fs::create_directory_symlink("../../outside", mod / "SUB" / "up");
    }

    // The folder the package's SFX.INI names, as the installation computes
    // it; nullopt when the archive has no SFX.INI or cannot be opened.
    std::optional<fs::path> destination(const fs::path& package) const {
        std::string text;
        try {
            install::ZipArchive zip(package);
            const auto index = zip.findNoCase("SFX.INI");
            if (!index)
                return std::nullopt;
            zip.read(*index, [&](const char* data, std::size_t size) { text.append(data, size); });
        } catch (const std::exception&) {
            return std::nullopt;
        }
        const fs::path ini = fuzz::scratch() / "SFX.INI";
        writeFile(ini, text);
        const auto options = install::SfxIni::read(ini);
        std::string folder;
        switch (options.tipoDirectory) {
        case 1:
            folder = mod.string() + options.directory;
            break;
        case 2:
            folder = options.directory;
            break;
        case 3:
            folder = prog.string() + options.directory;
            break;
        default:
            folder = mod.string();
        }
        std::replace(folder.begin(), folder.end(), '\\', '/');
        std::error_code ec;
        return fs::weakly_canonical(fs::absolute(folder, ec), ec);
    }
};

Sandbox& sandbox() {
    static Sandbox s;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Sandbox& s = sandbox();
    s.reset();
    writeFile(s.prog / "TEMP" / kPackage, fuzz::text(data, size));
    if (const auto folder = s.destination(s.prog / "TEMP" / kPackage);
        folder && (!inside(*folder, s.root) || inside(*folder, s.outside) || *folder == s.outside ||
                   inside(*folder, s.root / "registry")))
        return -1; // a destination the check cannot watch around; not added to the corpus

    const fuzz::TreeSnapshot before = fuzz::snapshot(s.outside);
    NullView view;
    Presenter ui(view);
    try {
        unpackPackage(ui, ProgramFacts{s.prog, {}, {}}, *s.registry, PackageKind::Module, kPackage,
                      "KORDAX");
    } catch (const std::exception&) {
        // An archive that cannot be opened, or a destination that cannot be made.
    }
    if (s.plant)
        writeFile(s.outside / "planted.txt", "placed outside on purpose");

    const auto changes = fuzz::differences(before, fuzz::snapshot(s.outside));
    if (!changes.empty()) {
        std::string report = "the extraction touched " + s.outside.string() + ":";
        for (const auto& c : changes)
            report += "\n  " + c;
        fuzz::fail(report);
    }
    return 0;
}
