#pragma once

#include "../discovery/Workstation.h"
#include "shell/MainForm.h"

#include <QString>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace pb::test {

// Waits for cond while the window's events run; false when it did not hold in time.
inline bool waitFor(const std::function<bool()>& cond, int ms = 15000) {
    return QTest::qWaitFor(cond, ms);
}

// The real window over the real core, on a workstation of its own: message
// boxes and opened links are recorded instead of shown.
struct WindowRig {
    explicit WindowRig(Workstation& ws, const std::string& url = "http://127.0.0.1:9")
        : WindowRig(ws, ws.settings(url)) {}
    WindowRig(Workstation& ws, Settings given)
        : settings(std::move(given)), services(makeServices(settings)),
          core(settings, services, noView, ProgramFacts{ws.program(), "patchbay", {}}),
          ui(core.presenter()), form(core) {
        form.setMessageBox([this](const QString& text, bool error) {
            messagesOnUiThread = messagesOnUiThread && QThread::currentThread() == form.thread();
            messages.push_back(text);
            errorIcons.push_back(error);
            if (onMessage)
                onMessage(text);
        });
        form.setUrlOpener([this](const QUrl& url) { opened.push_back(url); });
    }

    // The AggTable of the program folder, open as the start-up leaves it.
    void openAggTable() {
        auto table = std::make_shared<AggTable>(core.program().folder);
        table->prepare();
        services.aggTable = table;
    }

    // Modules as the update check leaves them, given by the texts of their
    // rows (flag, name, installed, state, remote).
    void setRows(const std::vector<std::vector<std::string>>& rows) {
        static const std::map<std::string, ModuleState> states{
            {"", ModuleState::Unknown},
            {"Installato", ModuleState::Installed},
            {"Verifica...", ModuleState::Checking},
            {"Download...", ModuleState::Downloading},
            {"Aggiornato", ModuleState::UpToDate},
            {"Aggiornamento", ModuleState::UpdateReady},
            {"Errore", ModuleState::Error}};
        ModuleList list;
        list.listing = ModuleListing::Listed;
        for (const auto& cells : rows) {
            Module& m = list.modules.emplace_back();
            m.flag = cells.at(0) == "1"   ? ModuleFlag::Current
                     : cells.at(0) == "0" ? ModuleFlag::Pending
                                          : ModuleFlag::None;
            m.key = m.name = cells.at(1);
            m.installed = cells.at(2);
            m.state = states.at(cells.at(3));
            m.remote = cells.at(4);
        }
        ui.setModules(list);
    }

    NullView noView;
    Settings settings;
    Services services;
    Core core;
    Presenter& ui; // the core's
    std::vector<QString> messages;
    std::vector<bool> errorIcons; // per message box: shown with the error icon
    bool messagesOnUiThread = true;
    std::function<void(const QString&)> onMessage;
    std::vector<QUrl> opened;
    shell::TMainForm form; // last: gone before what it works on
};

} // namespace pb::test
