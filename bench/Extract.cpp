// pb-bench-extract PACKAGE ROOT: installs PACKAGE for a module whose program
// folder is ROOT/dest, through unpackPackage as the installation does, and
// prints the time and the memory growth of the extraction. The package is
// hard-linked into the work folder ROOT/program/TEMP, so the installation's
// removal of its package leaves PACKAGE in place.

#include "BenchSupport.h"

#include "ModuleFixture.h"
#include "identity/ProgramFacts.h"
#include "install/Unpack.h"
#include "platform/Registry.h"
#include "presentation/Presenter.h"
#include "presentation/View.h"

#include <cstdio>
#include <exception>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pb-bench-extract PACKAGE ROOT\n");
        return 2;
    }
    try {
        const fs::path package = fs::absolute(argv[1]);
        const fs::path root = fs::absolute(argv[2]);
        const fs::path program = root / "program";
        const fs::path dest = root / "dest";

        pb::NullView view;
        pb::Settings settings;
        settings.registryRoot = root / "registry";
        pb::Presenter ui(view);
        const pb::ProgramFacts facts{program, {}, {}};
        fs::create_directories(facts.workDir());
        const std::string name = "BENCH.UPD";
        fs::remove(facts.workDir() / name);
        fs::remove(facts.workDir() / "BENCH.ZIP");
        fs::create_hard_link(package, facts.workDir() / name);

        const auto registry = pb::platform::makeRegistry(settings.registryRoot);
        pb::fixture::writeRegistryEntry(
            *registry, "BENCH", pb::fixture::entryFor("BENCH", "1.0.0.0", dest, root / "data"));

        const pb::bench::MemoryWindow memory;
        const auto start = std::chrono::steady_clock::now();
        const bool installed =
            pb::unpackPackage(ui, facts, *registry, pb::PackageKind::Module, name, "BENCH");
        const double seconds = pb::bench::secondsSince(start);
        if (!installed) {
            std::fprintf(stderr, "pb-bench-extract: the package was not installed\n");
            for (const auto& line : ui.logLines())
                std::fprintf(stderr, "  %s\n", line.c_str());
            return 1;
        }
        pb::bench::printFigures(seconds, memory);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pb-bench-extract: %s\n", e.what());
        return 1;
    }
    return 0;
}
