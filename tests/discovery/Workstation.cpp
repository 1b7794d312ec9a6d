/*
 * Builds a throwaway workstation for the discovery tests in one temporary folder. Modules go into
 * the registry through fixture::createModule. Offered packages and per-module catalogue keys are
 * kept in packages_ and modules_, and every change rewrites the whole catalog.ini from both. The
 * free helpers read back AggTable records, build ZIP packages, wrap SOAP answers and pull one
 * element's text out of a recorded request body.
 */
#include "Workstation.h"

#include "service/IServiceUpdate.h"
#include "service/SoapEnvelope.h"
#include "storage/Table.h"

#include <fstream>
#include <sstream>

namespace pb::test {

// The folders must exist before the registry is opened over registryRoot. Opening \Software\TIRVA
// with creation enabled then gives the registry its root key. An empty catalog.ini is written at
// once, so the server has a file to read before any offer.
Workstation::Workstation() {
    fs::create_directories(program());
    fs::create_directories(registryRoot());
    fs::create_directories(catalog() / "DOWNLOAD");
    registry_ = platform::makeRegistry(registryRoot());
    // \Software\TIRVA exists, so an empty workstation lists no module.
    registry_->openKey("\\Software\\TIRVA", true);
    writeCatalog();
}

void Workstation::addModule(const std::string& name, const std::string& version,
                            std::optional<std::string> piva, std::optional<std::string> codice) {
    fixture::Module m;
    m.name = name;
    m.version = version;
    m.piva = std::move(piva);
    m.codice = std::move(codice);
    addModule(std::move(m));
}

// Modules without explicit folders get modules/<name>/prog and modules/<name>/data under the
// workstation folder.
void Workstation::addModule(fixture::Module module) {
    if (module.path.empty())
        module.path = modPath(module.name);
    if (module.data.empty())
        module.data = dataPath(module.name);
    fixture::createModule(*registry_, module);
}

fs::path Workstation::downloadFile(const std::string& module, const std::string& nomefile) const {
    return catalog() / "DOWNLOAD" / "AGGIORNAMENTO" / module / nomefile;
}

// Offers are appended in call order, so a second offer for the same module adds another [package]
// entry rather than replacing the first.
void Workstation::offer(const std::string& module, const Package& package) {
    packages_.emplace_back(module, package);
    if (package.content)
        writeFile(downloadFile(module, package.nomefile), *package.content);
    writeCatalog();
}

// modules_ is an ordered map, so sections come out sorted by module and keys sorted by name.
// Setting the same key again overwrites its value.
void Workstation::setModule(const std::string& module, const std::string& key,
                            const std::string& value) {
    modules_[module][key] = value;
    writeCatalog();
}

// Each [package] entry's directoryfile is AGGIORNAMENTO/<module>. An empty descrizionefile is
// written as "Pacchetto " + nomefile.
void Workstation::writeCatalog() const {
    std::ostringstream out;
    for (const auto& [module, p] : packages_) {
        out << "[package]\nmodule = " << module << "\nversionefile = " << p.versionefile
            << "\nRelease = " << p.Release << "\nbuild = " << p.build
            << "\ndirectoryfile = AGGIORNAMENTO/" << module << "\nnomefile = " << p.nomefile
            << "\ndescrizionefile = "
            << (p.descrizionefile.empty() ? "Pacchetto " + p.nomefile : p.descrizionefile)
            << "\n\n";
    }
    for (const auto& [module, keys] : modules_) {
        out << "[module]\nmodule = " << module << "\n";
        for (const auto& [key, value] : keys)
            out << key << " = " << value << "\n";
        out << "\n";
    }
    writeFile(catalog() / "catalog.ini", out.str());
}

// The service and the downloads share one URL. The receive time-out is fixed at 10000 ms.
Settings Workstation::settings(const std::string& url) const {
    Settings s;
    s.serviceUrl = url;
    s.downloadUrl = url;
    s.vendorUrl = "https://vendor.example/";
    s.registryRoot = registryRoot();
    s.lockDir = lockDir();
    s.receiveTimeoutMs = 10000;
    return s;
}

// A program folder without the table file gives an empty list rather than an error.
std::vector<std::vector<std::string>> aggRecords(const fs::path& program) {
    std::vector<std::vector<std::string>> out;
    const fs::path file = program / Table::fileName(AggTable::kName);
    if (!fs::exists(file))
        return out;
    Table table = Table::open(file);
    for (const Record& r : table.records())
        out.push_back(
            {r.text("SOFTWARE"), r.text("NOMEFILE"), r.text("VERSIONE"), r.text("VERSIONEREMOTA")});
    return out;
}

// The archive is built under the fixed name package.zip, corrupted if asked, read back and
// deleted. Each call therefore reuses and removes the same file.
std::string zipBytes(const Workstation& ws, const std::vector<ZipEntry>& entries,
                     const std::string& corrupt) {
    const fs::path file = ws.root() / "package.zip";
    makeZip(file, entries);
    if (!corrupt.empty())
        corruptEntry(file, corrupt);
    std::string bytes = readFile(file);
    fs::remove(file);
    return bytes;
}

// SFX.INI is always the first entry, followed by the files in the order given.
std::string package(const Workstation& ws, const std::string& tipo, const std::string& dir,
                    const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<ZipEntry> entries{{"SFX.INI", sfxIni(tipo, dir), std::nullopt}};
    for (const auto& [name, content] : files)
        entries.push_back({name, content, std::nullopt});
    return zipBytes(ws, entries);
}

std::string soapAnswer(const std::string& document) {
    return soap::responseEnvelope("GetUpdate2", IServiceUpdate::kNamespace, document);
}

// Returns "<missing>" when the element is absent and "" for a self-closing tag such as <X/>.
// Otherwise it returns the text up to the first matching closing tag.
std::string requestField(const std::string& body, const std::string& name) {
    const auto open = body.find("<" + name);
    if (open == std::string::npos)
        return "<missing>";
    const auto close = body.find('>', open);
    if (body[close - 1] == '/')
        return "";
    const auto end = body.find("</" + name + ">", close);
    std::string text = body.substr(close + 1, end - close - 1);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i += 3 (or 4), plus the loop's ++i, skips the rest of the entity. For example, "a&amp;b"
        // becomes "a&b"; any other entity is copied unchanged.
        if (text.compare(i, 4, "&lt;") == 0) {
            out += '<';
            i += 3;
        } else if (text.compare(i, 4, "&gt;") == 0) {
            out += '>';
            i += 3;
        } else if (text.compare(i, 5, "&amp;") == 0) {
            out += '&';
            i += 4;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace pb::test
