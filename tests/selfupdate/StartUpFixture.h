#pragma once

// A program folder (with blanks in its name) holding a program of version
// 1.0.2.15, its own registry root and lock folder, and a Core over them.
#include "FixtureServer.h"
#include "RecordingView.h"
#include "TempDir.h"
#include "VersionedProgram.h"
#include "Wait.h"

#include "operations/Core.h"
#include "platform/Registry.h"
#include "service/Services.h"
#include "storage/AggTable.h"
#include "transport/CurlHttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace pb::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kBusy = "Programma già in esecuzione.";

// The start-up tests wait up to 10 s.
template <class Cond> bool waitFor(Cond cond, std::chrono::milliseconds limit = 10s) {
    return waitUntil(cond, limit);
}

class StartUpTest : public ::testing::Test {
protected:
    StartUpTest() {
        // A blank in the program folder: the hand-off must still start the
        // helper that lies there.
        fs::create_directories(program);
        writeVersionedProgram(program / "patchbay", {1, 0, 2, 15});
        services.registry = platform::makeRegistry(root / "registry");
        CurlHttpClient::Options options;
        options.connectTimeoutMs = 2000;
        options.receiveTimeoutMs = 5000;
        services.http = std::make_shared<CurlHttpClient>(options);
        cwd = fs::current_path();
    }
    ~StartUpTest() override {
        // The hand-off makes the program folder the current one.
        std::error_code ec;
        fs::current_path(cwd, ec);
    }

    Settings makeSettings() {
        Settings s;
        s.lockDir = root / "locks";
        s.registryRoot = root / "registry";
        s.downloadUrl = "http://127.0.0.1:" + std::to_string(FixtureServer::refusedPort());
        return s;
    }

    // A stand-in UPDATEME.EXE that writes its folder and arguments to called.
    void installFakeUpdateme() {
        writeFile(program / "UPDATEME.EXE",
                  "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > '" +
                      (root / "called.part").string() + "'\nmv '" +
                      (root / "called.part").string() + "' '" + called().string() + "'\n");
        fs::permissions(program / "UPDATEME.EXE", fs::perms::owner_all, fs::perm_options::add);
    }
    fs::path called() const { return root / "called"; }

    // Publishes UPDATE.TXT and, when given, a package in a catalogue folder.
    void publish(const std::string& note) {
        writeFile(catalog / "DOWNLOAD/AGGIORNAMENTO/PATCHBAY/UPDATE.TXT", note);
    }
    fs::path packageOnServer(const std::string& name) const {
        return catalog / "DOWNLOAD/AGGIORNAMENTO/PATCHBAY" / name;
    }

    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const auto& e : view.events())
            out.push_back(e.kind);
        return out;
    }
    bool saw(const std::string& kind) const {
        const auto k = kinds();
        return std::find(k.begin(), k.end(), kind) != k.end();
    }
    std::string registryValue(const std::string& name) const {
        const auto key = services.registry->openKey("\\Software\\TIRVA\\PATCHBAY", false);
        return key ? key->readString(name) : std::string("<no key>");
    }
    bool tablePrepared() const { return services.aggTable && services.aggTable->isOpen(); }

    TempDir root;
    fs::path program = root / "Programmi Tirva" / "Patch Bay";
    fs::path catalog = root / "catalog";
    RecordingView view;
    Settings settings = makeSettings();
    Services services;
    Core core{settings, services, view, ProgramFacts{program, "patchbay", {}}};
    Presenter& ui = core.presenter();
    fs::path cwd;
};

} // namespace pb::test
