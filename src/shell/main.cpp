// patchbay: the tray program. It starts hidden, with its icon in the
// notification area; one copy per user session.
#include "operations/Core.h"
#include "platform/InstanceGuard.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "service/Services.h"
#include "shell/MainForm.h"

#include <QApplication>
#include <QMessageBox>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Patch Bay"));
    QApplication::setApplicationDisplayName(QStringLiteral("Patch Bay"));
    // The window hides to the tray; only its close box ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    const std::filesystem::path executable = pb::platform::executablePath();
    const pb::Settings settings = pb::Settings::load(executable.parent_path());

    // A second start of this file brings the running copy forward and ends.
    // The request arrives on the guard's listener thread and is taken to the
    // UI thread, the only one that touches window.
    pb::shell::TMainForm* window = nullptr;
    pb::platform::InstanceCheck instance =
        pb::platform::ActivatePrevious(settings.lockDir, executable, [&app, &window] {
            QMetaObject::invokeMethod(
                &app,
                [&window] {
                    if (window)
                        window->CoolTrayIcon1Click();
                },
                Qt::QueuedConnection);
        });
    if (instance.refused()) {
        // A lock folder that cannot be used refuses the start as a running copy would.
        if (instance.status == pb::platform::GuardStatus::Unusable) {
            std::cerr << "patchbay: " << instance.reason << "\n";
            QMessageBox::information(nullptr, QStringLiteral("Patch Bay"),
                                     QStringLiteral("Programma già in esecuzione."));
            return 1;
        }
        return 0;
    }

    std::vector<std::string> args(argv + 1, argv + argc);
    pb::NullView noView;
    pb::Services services;
    try {
        services = pb::makeServices(settings);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Patch Bay"), QString::fromUtf8(e.what()));
        return 1;
    }
    pb::Core core(settings, services, noView);

    pb::shell::TMainForm form(core); // created hidden
    QObject::connect(&form, &pb::shell::TMainForm::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window = &form;
    form.FormCreate(args);
    const int status = QApplication::exec();
    window = nullptr;

    // An operation still running (a long download) would outlive what it
    // works on; the process ends without waiting for it. Locks and files are
    // released by the system, and a partial download is fetched again.
    if (!form.shutdown(std::chrono::seconds(5))) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
