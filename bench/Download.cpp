// pb-bench-download URL FILE: downloads URL into FILE as the update check does
// (downloadFile with progress shown on a list row) and prints the time and the
// memory growth of the download.

#include "BenchSupport.h"

#include "platform/Settings.h"
#include "presentation/Presenter.h"
#include "presentation/View.h"
#include "transport/CurlHttpClient.h"
#include "transport/Download.h"

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pb-bench-download URL FILE\n");
        return 2;
    }
    try {
        pb::NullView view;
        pb::Presenter ui(view);
        pb::CurlHttpClient http(pb::Settings{});
        // The check shows progress in the row of the module being examined.
        pb::ModuleList list;
        list.listing = pb::ModuleListing::Listed;
        list.modules.resize(1);
        list.modules[0].state = pb::ModuleState::Downloading;
        list.modules[0].bar = 0;
        ui.setModules(list);
        const auto progress =
            ui.downloadProgress("Download Pacchetto in corso....", [&](int percent) {
                ui.updateModule(0, [percent](pb::Module& m) {
                    m.bar = percent;
                    m.percent = percent;
                });
            });

        const pb::bench::MemoryWindow memory;
        const auto start = std::chrono::steady_clock::now();
        pb::downloadFile(http, argv[1], std::filesystem::path(argv[2]), progress);
        const double seconds = pb::bench::secondsSince(start);
        pb::bench::printFigures(seconds, memory);
    } catch (const pb::DownloadError& e) {
        std::fprintf(stderr, "pb-bench-download: %s (%s)\n", e.what(), e.reason().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pb-bench-download: %s\n", e.what());
        return 1;
    }
    return 0;
}
