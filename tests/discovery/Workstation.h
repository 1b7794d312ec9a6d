#pragma once

#include "ModuleFixture.h"
#include "TempDir.h"
#include "TestZip.h"
#include "operations/Core.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "service/Services.h"
#include "storage/AggTable.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pb::test {

namespace fs = std::filesystem;

// A workstation for the update check and the installation, in one temporary
// folder: the program folder, the registry root, the lock folder, the modules'
// folders, and a catalogue folder for patchbay-server (catalog.ini and the
// download tree DOWNLOAD/).
class Workstation {
public:
    Workstation();

    fs::path root() const { return dir_.path(); }
    fs::path program() const { return dir_ / "program"; }
    fs::path work() const { return program() / "TEMP"; }
    fs::path registryRoot() const { return dir_ / "registry"; }
    fs::path lockDir() const { return dir_ / "locks"; }
    fs::path catalog() const { return dir_ / "catalog"; }
    fs::path modPath(const std::string& module) const { return dir_ / "modules" / module / "prog"; }
    fs::path dataPath(const std::string& module) const {
        return dir_ / "modules" / module / "data";
    }
    platform::Registry& registry() { return *registry_; }

    // A module with its registry entry and DIRDATA.DAT in modPath(name); the
    // company data (DATIAZIENDALI.DAT in dataPath(name)) when piva is given.
    void addModule(const std::string& name, const std::string& version,
                   std::optional<std::string> piva = std::nullopt,
                   std::optional<std::string> codice = std::nullopt);
    void addModule(fixture::Module module);

    // A package offered for module: a [package] entry and the file
    // DOWNLOAD/AGGIORNAMENTO/<module>/<nomefile> holding content (no file when
    // content is nullopt: the download fails).
    struct Package {
        std::string versionefile, Release, build, nomefile;
        std::optional<std::string> content;
        std::string descrizionefile; // empty: "Pacchetto " + nomefile
    };
    void offer(const std::string& module, const Package& package);
    // A key of the module's [module] section (outcome, offer, answer).
    void setModule(const std::string& module, const std::string& key, const std::string& value);
    fs::path downloadFile(const std::string& module, const std::string& nomefile) const;
    // Writes catalog.ini (patchbay-server reads it again for every call).
    void writeCatalog() const;

    // Settings for a service and download server at url.
    Settings settings(const std::string& url) const;

private:
    TempDir dir_;
    std::unique_ptr<platform::Registry> registry_;
    std::vector<std::pair<std::string, Package>> packages_;
    std::map<std::string, std::map<std::string, std::string>> modules_;
};

// The core over a workstation: settings, recording view, real services (registry,
// libcurl client with short time-outs, AggTable prepared in the program folder).
template <class ViewT> struct CoreRig {
    CoreRig(Workstation& ws, const std::string& url)
        : settings(ws.settings(url)), services(makeServices(settings)),
          core(settings, services, view, ProgramFacts{ws.program(), {}, {}}), ui(core.presenter()) {
        fs::create_directories(core.program().workDir());
        auto table = std::make_shared<AggTable>(ws.program());
        table->prepare();
        services.aggTable = table;
    }
    ViewT view;
    Settings settings;
    Services services;
    Core core;
    Presenter& ui; // the core's

    std::vector<std::string> row(int r) const {
        const ListModel list = ui.snapshot();
        const auto& cells = list.row(r);
        return {cells.begin(), cells.end()};
    }
};

// The AggTable records of a program folder, as (SOFTWARE, NOMEFILE, VERSIONE, VERSIONEREMOTA).
std::vector<std::vector<std::string>> aggRecords(const fs::path& program);

// The bytes of a ZIP file holding entries (made in the workstation's folder);
// the stored entry whose content is corrupt, when given, fails its CRC check.
std::string zipBytes(const Workstation& ws, const std::vector<ZipEntry>& entries,
                     const std::string& corrupt = {});
// A module package: SFX.INI (TipoDirectory tipo, Directory dir), then files.
std::string package(const Workstation& ws, const std::string& tipo, const std::string& dir,
                    const std::vector<std::pair<std::string, std::string>>& files);

// A SOAP answer of GetUpdate2 whose result is document.
std::string soapAnswer(const std::string& document);

// The text of the element name in a request body (first occurrence), unescaped
// only for the few entities the client writes.
std::string requestField(const std::string& body, const std::string& name);

} // namespace pb::test
