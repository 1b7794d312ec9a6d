// patchbayctl: the update check, an installation or a reset of local data,
// without a window, over the same core, program folder and settings as the
// tray program. Exit status: 0 completed, 1 ended early, 2 wrong usage,
// 3 another copy runs, 4 the module to install runs.

#include "cli/CliView.h"
#include "cli/Report.h"
#include "operations/Core.h"
#include "platform/InstanceGuard.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/Terminal.h"
#include "selfupdate/Recovery.h"
#include "service/Services.h"
#include "storage/AggTable.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// The process exit statuses; run and main return exactly these values.
enum Exit { kCompleted = 0, kEndedEarly = 1, kUsage = 2, kRunning = 3, kModuleRunning = 4 };

enum class Command { Check, Install, Reset };

// name stays empty for check; json is set by the --json flag of whichever subcommand ran.
struct Options {
    Command command = Command::Check;
    std::string name;
    bool json = false;
};

// listed: the list was built (not for reset, nor when nothing could run).
int finish(const Options& options, const pb::Presenter& ui, pb::cli::CliView& view, bool listed,
           bool completed, int status) {
    // The progress line is closed first so that the report does not continue on the same line as
    // the bar.
    view.finishBar();
    pb::cli::Report report;
    // Reset never prints the list, even when the list was built.
    report.withRows = listed && options.command != Command::Reset;
    report.list = ui.snapshot();
    report.log = ui.logLines();
    report.alerts = view.alerts();
    report.messages = view.messages();
    report.completed = completed;
    // In JSON mode the messages are part of the object; otherwise they go to standard error after
    // the report.
    if (options.json) {
        std::cout << pb::cli::toJson(report) << '\n';
    } else {
        pb::cli::printHuman(report, std::cout);
        for (const std::string& message : report.messages)
            std::cerr << message << '\n';
    }
    std::cout.flush();
    return status;
}

// Busy and EndedEarly both map to 1; Refused, another copy running, maps to 3.
int exitFor(pb::OpResult result) {
    switch (result) {
    case pb::OpResult::Completed:
        return kCompleted;
    case pb::OpResult::ModuleRunning:
        return kModuleRunning;
    case pb::OpResult::Refused:
        return kRunning;
    case pb::OpResult::EndedEarly:
    case pb::OpResult::Busy:
        break;
    }
    return kEndedEarly;
}

int run(const Options& options) {
    const fs::path executable = pb::platform::executablePath();
    const fs::path programFolder = executable.parent_path();

    // The bar is drawn only for human output on a terminal, so JSON output and redirected output
    // stay free of progress lines.
    const bool bar = !options.json && pb::platform::isTerminal(stdout);
    pb::cli::CliView view(bar ? stdout : nullptr);
    const pb::Settings settings = pb::Settings::load(programFolder);
    pb::Services services;
    pb::ProgramFacts program;
    program.folder = programFolder;
    program.file = executable.filename().string();
    pb::Core core(settings, services, view, program);
    pb::Presenter& ui = core.presenter();

    // patchbayctl and patchbay share the work folder and the local table.
    pb::platform::ProgramCheck guard = pb::platform::acquireProgramGuard(settings.lockDir);
    if (guard.refused()) {
        // Only an unusable guard has a reason worth printing; a guard that is simply held gets the
        // message alone.
        if (guard.status == pb::platform::GuardStatus::Unusable)
            std::cerr << "patchbayctl: " << guard.reason << '\n';
        ui.showMessage("Programma già in esecuzione.");
        return finish(options, ui, view, false, false, kRunning);
    }

    try {
        // The services are built only after the guard is held; the guard is then moved into them
        // so that it lives as long as they do.
        services = pb::makeServices(settings);
        services.programGuard =
            std::make_shared<pb::platform::ProgramGuard>(std::move(*guard.guard));
        fs::create_directories(program.workDir());
        // Recovery runs after the work folder exists, and its lines go to the details log of the
        // report.
        pb::recoverAtStart(programFolder, program.workDir(),
                           [&](const std::string& line) { ui.log(line); });
        auto table = std::make_shared<pb::AggTable>(programFolder);
        table->prepare();
        services.aggTable = std::move(table);
    } catch (const std::exception& e) {
        ui.showError(e.what());
        return finish(options, ui, view, false, false, kEndedEarly);
    }

    pb::OpResult result = pb::OpResult::Completed;
    switch (options.command) {
    case Command::Check:
        result = core.checkForUpdates();
        break;
    case Command::Reset:
        result = core.resetLocalData(options.name);
        break;
    case Command::Install: {
        // Install first runs a full check; if the check does not complete, its result decides the
        // exit status and nothing is installed.
        result = core.checkForUpdates();
        if (result != pb::OpResult::Completed)
            break;
        const pb::ModuleList list = core.modules();
        const pb::Module* module = list.find(options.name);
        // Without modules the list's one row stands alone: it offers nothing to install.
        const bool lone =
            list.listing != pb::ModuleListing::Listed && core.nameAt(1) == options.name;
        // A name that matches no module and is not the lone row is a usage error: status 2, and no
        // report is printed.
        if (!module && !lone) {
            view.finishBar();
            std::cerr << "patchbayctl: no row reads \"" << options.name
                      << "\" in column Applicazione\n";
            return kUsage;
        }
        // A listed module without a waiting update keeps the check's Completed result, so the exit
        // status is 0 with nothing installed.
        if (module && module->state == pb::ModuleState::UpdateReady)
            result = core.install(options.name);
        break;
    }
    }
    const int status = exitFor(result);
    return finish(options, ui, view, true, status == kCompleted, status);
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Patch Bay without a window: update check, installation, reset of local data",
                 "patchbayctl"};
    // Exactly one of check, install or reset must be given; otherwise parsing fails with status 2.
    app.require_subcommand(1);
    Options options;

    auto* check = app.add_subcommand("check", "one update check, as \"Verifica aggiornamenti\"");
    check->add_flag("--json", options.json, "one JSON object on standard output");
    // Each callback runs only for the subcommand that was parsed, so options.command names the one
    // that was given.
    check->callback([&] { options.command = Command::Check; });

    auto* install =
        app.add_subcommand("install", "an update check, then the installation of one application");
    install->add_option("NAME", options.name, "the text of column Applicazione")->required();
    install->add_flag("--json", options.json, "one JSON object on standard output");
    install->callback([&] { options.command = Command::Install; });

    auto* reset = app.add_subcommand("reset", "drop the downloaded update of one application");
    reset->add_option("NAME", options.name, "the text of column Applicazione")->required();
    reset->add_flag("--json", options.json, "one JSON object on standard output");
    reset->callback([&] { options.command = Command::Reset; });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help or the error; help ends with 0, any other parse error with 2.
        const int code = app.exit(e);
        return code == 0 ? 0 : kUsage;
    }

    try {
        // Anything that escapes run is reported on standard error and ends with status 1.
        return run(options);
    } catch (const std::exception& e) {
        std::cerr << "patchbayctl: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "patchbayctl: unexpected error\n";
    }
    return kEndedEarly;
}
