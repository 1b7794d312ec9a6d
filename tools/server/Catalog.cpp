/*
 * Reads catalog.ini into a list of packages and a map of per-module settings, then decides what to
 * offer one client request and renders that offer as the XML answer text. Data flows load → parse
 * → decide → answerDocument. decide reads the Catalog without changing it and looks at the
 * download tree only to fill in missing sizes. Version strings are compared as four numbers, and
 * any part that does not parse counts as 0.
 */
#include "Catalog.h"

#include "platform/Ini.h"
#include "platform/Text.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pbserver {

namespace fs = std::filesystem;

namespace {

// The whole trimmed text must be one number, or the result is 0. For example, " 12 " gives 12,
// while "12a", "", and a value past long long range all give 0.
long long number(const std::string& text) {
    long long value = 0;
    const auto t = pb::trim(text);
    const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
    return result.ec == std::errc() && result.ptr == t.data() + t.size() ? value : 0;
}

// Keys match case-sensitively, and a repeated key keeps its last value. Any key not listed here
// makes the whole catalogue fail to load, with the line number in the message.
void setPackageKey(Package& p, const std::string& key, const std::string& value, int line) {
    if (key == "module")
        p.module = value;
    else if (key == "versionefile")
        p.versionefile = value;
    else if (key == "Release")
        p.Release = value;
    else if (key == "build")
        p.build = value;
    else if (key == "directoryfile")
        p.directoryfile = value;
    else if (key == "nomefile")
        p.nomefile = value;
    else if (key == "descrizionefile")
        p.descrizionefile = value;
    else if (key == "size")
        p.size = value;
    else
        throw std::runtime_error("catalog.ini line " + std::to_string(line) + ": unknown key " +
                                 key);
}

// "module" names the section and is not stored in the settings. "offer" and "answer" accept only
// the values listed here. An unknown key or an unlisted value throws.
void setModuleKey(ModuleSettings& m, std::string& name, const std::string& key,
                  const std::string& value, int line) {
    if (key == "module")
        name = value;
    else if (key == "outcome")
        m.outcome = value;
    else if (key == "description")
        m.description = value;
    else if (key == "offer" && (value == "newest" || value == "all"))
        m.offer = value;
    else if (key == "answer" &&
             (value == "normal" || value == "empty" || value == "notxml" || value == "fault"))
        m.answer = value;
    else
        throw std::runtime_error("catalog.ini line " + std::to_string(line) + ": bad entry " + key +
                                 "=" + value);
}

// An explicit size is used as written. Otherwise the size is that of
// DOWNLOAD/<directoryfile>/<nomefile>, and "0" when that file cannot be sized.
std::string sizeOf(const Package& p, const fs::path& folder) {
    if (!p.size.empty())
        return p.size;
    std::error_code ec;
    const auto size = fs::file_size(folder / "DOWNLOAD" / p.directoryfile / p.nomefile, ec);
    return ec ? "0" : std::to_string(size);
}

} // namespace

Catalog Catalog::load(const fs::path& folder) {
    std::ifstream in(folder / "catalog.ini", std::ios::binary);
    if (!in)
        return {};
    return parse(in);
}

Catalog Catalog::parse(std::istream& in) {
    // Entries are gathered into package, module and moduleName until the next section header or
    // the end of input commits them.
    Catalog catalog;
    enum class Section { None, Package, Module } section = Section::None;
    Package package;
    ModuleSettings module;
    std::string moduleName;
    // Checks and stores the section being built, then clears the buffers so the next section
    // starts empty. line is only used in the error message. A later [module] with the same name
    // replaces an earlier one, and packages keep file order.
    const auto finish = [&](int line) {
        if (section == Section::Package) {
            if (package.module.empty() || package.nomefile.empty())
                throw std::runtime_error("catalog.ini: the [package] before line " +
                                         std::to_string(line) + " needs module and nomefile");
            catalog.packages_.push_back(package);
        } else if (section == Section::Module) {
            if (moduleName.empty())
                throw std::runtime_error("catalog.ini: the [module] before line " +
                                         std::to_string(line) + " needs module");
            catalog.modules_[moduleName] = module;
        }
        package = {};
        module = {};
        moduleName.clear();
    };
    pb::IniReader reader(in);
    pb::IniLine line;
    // Any line the reader does not give as an Entry, and any entry before the first header, is
    // rejected.
    while (reader.next(line)) {
        if (line.text == "[package]" || line.text == "[module]") {
            finish(line.number);
            section = line.text == "[package]" ? Section::Package : Section::Module;
            continue;
        }
        if (section == Section::None || line.kind != pb::IniLine::Kind::Entry)
            throw std::runtime_error("catalog.ini line " + std::to_string(line.number) +
                                     ": expected [package], [module] or key=value");
        if (section == Section::Package)
            setPackageKey(package, line.key, line.value, line.number);
        else
            setModuleKey(module, moduleName, line.key, line.value, line.number);
    }
    // The last section is committed here. Its error message points one past the last line read.
    finish(reader.linesRead() + 1);
    return catalog;
}

// A module with no [module] section gets the defaults: no fixed outcome, offer "newest", answer
// "normal".
ModuleSettings Catalog::settingsOf(const std::string& module) const {
    const auto it = modules_.find(module);
    return it == modules_.end() ? ModuleSettings{} : it->second;
}

// Only the first dot splits major from minor. "5.1" gives {5,1,...}, "5" gives {5,0,...}, and
// "5.1.2" gives minor 0 because "1.2" is not a number.
Version versionOf(const std::string& versionefile, const std::string& release,
                  const std::string& build) {
    Version v{};
    const auto dot = versionefile.find('.');
    v[0] = number(versionefile.substr(0, dot));
    v[1] = dot == std::string::npos ? 0 : number(versionefile.substr(dot + 1));
    v[2] = number(release);
    v[3] = number(build);
    return v;
}

Offer decide(const Catalog& catalog, const fs::path& folder, const std::string& module,
             const std::string& versione, const std::string& release, const std::string& build) {
    const ModuleSettings settings = catalog.settingsOf(module);
    Offer offer;
    offer.answer = settings.answer;

    // Packages match the requested module by exact string.
    std::vector<Package> mine;
    for (const auto& p : catalog.packages())
        if (p.module == module)
            mine.push_back(p);
    const auto versionOfPackage = [](const Package& p) {
        return versionOf(p.versionefile, p.Release, p.build);
    };
    // std::array compares lexicographically, so newest is the highest version by major, then
    // minor, release and build. For example, {5,1,3,1} beats {5,1,2,10}.
    Version newest{};
    for (const auto& p : mine)
        newest = std::max(newest, versionOfPackage(p));

    // With no packages the code is "01" unless a fixed outcome says otherwise. Example: newest
    // {5,1,3,1} against a client at 5.1/3/0 gives "00".
    const bool newer = !mine.empty() && newest > versionOf(versione, release, build);
    offer.code = !settings.outcome.empty() ? settings.outcome : newer ? "00" : "01";
    // The configured description wins, then the standard text for "00" or "01", then "Esito " with
    // the code.
    offer.description = !settings.description.empty() ? settings.description
                        : offer.code == "00"          ? "Aggiornamenti disponibili"
                        : offer.code == "01"          ? "Nessun aggiornamento disponibile"
                                                      : "Esito " + offer.code;
    // A fixed outcome of "00" also lists packages, even when none is newer than the client. "all"
    // lists every package of the module, including older ones.
    if (offer.code == "00") {
        for (auto p : mine) {
            if (settings.offer == "all" || versionOfPackage(p) == newest) {
                // The size is taken at answer time, so a package replaced in the tree reports its
                // current size.
                p.size = sizeOf(p, folder);
                offer.packages.push_back(std::move(p));
            }
        }
    }
    return offer;
}

std::string answerDocument(const Offer& offer) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    auto root = doc.append_child("rispostaserviceupdate");
    auto outcome = root.append_child("esitorichiesta");
    outcome.append_child("codiceesito").text() = offer.code.c_str();
    outcome.append_child("descrizioneesito").text() = offer.description.c_str();
    // Packages appear only for code "00". Any other code answers with the outcome alone.
    if (offer.code == "00") {
        auto table = root.append_child("tabellaupdate");
        for (const auto& p : offer.packages) {
            auto row = table.append_child("fileupdate");
            // The client reads these by position; release comes seventh.
            row.append_child("directoryfile").text() = p.directoryfile.c_str();
            row.append_child("descrizionefile").text() = p.descrizionefile.c_str();
            row.append_child("nomefile").text() = p.nomefile.c_str();
            row.append_child("dimensionefile").text() = p.size.c_str();
            row.append_child("versionefile").text() = p.versionefile.c_str();
            row.append_child("build").text() = p.build.c_str();
            row.append_child("release").text() = p.Release.c_str();
        }
    }
    std::ostringstream out;
    // format_raw writes no indentation or line breaks between elements.
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

} // namespace pbserver
